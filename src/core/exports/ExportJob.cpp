#include "core/exports/ExportJob.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/exports/ExportError.h"
#include "core/exports/ExportWriter.h"
#include "core/base/Text.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringDecoder>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <vector>

namespace zephra {
namespace {
std::atomic<int> g_exportJobCount{0};
constexpr int kExportBlock = 2000;
constexpr int kExportServerBlock = 5000;

// The connection-private scratch tables of one run, dropped whatever way the run ends.
struct ExportScratch {
    QSqlDatabase db;
    QStringList tables;
    ~ExportScratch()
    {
        for (const QString& t : tables) {
            QSqlQuery q(db);
            q.exec(L("DROP TABLE IF EXISTS ") + t);
        }
    }
};

int exportColumnOf(const QList<ExportField>& fields, const char* name)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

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
// Types of the server whose text is the value as the driver hands it over as text: text of
// any kind and whole numbers (int8, int2, int4, text, bpchar, varchar, name, unknown).
bool exportTextType(Oid type)
{
    switch (type) {
    case 20: case 21: case 23: case 25: case 1042: case 1043: case 19: case 705:
        return true;
    default:
        return false;
    }
}

// A value of another type of the server as the driver makes it from its text.
QVariant exportServerValue(Oid type, const char* text, int bytes)
{
    const QString value = QString::fromUtf8(text, bytes);
    switch (type) {
    case 16: // bool
        return QVariant(value == QLatin1String("t"));
    case 700: // float4
    case 701: // float8
        return QVariant(value.toDouble());
    case 1082: // date
        return QVariant(QDate::fromString(value, Qt::ISODate));
    case 1114: // timestamp
    case 1184: // timestamptz
        return QVariant(QDateTime::fromString(value.left(19), Qt::ISODate));
    default:
        return QVariant(value);
    }
}

// One block of the extraction: runs the block statement from a contact number on and fills
// the rows. On SQLite it goes straight through the library's own interface (the one the Qt
// driver uses, on the same connection), which spares two conversions of every value. On a
// server every row comes from one statement (`streamSql`, in contact order), read row by row
// through the client library on the driver's connection while the server goes on: block
// statements there would each look up their rows' companies one at a time, and through the
// driver every value would become a variant of its own before its text is copied. Should that
// statement fail, the block statement through the driver reads on from the last row taken.
class ExportBlockReader {
public:
    ExportBlockReader(QSqlDatabase db, const QString& sql, const QString& streamSql, const QList<ExportField>& fields)
        : m_fields(fields), m_generic(db, sql)
    {
        m_db = Dialect::sqliteHandle(db);
        if (!m_db) {
            m_serverDb = db;
            QString numbered = streamSql;
            m_streamSql = numbered.replace(L(":bTrue"), L("$1")).toUtf8();
            return;
        }
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
    }
    ~ExportBlockReader()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        stopStream();
    }
    ExportBlockReader(const ExportBlockReader&) = delete;
    ExportBlockReader& operator=(const ExportBlockReader&) = delete;

    // Reads the rows after contact number `last` into `rows` (at most its size); returns how
    // many, and `last` becomes the number of the last one. The file is free again after (a
    // server's statement goes on, but its readers never hold up its writers).
    int read(qint64& last, std::vector<QVariantList>& rows)
    {
        if (m_stmt)
            return readSqlite(last, rows);
        const int n = readServer(last, rows);
        return n >= 0 ? n : readGeneric(last, rows);
    }

private:
    // The connection of the server's client library under the driver (it changes when the
    // connection is made again after a loss); null on any other engine.
    PGconn* serverConnection() const
    {
        if (!m_serverDb.isValid())
            return nullptr;
        const QVariant handle = m_serverDb.driver()->handle();
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
            return nullptr;
        return *static_cast<PGconn* const*>(handle.constData());
    }

    // Stops the statement where it has not sent every row, and takes what it still sends.
    void stopStream()
    {
        if (m_stream != Stream::Running)
            return;
        m_stream = Stream::Failed;
        PGconn* conn = serverConnection();
        if (!conn)
            return;
        if (PGcancel* cancel = PQgetCancel(conn)) {
            char error[256];
            PQcancel(cancel, error, int(sizeof error));
            PQfreeCancel(cancel);
        }
        while (PGresult* r = PQgetResult(conn))
            PQclear(r);
    }

