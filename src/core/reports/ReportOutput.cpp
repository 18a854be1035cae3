/*
 * Runs a report extraction to one of three outputs: rows in memory, a PDF streamed page by page,
 * or an .xlsx file streamed row by row. Every path goes through routGuarded. It arms cancellation
 * of the running statement and runs prepare. It calls the output body only when prepare found
 * rows, calls finish on every path, and turns exceptions into Failed or Cancelled outcomes.
 * paramsFor adds the header data and the per-contact occasion lookup that the printed layout
 * needs.
 */
#include "core/reports/ReportOutput.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPdfStream.h"
#include "core/reports/ReportTemplates.h"
#include "core/reports/ReportXlsxWriter.h"
#include <memory>

namespace zephra::reports {
namespace {

ReportOutcome routFailed(const QString& error)
{
    ReportOutcome o;
    o.status = ReportOutcome::Status::Failed;
    o.error = error;
    return o;
}

// Runs the statements; an outcome that is not Done ends the report here.
ReportOutcome routPrepare(ReportExtraction& job)
{
    ReportOutcome o;
    // A negative count means cancelled and zero means no rows; the note is taken whatever the
    // count, so the caller gets it with every status.
    const qint64 count = job.prepare();
    o.note = job.leftOffNote();
    o.rows = std::max<qint64>(count, 0);
    o.status = count < 0    ? ReportOutcome::Status::Cancelled
               : count == 0 ? ReportOutcome::Status::NoData
                            : ReportOutcome::Status::Done;
    return o;
}

template <typename Body>
ReportOutcome routGuarded(ReportExtraction& job, Body body)
{
    try {
        // Covers both the prepare and the body, so a cancel during either can reach the server's
        // statement.
        const StatementCancel stopOnCancel(job, job.database());
        ReportOutcome o = routPrepare(job);
        if (o.ok())
            body(o);
        job.finish();
        return o;
    } catch (const DbError& e) {
        job.finish();
        if (job.isCancelled()) { // the server's statement was stopped by the cancel
            ReportOutcome o;
            o.status = ReportOutcome::Status::Cancelled;
            return o;
        }
        return routFailed(e.userText());
    } catch (const std::exception& e) {
        job.finish();
        return routFailed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

ReportOutcome ReportOutput::toRows(ReportExtraction& job, QList<QVariantMap>& rows)
{
    rows.clear();
    return routGuarded(job, [&](ReportOutcome& o) {
        // The cancel flag is checked after the fetch, so a cancelled run is not reported as Done
        // with whatever rows came back.
        rows = job.fetchAll(QStringLiteral("Printing ..."));
        if (job.isCancelled())
            o.status = ReportOutcome::Status::Cancelled;
    });
}

ReportOutcome ReportOutput::toPdf(ReportExtraction& job, const QString& dataDir, const QString& path)
{
    return routGuarded(job, [&](ReportOutcome& o) {
        ReportTemplate tpl;
        QString error;
        // A template that cannot be loaded ends the run as Failed with the loader's message,
        // before any PDF file is begun.
        if (!ReportTemplates::load(dataDir, job.request().templateName(), tpl, &error)) {
            o = routFailed(error);
            return;
        }
        ReportPdfStream pdf;
        if (!pdf.begin(path, tpl.page, &error)) {
            o = routFailed(error);
            return;
        }
        // The rows go from the result to the pages as they are printed, never all at once.
        job.startReading(QString());
        ReportEngine engine(tpl, [&job](QVariantMap& row) { return job.readRow(row); },
                            paramsFor(job.database(), job.request()));
        // With pages not kept, each finished page reaches only the callback below, which writes it
        // and reports progress; the callback answers false once the job is cancelled.
        engine.setKeepPages(false);
        engine.run([&](const ReportDocument& doc, int page) {
            pdf.addPage(doc.pages[page]);
            Q_EMIT job.progress(job.rowsRead(), o.rows, QStringLiteral("Printing ... page %1").arg(page + 1));
            return !job.isCancelled();
        });
        // Abandoning removes the scratch file, so no partial PDF appears under the path.
        if (job.isCancelled()) {
            pdf.abandon();
            o.status = ReportOutcome::Status::Cancelled;
            return;
        }
        // The pages are counted before end(), which can still fail and replace the whole outcome.
        o.pages = pdf.pages();
        if (!pdf.end(&error))
            o = routFailed(error);
    });
}

ReportOutcome ReportOutput::toXlsx(ReportExtraction& job, const QString& path)
{
    return routGuarded(job, [&](ReportOutcome& o) {
        ReportXlsxWriter xlsx;
        QString error;
        if (!xlsx.open(path, job.request().exportColumns(), &error)) {
            o = routFailed(error);
            return;
        }
        Q_EMIT job.progress(0, o.rows, QStringLiteral("Exporting ..."));
        // fetch answers false when it did not read to the end; together with the cancel flag, this
        // discards the partly written workbook.
        const bool complete = job.fetch(
            [&xlsx](const QVariantMap& row) {
                xlsx.writeRow(row);
                return true;
            },
            QStringLiteral("Exporting ..."));
        if (!complete || job.isCancelled()) {
            xlsx.abandon();
            o.status = ReportOutcome::Status::Cancelled;
            return;
        }
        if (!xlsx.close(&error))
            o = routFailed(error);
    });
}

ReportParams ReportOutput::paramsFor(QSqlDatabase db, const ReportRequest& request)
{
    ReportParams p;
    p.title = request.title();
    p.omitDetails = request.omitDetails;
    try {
        // The company name comes from the first preferences row by record; a failed query leaves
        // it empty instead of failing the report.
        SqlQuery company(db, QStringLiteral("SELECT coname FROM prefer ORDER BY record"));
        p.companyName = company.scalar().toString();
    } catch (const DbError&) {
        // a list without the company name in its header is still a list
    }
    // Only the detailed contact list with its details shown prints occasions.
    if (request.kind == ReportKind::ContactList && !request.summary && !request.omitDetails) {
        // The query lives in a shared holder captured by every copy of the callback and is created
        // on the first call, so it is prepared once and rebound for each contact.
        auto occasions = std::make_shared<std::unique_ptr<SqlQuery>>();
        p.occasions = [db, occasions](const QVariant& contact) {
            QStringList names;
            if (!*occasions)
                *occasions = std::make_unique<SqlQuery>(
                    db, QStringLiteral("SELECT b.name FROM confest a LEFT JOIN festival b ON (a.festrecno = b.record) "
                                       "WHERE a.conrecno = :nConrecno ORDER BY a.record"));
            SqlQuery& q = **occasions;
            q.bind(QStringLiteral(":nConrecno"), contact);
            q.exec();
            while (q.next())
                names << q.value(0).toString();
            return names;
        };
    }
    return p;
}

} // namespace zephra::reports
