/*
 * Copies a SQLite register into an empty PostgreSQL database as a LongJob. run first plans:
 * through a read-only Qt SQLite connection it reads the file's tables and columns, builds one
 * CopyTablePlan per schema table, and notes where the file differs from SchemaDefinition. Then, on
 * the target DataStore, under StartupLock and in one Transaction, it refuses a database holding
 * companies or contacts, and creates, seeds and checks the tables. For each plan it deletes the
 * seeded rows and inserts the file's rows in multi-row batches, converting each value with
 * copyValue. Nothing is committed until every table is copied; ANALYZE runs after the commit.
 */
#include "core/maintenance/DatabaseCopy.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/StartupLock.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/Transaction.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimeZone>
#include <algorithm>

namespace zephra {
namespace {

// Rows sent to the server in one statement; bounded by the statement's parameters too.
constexpr int kCopyBatchRows = 200;
// With the row cap above, batch size is min(200, 4000 / columns): 25 columns give 160 rows, 10
// columns give 200.
constexpr int kCopyBatchParams = 4000;

// One table of the schema as the SQLite file has it.
struct CopyTablePlan {
    // Points into SchemaDefinition::tables(), which must outlive the plan.
    const TableDef* def = nullptr;
    // Its order is both the SELECT order on the file and the first part of the INSERT column list.
    std::vector<const FieldDef*> copied;   // read from the file, in the schema's order
    // Appended after copied in the INSERT. Missing columns without an upgrade default are left out
    // of the INSERT entirely.
    std::vector<const FieldDef*> upgraded; // missing in the file: the upgrade's own default
    // Counted before copying, only to size progress.
    qint64 rows = 0;
    // Stays 0 when the file has no sqlite_sequence or the table is not auto-numbered.
    qint64 sequence = 0; // the file's last engine-assigned number (sqlite_sequence)
};

// The read-only SQLite connection of the copy, closed and removed on every path.
class CopySourceConnection {
public:
    // The connection is registered under a unique name and opened read-only; failure throws with
    // Reason::CannotOpen.
    CopySourceConnection(const QString& file, const QString& name) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            throw DbError(QStringLiteral("Unable to open %1: %2")
                              .arg(QDir::toNativeSeparators(file), db.lastError().text()),
                          {}, DbError::Reason::CannotOpen);
    }
    // The QSqlDatabase copy must be gone before removeDatabase; Qt warns if the connection is
    // still in use when it is removed.
    ~CopySourceConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    CopySourceConnection(const CopySourceConnection&) = delete;
    CopySourceConnection& operator=(const CopySourceConnection&) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// The wording used when a value cannot be converted; String, Memo and any other type read as
// "text".
QString copyTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QStringLiteral("whole number");
    case FieldType::Boolean:
        return QStringLiteral("yes/no value");
    case FieldType::Float:
        return QStringLiteral("number");
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::DateTime:
        return QStringLiteral("date and time");
    default:
        return QStringLiteral("text");
    }
}

// Used to build typed null QVariants, so a bound null carries the server column's type.
QMetaType copyMetaType(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QMetaType(QMetaType::LongLong);
    case FieldType::Boolean:
        return QMetaType(QMetaType::Bool);
    case FieldType::Float:
        return QMetaType(QMetaType::Double);
    case FieldType::Date:
        return QMetaType(QMetaType::QDate);
    case FieldType::DateTime:
        return QMetaType(QMetaType::QDateTime);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// A date and time as SQLite keeps it ("2024-03-01T09:30:00.000", a blank instead of the T,
// or a date alone), read as the wall-clock time it was written with.
QDateTime copyDateTime(const QString& text)
{
    // "2024-03-01 09:30:00" has a blank at index 10, which becomes a T. The parse then tries ISO
    // with milliseconds, plain ISO, and for exactly ten characters a bare date at midnight.
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid() && t.size() == 10) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        return {};
    // Kept as written: the copy's session on the server runs in UTC.
    return QDateTime(dt.date(), dt.time(), QTimeZone::utc());
}

