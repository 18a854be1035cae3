#pragma once
#include "core/reports/ReportContext.h"
#include "core/reports/ReportExtraction.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace zephra::reports {

// How one run of a report ended.
struct ReportOutcome {
    enum class Status { Done, NoData, Cancelled, Failed };
    Status status = Status::Failed;
    QString error;   // Failed: what went wrong, for the user
    qint64 rows = 0; // rows of the final result
    int pages = 0;   // PDF: pages written
    QString note;    // extra status text (recurring contacts left off)
    bool ok() const { return status == Status::Done; }
};

// A report from its request to its output, without any window: the rows for a preview or a
// printer, a PDF file, or a spreadsheet file. Each drives the extraction job it is given, so
// the caller sees progress and can cancel through it. Database failures end as Failed.
class ReportOutput {
public:
    // The rows for the engine (screen and printer).
    static ReportOutcome toRows(ReportExtraction& job, QList<QVariantMap>& rows);
    // The layout printed to a PDF file; the template comes from the data directory.
    static ReportOutcome toPdf(ReportExtraction& job, const QString& dataDir, const QString& path);
    // The kind's export columns written to an .xlsx file, streamed row by row.
    static ReportOutcome toXlsx(ReportExtraction& job, const QString& path);

    // What a print of the request needs besides its rows: the title, the user's own company
    // from the preferences and, for the detailed list, the contacts' special occasions read
    // through `db`.
    static ReportParams paramsFor(QSqlDatabase db, const ReportRequest& request);
};

} // namespace zephra::reports