    // -1 when the rows cannot come from the stream (it could not start, or failed): the block
    // statement through the driver then reads them, and makes the connection again or reports
    // the failure as for every other statement.
    int readServer(qint64& last, std::vector<QVariantList>& rows)
    {
        PGconn* conn = serverConnection();
        if (m_stream == Stream::None) {
            m_stream = Stream::Failed;
            if (!conn || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE)
                return -1;
            const char* const values[] = {"t"};
            if (PQsendQueryParams(conn, m_streamSql.constData(), 1, nullptr, values, nullptr, nullptr, 0) != 1)
                return -1;
            m_stream = Stream::Running;
            if (PQsetSingleRowMode(conn) != 1) {
                stopStream();
                return -1;
            }
        }
        if (m_stream == Stream::Done)
            return 0;
        if (m_stream != Stream::Running || !conn)
            return -1;
        const qint64 from = last;
        int n = 0;
        while (n < int(rows.size())) {
            PGresult* result = PQgetResult(conn);
            const ExecStatusType status = result ? PQresultStatus(result) : PGRES_TUPLES_OK;
            if (status == PGRES_SINGLE_TUPLE && PQntuples(result) == 1) {
                decodeServerRow(result, last, rows[size_t(n++)]);
                PQclear(result);
                continue;
            }
            PQclear(result);
            if (status == PGRES_TUPLES_OK) { // the end: the last (empty) result, then none
                while (PGresult* r = PQgetResult(conn))
                    PQclear(r);
                m_stream = Stream::Done;
                return n;
            }
            stopStream(); // the rows of this call are read again through the driver
            last = from;
            return -1;
        }
        return n;
    }

    void decodeServerRow(const PGresult* result, qint64& last, QVariantList& values)
    {
        const int r = 0; // a result of one row
        last = std::strtoll(PQgetvalue(result, r, 0), nullptr, 10);
        for (int i = 0; i < m_fields.size(); ++i) {
            const int col = i + 1;
            const ExportField::Type type = m_fields.at(i).type;
            const Oid columnType = PQftype(result, col);
            const char* text = PQgetvalue(result, r, col);
            const int bytes = PQgetlength(result, r, col);
            if ((type != ExportField::Type::String && type != ExportField::Type::Integer) || !exportTextType(columnType)) {
                values[i] = exportValueOf(PQgetisnull(result, r, col) ? QVariant() : exportServerValue(columnType, text, bytes),
                                          type);
                continue;
            }
            // As on the file: decoded into the text the row held before.
            if (values[i].typeId() != QMetaType::QString)
                values[i] = QString();
            QString& out = *static_cast<QString*>(values[i].data());
            out.resize(bytes);
            QChar* end = m_decoder.appendToBuffer(out.data(), QByteArrayView(text, bytes));
            out.truncate(end - out.constData());
        }
    }

    int readGeneric(qint64& last, std::vector<QVariantList>& rows)
    {
        m_generic.bind(L(":bTrue"), QVariant(true)).bind(L(":nLast"), last);
        m_generic.exec();
        int n = 0;
        while (n < int(rows.size()) && m_generic.next()) {
            last = m_generic.value(0).toLongLong();
            QVariantList& values = rows[n++];
            for (int i = 0; i < m_fields.size(); ++i)
                values[i] = exportValueOf(m_generic.value(i + 1), m_fields.at(i).type);
        }
        m_generic.raw().finish();
        return n;
    }

    int readSqlite(qint64& last, std::vector<QVariantList>& rows)
    {
        sqlite3_reset(m_stmt);
        sqlite3_bind_int64(m_stmt, sqlite3_bind_parameter_index(m_stmt, ":bTrue"), 1);
        sqlite3_bind_int64(m_stmt, sqlite3_bind_parameter_index(m_stmt, ":nLast"), last);
        int n = 0;
        int rc = SQLITE_ROW;
        while (n < int(rows.size()) && (rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
            last = sqlite3_column_int64(m_stmt, 0);
            QVariantList& values = rows[n++];
            for (int i = 0; i < m_fields.size(); ++i) {
                const int col = i + 1;
                const ExportField::Type type = m_fields.at(i).type;
                if (type != ExportField::Type::String && type != ExportField::Type::Integer) {
                    QVariant v;
                    if (sqlite3_column_type(m_stmt, col) == SQLITE_INTEGER)
                        v = sqlite3_column_int64(m_stmt, col);
                    else if (sqlite3_column_type(m_stmt, col) != SQLITE_NULL)
                        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col)));
                    values[i] = exportValueOf(v, type);
                    continue;
                }
                // Text is decoded into the text the row held before: its room is used again,
                // so a block of rows costs no memory allocation once the first has been read.
                if (values[i].typeId() != QMetaType::QString)
                    values[i] = QString();
                QString& text = *static_cast<QString*>(values[i].data());
                const char* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
                const int bytes = sqlite3_column_bytes(m_stmt, col);
                text.resize(bytes);
                QChar* end = m_decoder.appendToBuffer(text.data(), QByteArrayView(utf8, bytes));
                text.truncate(end - text.constData());
            }
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sqlite3_sql(m_stmt)));
        sqlite3_reset(m_stmt); // ends the read
        return n;
    }

    const QList<ExportField>& m_fields;
    SqlQuery m_generic;
    QSqlDatabase m_serverDb;
    QByteArray m_streamSql;
    enum class Stream { None, Running, Done, Failed };
    Stream m_stream = Stream::None;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

} // namespace

