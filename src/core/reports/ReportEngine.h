#pragma once
#include "core/reports/ReportContext.h"
#include "core/reports/ReportDocument.h"
#include <QFont>
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>

class QSqlQuery;

namespace zephra::reports {

// The banded report engine: walks the rows once, starts groups on a field's change, stretches
// bands with multi-line text, breaks pages and fills label columns, and produces the page list.
// Rows are read from their source as the pages need them and dropped once printed.
class ReportEngine {
public:
    // Called after each finished page (index from 0); returning false cancels the print.
    using PageCallback = std::function<bool(const ReportDocument& doc, int pageIndex)>;
    // Fills in the next row (by lower-case column name); false after the last one.
    using RowSource = std::function<bool(QVariantMap& row)>;

    ReportEngine(ReportTemplate tpl, QList<QVariantMap> rows, ReportParams params = {});
    ReportEngine(ReportTemplate tpl, RowSource rows, ReportParams params = {});
    ~ReportEngine();

    ReportDocument run(const PageCallback& onPage = {});
    // Without kept pages each page's items are dropped once the page callback has seen them,
    // so a long print streamed to a file needs memory for one page only.
    void setKeepPages(bool keep);

    // The rows of a list, one by one.
    static RowSource listSource(QList<QVariantMap> rows);
    // Every row of a query result (the query must be active), by lower-case column name.
    static QList<QVariantMap> rowsOf(QSqlQuery& query);
    // The font an element prints with.
    static QFont fontOf(const ReportElement& e);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zephra::reports