// The value of one column of the file in the server column's type. `ok` false when the
// file holds something the type cannot take.
QVariant copyValue(const QVariant& raw, FieldType type, bool& ok)
{
    // ok starts true, so nulls, empty text and text columns all count as converted.
    ok = true;
    const QMetaType meta = copyMetaType(type);
    if (raw.isNull())
        return QVariant(meta);
    // Text columns take any value as its string form, untrimmed.
    if (type == FieldType::String || type == FieldType::Memo)
        return raw.toString();
    const bool isText = raw.typeId() == QMetaType::QString || raw.typeId() == QMetaType::QByteArray;
    const QString text = isText ? raw.toString().trimmed() : QString();
    // An empty text in a typed column is no value at all.
    if (isText && text.isEmpty())
        return QVariant(meta);
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc: {
        // A stored number is accepted only when whole: 3.0 becomes 3 and 3.5 fails.
        if (!isText) {
            const double d = raw.toDouble(&ok);
            ok = ok && d == static_cast<double>(static_cast<qint64>(d));
            return ok ? QVariant(raw.toLongLong()) : QVariant();
        }
        // Text must be an integer literal: "12" passes and "12.0" fails.
        const qint64 v = text.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case FieldType::Boolean: {
        // A stored number is true when non-zero.
        if (!isText)
            return QVariant(raw.toLongLong() != 0);
        // Only these spellings count, in any case: "Y" is true, "maybe" fails.
        const QString t = text.toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("yes") ||
            t == QLatin1String("y"))
            return QVariant(true);
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("f") || t == QLatin1String("no") ||
            t == QLatin1String("n"))
            return QVariant(false);
        ok = false;
        return {};
    }
    case FieldType::Float: {
        const double v = isText ? text.toDouble(&ok) : raw.toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case FieldType::Date: {
        // Only the first ten characters are read, so "2024-03-01T09:30" gives the date. A stored
        // number always fails.
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        ok = isText && d.isValid();
        return ok ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        // Only text can hold a date and time here; a number fails.
        const QDateTime dt = isText ? copyDateTime(text) : QDateTime();
        ok = dt.isValid();
        return ok ? QVariant(dt) : QVariant();
    }
    default:
        return raw.toString();
    }
}

// Quoted by the given dialect; it serves both the SQLite SELECT and the server INSERT.
QString copyColumnList(const Dialect& d, const std::vector<const FieldDef*>& fields)
{
    QStringList out;
    for (const FieldDef* f : fields)
        out << d.quote(f->name);
    return out.join(QStringLiteral(", "));
}

// Placeholders are named by row and column: 2 rows of 3 columns give "(:r0c0, :r0c1, :r0c2),
// (:r1c0, :r1c1, :r1c2)". flush binds them by position in that order.
QString copyInsertSql(const Dialect& d, const CopyTablePlan& plan, int rows)
{
    std::vector<const FieldDef*> all = plan.copied;
    all.insert(all.end(), plan.upgraded.begin(), plan.upgraded.end());
    QStringList tuples;
    for (int r = 0; r < rows; ++r) {
        QStringList marks;
        for (size_t c = 0; c < all.size(); ++c)
            marks << QStringLiteral(":r%1c%2").arg(r).arg(c);
        tuples << QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return QStringLiteral("INSERT INTO ") + d.quote(plan.def->name) + QStringLiteral(" (") + copyColumnList(d, all) +
           QStringLiteral(") VALUES ") + tuples.join(QStringLiteral(", "));
}

// A missing table counts as empty. The scalar is null when LIMIT 1 finds no row.
bool copyHasRows(DataStore& store, const QString& table)
{
    if (!store.dialect().tableExists(store.db(), table))
        return false;
    return !SqlQuery(store.db(), QStringLiteral("SELECT 1 FROM ") + store.dialect().quote(table) + QStringLiteral(" LIMIT 1"))
                .scalar()
                .isNull();
}

} // namespace