ExportJob::ExportJob(const QString& dataDir, const ExportRequest& request, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_request(request)
{
}

QString ExportJob::resolvePath(const QString& dataDir, const QString& fileName)
{
    return QDir::cleanPath(QDir(dataDir).absoluteFilePath(fileName.trimmed()));
}

QString ExportJob::targetPath() const
{
    return resolvePath(m_dataDir, m_request.fileName);
}

ExportJob::Outcome ExportJob::run()
{
    m_error.clear();
    m_rows = 0;
    try {
        m_outcome = extractAndWrite();
    } catch (const DbError& e) {
        // A statement the cancel stopped on the server is the cancel, not a failure.
        m_outcome = isCancelled() ? Outcome::Cancelled : Outcome::Failed;
        if (m_outcome == Outcome::Failed)
            m_error = e.userText();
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
    if (fields.isEmpty())
        throw ExportError(L("At least one field must be selected for export"));
    if (m_request.fileName.trimmed().isEmpty())
        throw ExportError(L("File name cannot be blank"));
    QStringList sources;
    for (const ExportField& f : fields) {
        const QString expr = ExportField::sourceExpression(f.name);
        if (expr.isEmpty())
            throw ExportError(L("The field \"") + f.name + L("\" is not a column of the contact list"));
        sources << expr;
    }

    const int run = ++g_exportJobCount;
    DataStore store(m_dataDir, L("zephra-export-") + QString::number(run));
    if (!store.databaseFileExists())
        throw ExportError(L("No database in ") + QDir::toNativeSeparators(m_dataDir));
    store.open();
    QSqlDatabase db = store.db();
    const StatementCancel stopOnCancel(*this, db);
    const Dialect& dialect = store.dialect();
    const QString selectedTable = L("zxsel") + QString::number(run);
    ExportScratch scratch{db, {selectedTable}};
    const QVariant yes(true);
    const QVariant no(false);

    // Every company with a selected contact becomes selected itself.
    Q_EMIT progress(0, 0, L("Pre-processing data ..."));
    {
        Transaction tx(db);
        SqlQuery(db, dialect.createTempTableSql(selectedTable, L("corecno INTEGER"))).exec();
        SqlQuery fill(db, L("INSERT INTO ") + selectedTable + L(" (corecno) SELECT corecno FROM contact WHERE selected = :bTrue"));
        fill.bind(L(":bTrue"), yes).exec();
        RefreshStatistics(db, {{selectedTable, {}}}, fill.numRowsAffected());
        SqlQuery mark(db, L("UPDATE company SET selected = :bTrue WHERE record IN (SELECT corecno FROM ") + selectedTable +
                              L(") AND (selected IS NULL OR selected = :bFalse)"));
        mark.bind(L(":bTrue"), yes).bind(L(":bFalse"), no).exec();
        tx.commit();
        RefreshSelectionStatistics(db, mark.numRowsAffected());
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
    const qint64 total = SqlQuery(db, L("SELECT count(*)") + from).bind(L(":bTrue"), yes).scalar().toLongLong();
    if (total == 0)
        return Outcome::NoData;

    // A contact's direct phone and fax stand in for the company's, where both are exported.
    const struct {
        bool on;
        const char* office;
        const char* direct;
    } substitutions[] = {{m_request.directPhone, "cotel1", "cndphone"}, {m_request.directFax, "cofax", "cndfax"}};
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
    // A server's readers never hold up its writers: there all rows come from one statement,
    // taken a larger block at a time (and, read through the driver, each statement would cost
    // a round trip and the start of a plan).
    const int blockRows = dialect.isServer() ? kExportServerBlock : kExportBlock;
    Q_EMIT progress(0, total, exporting);
    ExportBlockReader block(db,
                            L("SELECT d.record, ") + sources.join(L(", ")) + from +
                                L(" AND d.record > :nLast ORDER BY d.record LIMIT ") + QString::number(blockRows),
                            L("SELECT d.record, ") + sources.join(L(", ")) + from + L(" ORDER BY d.record"), fields);
    std::vector<QVariantList> rows(size_t(blockRows), QVariantList(fields.size()));
    qint64 last = std::numeric_limits<qint64>::min();
    const qint64 every = std::max<qint64>(1, total / 200);
    for (;;) {
        const int fetched = block.read(last, rows);
        for (int r = 0; r < fetched; ++r) {
            if (isCancelled())
                return Outcome::Cancelled; // the writer's scratch file goes with it
            writer->writeRow(rows[r]);
            ++m_rows;
            report(std::min(m_rows, total), total, exporting, every);
        }
        if (fetched < blockRows)
            break;
    }
    if (isCancelled())
        return Outcome::Cancelled;
    writer->finish();
    return Outcome::Exported;
}

} // namespace zephra
