#pragma once
#include "core/reports/ReportKind.h"
#include <QList>
#include <QString>
#include <QVariantMap>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace zephra::reports {

// A report's rows as a real .xlsx workbook: one sheet, the column titles in a frozen first row,
// then one row per result row. Dates are date cells shown day/month/year, numbers are numbers,
// everything else text. Rows stream to disk (the writer's constant-memory mode), so memory does
// not grow with the rows. The file appears under its name only when close() succeeds.
class ReportXlsxWriter {
public:
    ReportXlsxWriter() = default;
    ~ReportXlsxWriter();
    ReportXlsxWriter(const ReportXlsxWriter&) = delete;
    ReportXlsxWriter& operator=(const ReportXlsxWriter&) = delete;

    bool open(const QString& path, const QList<ExportColumn>& columns, QString* error = nullptr);
    void writeRow(const QVariantMap& row);
    bool close(QString* error = nullptr);
    // Stops without leaving a file behind.
    void abandon();
    qint64 rowsWritten() const { return m_row; }

    // Excel's limit: a sheet holds this many rows, the title row included.
    static constexpr qint64 maxRows = 1048576;

private:
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_amount = nullptr;
    QList<ExportColumn> m_columns;
    QString m_path;
    QString m_partPath;
    qint64 m_row = 0;
};

} // namespace zephra::reports