DatabaseCopy::DatabaseCopy(const QString& source, const DatabaseSettings& target, QObject* parent)
    : LongJob(parent), m_source(source), m_target(target)
{
}

// A path that is not a directory is taken as the database file itself. A directory is resolved
// through its settings, and one already on a server is refused.
QString DatabaseCopy::sourceFile(const QString& source)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return info.absoluteFilePath();
    const DatabaseSettings settings = DatabaseSettings::load(info.absoluteFilePath());
    if (settings.isServer())
        throw DbError(QStringLiteral("The data directory %1 keeps its register on the PostgreSQL server already "
                                     "(database \"%2\" on %3): there is no SQLite register to copy.")
                          .arg(QDir::toNativeSeparators(info.absoluteFilePath()), settings.databaseName(),
                               settings.serverText()),
                      {}, DbError::Reason::CannotOpen);
    return QDir(info.absoluteFilePath()).filePath(DataStore::fileName());
}

DatabaseCopy::Result DatabaseCopy::run()
{
    resetCancel();
    Result result;
    const QString file = sourceFile(m_source);
    const QString shown = QDir::toNativeSeparators(file);
    if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("There is no register %1 to copy.").arg(shown), {}, DbError::Reason::CannotOpen);
    if (!m_target.isServer())
        throw DbError(QStringLiteral("The copy goes into a PostgreSQL database: no server was named."));

    // The object's address in hex keeps both connection names distinct between jobs in one
    // process.
    const QString tag = QString::number(reinterpret_cast<quintptr>(this), 16);
    CopySourceConnection source(file, QStringLiteral("zephra-copy-source-") + tag);
    const SqliteDialect sqlite;
    QStringList sourceTables;
    // If the tables cannot be listed, the file is reported as not being a SQLite database.
    try {
        sourceTables = sqlite.allTables(source.db());
    } catch (const DbError&) {
        throw DbError(QStringLiteral("%1 is not a SQLite register of ZEPHRA Contacts: it is no SQLite database.").arg(shown),
                      {}, DbError::Reason::NotADatabase);
    }
    if (!sourceTables.contains(QStringLiteral("company")) || !sourceTables.contains(QStringLiteral("contact")))
        throw DbError(QStringLiteral("%1 is not a SQLite register of ZEPHRA Contacts: it has no company and contact "
                                     "tables.")
                          .arg(shown),
                      {}, DbError::Reason::NotADatabase);

    // What the file holds, table by table, against the schema.
    std::vector<CopyTablePlan> plans;
    qint64 total = 0;
    // SQLite keeps sqlite_sequence only once some table has used AUTOINCREMENT; isValid is true
    // when a row came back.
    const bool hasSequences = SqlQuery(source.db(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                                                   "AND name = 'sqlite_sequence'"))
                                  .scalar()
                                  .isValid();
    for (const QString& table : sourceTables) {
        if (!SchemaDefinition::table(table))
            result.notes << QStringLiteral("The table %1 is not part of the register: not copied.").arg(table);
    }
    for (const TableDef& def : SchemaDefinition::tables()) {
        if (!sourceTables.contains(def.name)) {
            result.notes << QStringLiteral("The table %1 is missing in the file: the server keeps what start-up "
                                           "makes.")
                                .arg(def.name);
            continue;
        }
        CopyTablePlan plan;
        plan.def = &def;
        const QStringList columns = sqlite.columns(source.db(), def.name);
        // Fields are matched to file columns ignoring case.
        for (const FieldDef& f : def.fields) {
            if (columns.contains(f.name, Qt::CaseInsensitive)) {
                plan.copied.push_back(&f);
            } else {
                if (f.hasUpgradeDef)
                    plan.upgraded.push_back(&f);
                result.notes << QStringLiteral("The column %1.%2 is missing in the file: it takes its default.")
                                    .arg(def.name, f.name);
            }
        }
        // An extra column counts as known under its own name or in lower case.
        for (const QString& c : columns) {
            if (!def.hasField(c) && !def.hasField(c.toLower()))
                result.notes << QStringLiteral("The column %1.%2 is not part of the register: not copied.").arg(def.name, c);
        }
        // Such a table keeps only what start-up and seeding put in it on the server.
        if (plan.copied.empty()) {
            result.notes << QStringLiteral("The table %1 has none of the register's columns: not copied.").arg(def.name);
            continue;
        }
        // One count per table, summed into total for the progress range.
        plan.rows = SqlQuery(source.db(), QStringLiteral("SELECT count(*) FROM ") + sqlite.quote(def.name)).scalar().toLongLong();
        if (hasSequences && def.autoIncRecord()) {
            SqlQuery seq(source.db(), QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = :t"));
            seq.bind(QStringLiteral(":t"), def.name);
            plan.sequence = seq.scalar().toLongLong();
        }
        total += plan.rows;
        plans.push_back(std::move(plan));
    }
    // Notes are logged before any server work, so they appear even if the copy then fails.
    for (const QString& note : result.notes)
        Q_EMIT logLine(note);

    DataStore target(m_target, QStringLiteral("zephra-copy-target-") + tag);
    target.open();
    const Dialect& d = target.dialect();
    const QString targetText = target.registerText();
    {
        QSqlDatabase db = target.db();
        // A workstation started on the new database meanwhile waits, then finds the register made.
        StartupLock lock(target);
        // Creating, seeding and every insert share this transaction; PostgreSQL rolls back table
        // creation too, so a failure before commit leaves nothing half-made.
        Transaction tx(db);
        // Dates and times go over as written, whatever the server's own time zone.
        SqlQuery(db, QStringLiteral("SET LOCAL TimeZone = 'UTC'")).exec();
        // Checked inside the lock and the transaction, so a workstation starting meanwhile cannot
        // slip in rows first.
        for (const QString& table : {QStringLiteral("company"), QStringLiteral("contact")}) {
            if (copyHasRows(target, table))
                throw DbError(QStringLiteral("The %1 already holds companies or contacts: the register is copied only "
                                             "into an empty database.")
                                  .arg(targetText),
                              {}, DbError::Reason::Other);
        }
        Q_EMIT progress(0, total, QStringLiteral("Creating the tables on the server ..."));
        CreateTables(target);
        SeedTables(target);
        CheckTables(target, nullptr, false, false, true);

        qint64 done = 0;
        for (const CopyTablePlan& plan : plans) {
            if (isCancelled())
                throw DbError(cancelledText());
            const QString status = QStringLiteral("Copying %1 ...").arg(plan.def->name);
            Q_EMIT progress(done, total, status);
            // Removes the rows seeding just added, so the file's rows replace them instead of
            // clashing.
            SqlQuery(db, QStringLiteral("DELETE FROM ") + d.quote(plan.def->name)).exec();
            const int width = static_cast<int>(plan.copied.size() + plan.upgraded.size());
            // Columns include upgraded ones, since they are bound too. The outer max keeps the
            // batch at one row even past 4000 columns.
            const int batch = std::max(1, std::min(kCopyBatchRows, kCopyBatchParams / std::max(1, width)));
            SqlQuery read(source.db(), QStringLiteral("SELECT ") + copyColumnList(sqlite, plan.copied) +
                                           QStringLiteral(" FROM ") + sqlite.quote(plan.def->name));
            read.exec();
            // The full-batch statement is prepared once and reused; a shorter final batch gets its
            // own statement.
            std::unique_ptr<SqlQuery> full;
            std::vector<QVariantList> pending;
            qint64 copied = 0;
            // Sends the pending rows as one INSERT, updates both counters, then checks for cancel
            // after each batch.
            auto flush = [&]() {
                if (pending.empty())
                    return;
                std::unique_ptr<SqlQuery> partial;
                SqlQuery* insert = nullptr;
                if (static_cast<int>(pending.size()) == batch) {
                    if (!full)
                        full = std::make_unique<SqlQuery>(db, copyInsertSql(d, plan, batch));
                    insert = full.get();
                } else {
                    partial = std::make_unique<SqlQuery>(db, copyInsertSql(d, plan, static_cast<int>(pending.size())));
                    insert = partial.get();
                }
                int index = 0;
                for (const QVariantList& row : pending) {
                    for (const QVariant& v : row)
                        insert->raw().bindValue(index++, v);
                }
                try {
                    insert->exec();
                } catch (const DbError& e) {
                    throw DbError(QStringLiteral("Copying the table %1 failed: %2").arg(plan.def->name, e.message()),
                                  e.sql(), e.reason());
                }
                copied += static_cast<qint64>(pending.size());
                done += static_cast<qint64>(pending.size());
                pending.clear();
                Q_EMIT progress(done, total, status);
                if (isCancelled())
                    throw DbError(cancelledText());
            };
            // Lets a bad value be reported by its record number. If the bad value is in record
            // itself, the row's ordinal is used instead.
            int recordColumn = -1;
            for (size_t c = 0; c < plan.copied.size(); ++c) {
                if (plan.copied[c]->name == QLatin1String("record"))
                    recordColumn = static_cast<int>(c);
            }
            qint64 ordinal = 0;
            while (read.next()) {
                ++ordinal;
                QVariantList row;
                row.reserve(width);
                for (size_t c = 0; c < plan.copied.size(); ++c) {
                    const FieldDef& f = *plan.copied[c];
                    bool ok = true;
                    row << copyValue(read.value(static_cast<int>(c)), f.type, ok);
                    if (!ok) {
                        const QString where = recordColumn >= 0 && recordColumn != static_cast<int>(c)
                                                  ? QStringLiteral("record %1").arg(read.value(recordColumn).toString())
                                                  : QStringLiteral("row %1").arg(ordinal);
                        throw DbError(QStringLiteral("The table %1 (%2) holds \"%3\" in the column %4, which is no %5: "
                                                     "correct it in the program and copy again.")
                                          .arg(plan.def->name, where, read.value(static_cast<int>(c)).toString(), f.name,
                                               copyTypeName(f.type)));
                    }
                }
                // Upgrade defaults go through the same conversion; their ok flag is not checked.
                for (const FieldDef* f : plan.upgraded) {
                    bool ok = true;
                    row << copyValue(f->upgradeDef, f->type, ok);
                }
                pending.push_back(std::move(row));
                if (static_cast<int>(pending.size()) == batch)
                    flush();
            }
            // Sends the last, shorter batch; an empty table sends nothing.
            flush();
            // Passes the file's last assigned number to the dialect for auto-numbered tables, 0
            // when the file had none.
            if (plan.def->autoIncRecord())
                d.setAutoIncFloor(db, *plan.def, static_cast<int>(plan.sequence));
            result.tableRows.insert(plan.def->name, copied);
            result.rows += copied;
            Q_EMIT logLine(QStringLiteral("%1: %2 rows").arg(plan.def->name).arg(copied));
        }
        // A cancel after the last batch still stops before anything is committed.
        if (isCancelled())
            throw DbError(cancelledText());
        tx.commit();
        // A table filled in one go has no planner statistics until the server's own
        // maintenance comes round: gathered now, the first searches are planned well.
        Q_EMIT progress(total, total, QStringLiteral("Updating the server's statistics ..."));
        // Runs after the commit and outside the transaction, once per copied table.
        for (const CopyTablePlan& plan : plans)
            SqlQuery(db, QStringLiteral("ANALYZE ") + d.quote(plan.def->name)).exec();
    }
    Q_EMIT progress(total, total, QStringLiteral("Copy complete"));
    return result;
}

} // namespace zephra
