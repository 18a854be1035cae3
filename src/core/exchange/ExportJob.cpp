/*
 * Exports the selected contacts, joined with their company and its lookup tables, to a file in the
 * requested format over a connection of its own. run wraps extractAndWrite and turns any database,
 * export or standard exception into a Failed outcome with a message. extractAndWrite first checks
 * the request. It then marks the companies of selected contacts as selected and counts the rows.
 * Finally it reads the rows in blocks keyed on the contact record and hands each row to an
 * ExportWriter. Scratch tables live in an ExportScratch declared after the DataStore, so they are
 * dropped before the connection closes.
 */
#include "core/exchange/ExportJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/exchange/ExportError.h"
#include "core/exchange/ExportWriter.h"
#include "core/shell/Text.h"
#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <atomic>
#include <limits>
#include <vector>

namespace zephra {
namespace {
// Numbers each run in the process, so concurrent runs get their own connection name and their own
// scratch table name.
std::atomic<int> g_exportJobCount{0};
// Rows read per block, and also the size of the reusable row buffer.
constexpr int kExportBlock = 2000;

// The connection-private scratch tables of one run, dropped whatever way the run ends.
struct ExportScratch {
    QSqlDatabase db;
    QStringList tables;
    // Each drop goes through a plain QSqlQuery whose result is not checked, so a failed drop is
    // not reported.
    ~ExportScratch()
    {
        for (const QString& t : tables) {
            QSqlQuery q(db);
            q.exec(L("DROP TABLE IF EXISTS ") + t);
        }
    }
};

// Returns the index of the first field whose name matches case-insensitively, or -1 when none
// does; callers read -1 as the field not being exported.
int exportColumnOf(const QList<ExportField>& fields, const char* name)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Text values come back as text, with null as empty text. For a date that is not already a QDate
// or QDateTime, the first ten characters are parsed as yyyy-MM-dd, so trailing time text is
// ignored and anything else gives an invalid date.
QVariant exportValueOf(const QVariant& v, ExportField::Type type)
{
    switch (type) {
    case ExportField::Type::Date:
        if (v.typeId() == QMetaType::QDate)
            return v;
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDate();
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    case ExportField::Type::Logical:
        return v.toBool();
    default:
        return v.isNull() ? QString() : v.toString();
    }
}
} // namespace

ExportJob::ExportJob(const QString& dataDir, const ExportRequest& request, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_request(request)
{
}

// A relative name is placed under dataDir and an absolute one is kept. E.g. dataDir "/d" and "
// out/../list.csv " give "/d/list.csv".
QString ExportJob::resolvePath(const QString& dataDir, const QString& fileName)
{
    return QDir::cleanPath(QDir(dataDir).absoluteFilePath(fileName.trimmed()));
}

QString ExportJob::targetPath() const
{
    return resolvePath(m_dataDir, m_request.fileName);
}

// Resets the error and row count so the job can be run again; only a failure is written to the
// log, not a cancel or an empty result.
ExportJob::Outcome ExportJob::run()
{
    m_error.clear();
    m_rows = 0;
    try {
        m_outcome = extractAndWrite();
    } catch (const DbError& e) {
        m_error = e.userText();
        m_outcome = Outcome::Failed;
    } catch (const ExportError& e) {
        m_error = e.message();
        m_outcome = Outcome::Failed;
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
        m_outcome = Outcome::Failed;
    }
    if (m_outcome == Outcome::Failed)
        Q_EMIT logLine(m_error);
    return m_outcome;
}

ExportJob::Outcome ExportJob::extractAndWrite()
{
    const QList<ExportField>& fields = m_request.fields;
    // The request is checked before the store is opened, so a bad request fails without touching
    // the database.
    if (fields.isEmpty())
        throw ExportError(L("At least one field must be selected for export"));
    if (m_request.fileName.trimmed().isEmpty())
        throw ExportError(L("File name cannot be blank"));
    QStringList sources;
    for (const ExportField& f : fields) {
        // An empty expression means the name maps to no column; the whole export stops instead of
        // skipping the field.
        const QString expr = ExportField::sourceExpression(f.name);
        if (expr.isEmpty())
            throw ExportError(L("The field \"") + f.name + L("\" is not a column of the contact list"));
        sources << expr;
    }

    const int run = ++g_exportJobCount;
    DataStore store(m_dataDir, L("zephra-export-") + QString::number(run));
    // Checked before open, so a missing database gives this message naming the folder.
    if (!store.databaseFileExists())
        throw ExportError(L("No database in ") + QDir::toNativeSeparators(m_dataDir));
    store.open();
    QSqlDatabase db = store.db();
    const Dialect& dialect = store.dialect();
    const QString selectedTable = L("zxsel") + QString::number(run);
    // Declared after store, so it is destroyed first and drops the table while the connection is
    // still open.
    ExportScratch scratch{db, {selectedTable}};
    const QVariant yes(true);
    const QVariant no(false);

    // Every company with a selected contact becomes selected itself.
    Q_EMIT progress(0, 0, L("Pre-processing data ..."));
    {
        Transaction tx(db);
        // Filled with the company number of every selected contact, which the update then reads.
        // Committed on its own, so the companies stay marked even if the export is later cancelled
        // or fails.
        SqlQuery(db, dialect.createTempTableSql(selectedTable, L("corecno INTEGER"))).exec();
        SqlQuery(db, L("INSERT INTO ") + selectedTable + L(" (corecno) SELECT corecno FROM contact WHERE selected = :bTrue"))
            .bind(L(":bTrue"), yes)
            .exec();
        SqlQuery(db, L("UPDATE company SET selected = :bTrue WHERE record IN (SELECT corecno FROM ") + selectedTable +
                         L(") AND (selected IS NULL OR selected = :bFalse)"))
            .bind(L(":bTrue"), yes)
            .bind(L(":bFalse"), no)
            .exec();
        tx.commit();
    }
    if (isCancelled())
        return Outcome::Cancelled;

    Q_EMIT progress(0, 0, L("Extracting data ..."));
    const QString from = L(" FROM company a LEFT OUTER JOIN business b ON (a.busirecno = b.record)"
                           " LEFT OUTER JOIN town c ON (a.townrecno = c.record)"
                           " JOIN contact d ON (a.record = d.corecno)"
                           " LEFT OUTER JOIN area e ON (a.arearecno = e.record)"
                           " LEFT OUTER JOIN source f ON (d.sourcerecno = f.record)"
                           " WHERE a.selected = :bTrue AND d.selected = :bTrue");
    // Counted before any file is opened: zero rows ends with NoData and no writer is started. The
    // total also scales progress.
    const qint64 total = SqlQuery(db, L("SELECT count(*)") + from).bind(L(":bTrue"), yes).scalar().toLongLong();
    if (total == 0)
        return Outcome::NoData;

    // A contact's direct phone and fax stand in for the company's, where both are exported.
    const struct {
        bool on;
        const char* office;
        const char* direct;
    } substitutions[] = {{m_request.directPhone, "cotel1", "cndphone"}, {m_request.directFax, "cofax", "cndfax"}};
    // Applies only when the option is on and both the office and direct fields are exported. E.g.
    // with directPhone on, a contact whose cndphone is empty or null keeps the company's cotel1,
    // because null <> '' is not true and falls to ELSE.
    for (const auto& s : substitutions) {
        const int office = exportColumnOf(fields, s.office);
        const int direct = exportColumnOf(fields, s.direct);
        if (!s.on || office < 0 || direct < 0)
            continue;
        const QString d = ExportField::sourceExpression(QLatin1String(s.direct));
        sources[office] = L("CASE WHEN ") + d + L(" <> '' THEN ") + d + L(" ELSE ") + sources.at(office) + L(" END");
    }

    std::unique_ptr<ExportWriter> writer = ExportWriter::create(m_request.format);
    QList<ExportColumn> columns;
    for (const ExportField& f : fields)
        columns << ExportColumn{f.name, f.type, f.width, f.desc};
    if (!writer->startText().isEmpty())
        Q_EMIT progress(0, total, writer->startText());
    writer->begin(targetPath(), columns);

    // The rows come in blocks in contact order; the database is read only while a block is
    // fetched, so other workstations can save while a slow file format is being written.
    const QString exporting = L("Exporting Data ...");
    Q_EMIT progress(0, total, exporting);
    // Keyset paging: each block asks for contacts after the last record seen, so no rows are
    // skipped over by offset and rows saved meanwhile do not shift later blocks.
    SqlQuery block(db, L("SELECT d.record, ") + sources.join(L(", ")) + from +
                           L(" AND d.record > :nLast ORDER BY d.record LIMIT ") + QString::number(kExportBlock));
    block.raw().setForwardOnly(true);
    // Allocated once and overwritten block by block; only the first fetched entries hold the
    // current block.
    std::vector<QVariantList> rows(kExportBlock, QVariantList(fields.size()));
    // The lowest possible value, so the first block starts at the smallest contact record.
    qint64 last = std::numeric_limits<qint64>::min();
    // E.g. 1000 rows give 5 and 100 rows give 1; the value is passed to report with each row.
    const qint64 every = std::max<qint64>(1, total / 200);
    for (;;) {
        block.bind(L(":bTrue"), yes).bind(L(":nLast"), last);
        block.exec();
        int fetched = 0;
        while (block.next()) {
            last = block.value(0).toLongLong();
            QVariantList& values = rows[fetched++];
            for (int i = 0; i < fields.size(); ++i) {
                const ExportField::Type type = fields.at(i).type;
                // Text as the driver gives it (a null reads as empty text); dates and logicals converted.
                if (type == ExportField::Type::String || type == ExportField::Type::Integer)
                    values[i] = block.value(i + 1);
                else
                    values[i] = exportValueOf(block.value(i + 1), type);
            }
        }
        // Releases the result set before any row of the block is written.
        block.raw().finish();
        for (int r = 0; r < fetched; ++r) {
            if (isCancelled())
                return Outcome::Cancelled; // the writer's scratch file goes with it
            writer->writeRow(rows[r]);
            ++m_rows;
            // Rows saved after the count can make m_rows exceed total, so the reported position is
            // capped at total.
            report(std::min(m_rows, total), total, exporting, every);
        }
        // A short block is the last one. When the row count is an exact multiple of the block
        // size, one more query comes back empty and ends the loop.
        if (fetched < kExportBlock)
            break;
    }
    // Checked once more, so a cancel that arrives after the last row also returns without calling
    // finish.
    if (isCancelled())
        return Outcome::Cancelled;
    writer->finish();
    return Outcome::Exported;
}

} // namespace zephra
