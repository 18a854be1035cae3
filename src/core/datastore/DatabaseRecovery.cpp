/*
 * Checks a single-file SQLite database for damage and rebuilds it from the rows that can still be
 * read. recover reads the schema and creates a fresh file beside the database. Inside one
 * transaction it creates the tables, copies each table's readable rows with recCopyTable, restores
 * the auto-number counters, and creates indexes, triggers and views last. recCopyTable steps over
 * unreadable stretches with recResumePoint. Only after the commit does recover close the store,
 * move the damaged file and its journal aside under a dated name, put the fresh file in place and
 * reopen; quickCheck and damagedTables only report.
 */
#include "core/datastore/DatabaseRecovery.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Clock.h"
#include "core/base/Text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

// The file-level check and recovery belong to the single-file engine; a server database
// has its own tools for both.

namespace zephra {
namespace {

// One row of sqlite_master: the item's kind, its name, the table it belongs to, and the statement
// that created it.
struct RecSchemaItem {
    QString type;
    QString name;
    QString table;
    QString sql;
};

std::vector<RecSchemaItem> recReadSchema(QSqlDatabase db)
{
    // Tables come first, so recover can create all of them before anything that depends on them;
    // internal and automatic items (no sql) are left to the engine.
    SqlQuery q(db, L("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                     "AND name NOT LIKE 'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END, rowid"));
    q.exec();
    std::vector<RecSchemaItem> items;
    while (q.next())
        items.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return items;
}

// Doubles embedded quotes, so my"t becomes "my""t".
QString recQuote(const QString& identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), L("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Reads every row of a table in its own storage order; false when a row cannot be read.
bool recFullPass(QSqlDatabase db, const QString& table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // NOT INDEXED makes the scan read the table's own storage rather than an index, so damage
    // there shows even when its indexes are intact.
    if (!q.exec(L("SELECT * FROM ") + recQuote(table) + L(" NOT INDEXED")))
        return false;
    while (q.next()) {
    }
    // A read error leaves next() false with lastError set; an empty table reads as intact.
    return !q.lastError().isValid();
}

// The first rowid at or after `from`, or nullopt-like false when that part cannot be read.
// `found` is false at the end of the table.
bool recProbe(QSqlDatabase db, const QString& table, qint64 from, bool& found, qint64& rowid)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(L("SELECT rowid FROM ") + recQuote(table) + L(" NOT INDEXED WHERE rowid >= :f ORDER BY rowid LIMIT 1")))
        return false;
    q.bindValue(L(":f"), from);
    if (!q.exec())
        return false;
    found = q.next();
    // This tells the end of the table (found false, no error) apart from a part that cannot be
    // read.
    if (q.lastError().isValid())
        return false;
    if (found)
        rowid = q.value(0).toLongLong();
    return true;
}

// After a failure at `gapStart`: the first rowid from which the table can be read again, found
// by doubling steps and then narrowing down. False when nothing after the gap can be read.
bool recResumePoint(QSqlDatabase db, const QString& table, qint64 gapStart, qint64& resume)
{
    // Steps grow 1, 2, 4, … from gapStart. Example: probes at 101, 102 and 104 fail and 108
    // succeeds, so bad is 104 and good is 108 before narrowing.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 bad = gapStart;
    qint64 step = 1;
    qint64 good = 0;
    bool found = false;
    qint64 rowid = 0;
    for (;;) {
        // Clamped to the largest rowid, so the sum cannot overflow.
        const qint64 at = gapStart > kMax - step ? kMax : gapStart + step;
        if (recProbe(db, table, at, found, rowid)) {
            good = at;
            break;
        }
        bad = at;
        // Even a probe at the largest rowid fails: nothing after the gap can be read.
        if (at == kMax)
            return false;
        step = step > kMax / 2 ? kMax : step * 2;
    }
    // The distance may pass the signed range (from the lowest row number on): count it unsigned.
    const auto distance = [](qint64 lo, qint64 hi) { return static_cast<quint64>(hi) - static_cast<quint64>(lo); };
    // Halving keeps bad unreadable and good readable until they are adjacent. Continuing the
    // example, probes at 106 and then 105 or 107 narrow it to the lowest readable start.
    while (distance(bad, good) > 1) {
        const qint64 mid = bad + static_cast<qint64>(distance(bad, good) / 2);
        bool f = false;
        qint64 r = 0;
        if (recProbe(db, table, mid, f, r))
            good = mid;
        else
            bad = mid;
    }
    // found is false when the readable part after the gap holds no rows, which leaves nothing more
    // to copy.
    if (!recProbe(db, table, good, found, rowid) || !found)
        return false;
    resume = rowid;
    return true;
}

// The number of rows the table had, as its intact indexes still tell (-1 when none can).
qint64 recIndexedCount(QSqlDatabase db, const QString& table, const std::vector<RecSchemaItem>& schema)
{
    // Stays -1 when the table has no index or none can be counted; the largest count wins.
    qint64 best = -1;
    for (const RecSchemaItem& item : schema) {
        if (item.type != L("index") || item.table != table)
            continue;
        QSqlQuery q(db);
        // INDEXED BY counts through that one index instead of the table; an index that cannot be
        // read is skipped.
        if (q.exec(L("SELECT count(*) FROM ") + recQuote(table) + L(" INDEXED BY ") + recQuote(item.name)) && q.next())
            best = std::max(best, q.value(0).toLongLong());
    }
    return best;
}

// The DbError carries the statement; recover catches it and abandons the fresh file.
void recExec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::fromSqlError(q.lastError(), sql);
}

// Copies the readable rows of one table; returns how many were copied.
qint64 recCopyTable(QSqlDatabase from, QSqlDatabase to, const QString& table)
{
    QStringList columns;
    {
        QSqlQuery cols(from);
        // The table name sits inside a string literal here, so its single quotes are doubled. The
        // insert then binds values by column position.
        if (!cols.exec(L("SELECT name FROM pragma_table_info('") + QString(table).replace(L("'"), L("''")) + L("')")))
            throw DbError::fromSqlError(cols.lastError());
        while (cols.next())
            columns << cols.value(0).toString();
    }
    QStringList quoted;
    QStringList marks;
    for (const QString& c : columns) {
        quoted << recQuote(c);
        marks << L("?");
    }
    QSqlQuery ins(to);
    const QString insertSql = L("INSERT INTO ") + recQuote(table) + L(" (") + quoted.join(L(", ")) + L(") VALUES (") +
                              marks.join(L(", ")) + L(")");
    if (!ins.prepare(insertSql))
        throw DbError::fromSqlError(ins.lastError(), insertSql);

    qint64 copied = 0;
    // Starts at the lowest possible rowid, so negative rowids are copied too.
    qint64 from_ = std::numeric_limits<qint64>::min();
    for (;;) {
        QSqlQuery sel(from);
        sel.setForwardOnly(true);
        // Each pass scans anew from from_ in rowid order and copies until the end or the first
        // failure.
        bool failed = !sel.prepare(L("SELECT rowid, ") + quoted.join(L(", ")) + L(" FROM ") + recQuote(table) +
                                   L(" NOT INDEXED WHERE rowid >= :f ORDER BY rowid"));
        qint64 last = 0;
        bool any = false;
        if (!failed) {
            sel.bindValue(L(":f"), from_);
            failed = !sel.exec();
        }
        while (!failed && sel.next()) {
            last = sel.value(0).toLongLong();
            any = true;
            for (int i = 0; i < columns.size(); ++i)
                ins.bindValue(i, sel.value(i + 1));
            if (!ins.exec())
                throw DbError::fromSqlError(ins.lastError(), insertSql);
            ++copied;
        }
        // A pass that ends without an error has reached the table's end.
        if (!failed && !sel.lastError().isValid())
            return copied; // the end of the table
        // Nothing can follow the largest rowid, and last + 1 would overflow.
        if (any && last == std::numeric_limits<qint64>::max())
            return copied;
        // Example: rows up to 50 are copied and then a read fails, so the gap starts at 51. A pass
        // that copied nothing puts the gap at from_.
        const qint64 gapStart = any ? last + 1 : from_;
        qint64 resume = 0;
        // Nothing readable after the gap: the rows copied so far are all there are.
        if (gapStart == std::numeric_limits<qint64>::max() || !recResumePoint(from, table, gapStart, resume))
            return copied;
        from_ = resume;
    }
}

} // namespace

// Gives one line for each table with a non-zero loss, then the totals. Any unknown loss turns the
// total into a floor: losses of 3 and unknown read "3 or more".
QString DatabaseRecovery::Result::summary() const
{
    QStringList lines;
    qint64 saved = 0;
    qint64 lost = 0;
    bool unknown = false;
    for (const TableCount& t : tables) {
        saved += t.saved;
        if (t.lost < 0)
            unknown = true;
        else
            lost += t.lost;
        if (t.lost != 0)
            lines << L("%1: %2 rows saved, %3 lost")
                         .arg(t.table.toUpper() + L(".DAT"))
                         .arg(t.saved)
                         .arg(t.lost < 0 ? L("an unknown number") : QString::number(t.lost));
    }
    lines << L("All tables: %1 rows saved, %2 rows lost.").arg(saved).arg(unknown ? QString::number(lost) + L(" or more")
                                                                                    : QString::number(lost));
    if (!damagedCopy.isEmpty())
        lines << L("The damaged file was kept as ") + QDir::toNativeSeparators(damagedCopy) + L(".");
    return lines.join(QLatin1Char('\n'));
}

// An empty list means no problem found; on a sound file the engine returns the single row "ok".
QStringList DatabaseRecovery::quickCheck(QSqlDatabase db)
{
    // A server database checks its own storage.
    if (DataStore::dialectFor(db).isServer())
        return {};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList problems;
    // Another workstation writing the file (four first starts at once, say) makes the check
    // wait like every other statement, not fail at the engine's first short attempt.
    BusyWait wait;
    // Retries for as long as wait.retry accepts the error.
    while (!q.exec(L("PRAGMA quick_check"))) {
        const QSqlError error = q.lastError();
        if (wait.retry(error))
            continue;
        const DbError e = DbError::fromSqlError(error, L("PRAGMA quick_check"));
        // A file that stays busy is thrown rather than reported, so a locked file is never
        // reported as damaged; any other failure becomes the one problem line.
        if (e.reason() == DbError::Reason::Busy)
            throw e;
        return {e.message()};
    }
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != L("ok"))
            problems << line;
    }
    if (q.lastError().isValid())
        problems << q.lastError().text();
    return problems;
}

// Only tables are checked, each by a full scan of its storage; indexes are not read here.
QStringList DatabaseRecovery::damagedTables(QSqlDatabase db)
{
    QStringList damaged;
    for (const RecSchemaItem& item : recReadSchema(db)) {
        if (item.type == L("table") && !recFullPass(db, item.name))
            damaged << item.name;
    }
    return damaged;
}

// The name is the database's stem, then `what`, then a timestamp to the second. A name already
// taken gets "-2", "-3" and so on.
QString DatabaseRecovery::datedName(DataStore& store, const QString& what)
{
    const QString stem = QFileInfo(DataStore::fileName()).completeBaseName();
    const QString base = stem + QLatin1Char('-') + what + QLatin1Char('-') + Clock::now().toString(L("yyyyMMdd-hhmmss"));
    QString name = store.filePath(base + L(".db"));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = store.filePath(base + L("-%1.db").arg(n));
    return name;
}

// Empty when the copy fails; the copy gets the same restricted permissions as the database file.
QString DatabaseRecovery::copyAside(DataStore& store, const QString& what)
{
    const QString target = datedName(store, what);
    if (!QFile::copy(store.databasePath(), target))
        return {};
    RestrictDataFile(target);
    return target;
}

DatabaseRecovery::Result DatabaseRecovery::recover(DataStore& store)
{
    Result result;
    // Any file already at this path is removed first, so the tables are created in an empty
    // database.
    const QString freshPath = store.filePath(DataStore::fileName() + L(".recovering"));
    QFile::remove(freshPath);
    const QString connection = L("zephra-recovery");
    try {
        QSqlDatabase from = store.db();
        const std::vector<RecSchemaItem> schema = recReadSchema(from);
        {
            // A separate named connection, so the store's own connection stays open for reading.
            QSqlDatabase to = QSqlDatabase::addDatabase(L("QSQLITE"), connection);
            to.setDatabaseName(freshPath);
            if (!to.open())
                throw DbError::fromSqlError(to.lastError());
            // Restricted like a new database of the store.
            RestrictDataFile(freshPath);
            // Nothing is written to the fresh file until COMMIT; every recExec failure throws into
            // the catch below.
            recExec(to, L("BEGIN"));
            for (const RecSchemaItem& item : schema) {
                if (item.type == L("table"))
                    recExec(to, item.sql);
            }
            for (const RecSchemaItem& item : schema) {
                if (item.type != L("table"))
                    continue;
                TableCount count;
                count.table = item.name;
                count.saved = recCopyTable(from, to, item.name);
                // A full scan that now succeeds means nothing was lost. Otherwise, an index count
                // at least as large as the saved rows gives the loss: 1000 indexed and 940 saved
                // means 60 lost. No usable count, or a count below the saved rows, gives -1
                // (unknown).
                const qint64 had = recIndexedCount(from, item.name, schema);
                const bool whole = recFullPass(from, item.name);
                count.lost = whole ? 0 : (had >= count.saved ? had - count.saved : -1);
                result.tables << count;
            }
            // The engine's own counters of auto-numbered tables go on where they were.
            QSqlQuery seq(from);
            // This query fails, and the step is skipped, when the source has no auto-numbered
            // table. The update only raises a counter to the source's value, and only tables that
            // received rows have a counter row in the fresh file.
            if (seq.exec(L("SELECT name, seq FROM sqlite_sequence"))) {
                QSqlQuery put(to);
                put.prepare(L("UPDATE sqlite_sequence SET seq = :s WHERE name = :n AND seq < :s2"));
                while (seq.next()) {
                    put.bindValue(L(":s"), seq.value(1));
                    put.bindValue(L(":s2"), seq.value(1));
                    put.bindValue(L(":n"), seq.value(0));
                    put.exec();
                }
            }
            // Indexes, triggers and views are created only after all rows are in.
            for (const RecSchemaItem& item : schema) {
                if (item.type != L("table"))
                    recExec(to, item.sql);
            }
            recExec(to, L("COMMIT"));
            to.close();
        }
        // Runs after `to` has gone out of scope, since the handle must be released before its
        // connection is removed.
        QSqlDatabase::removeDatabase(connection);
    } catch (const DbError& e) {
        // On failure the fresh file is deleted and no counts are returned; the store is not
        // touched.
        if (QSqlDatabase::contains(connection)) {
            QSqlDatabase::database(connection, false).close();
            QSqlDatabase::removeDatabase(connection);
        }
        QFile::remove(freshPath);
        result.error = e.message();
        result.tables.clear();
        return result;
    }

    // The store's connection is closed before its file is renamed.
    store.close();
    const QString damaged = datedName(store, L("damaged"));
    // The fresh file is discarded, and the store reopens on the unchanged damaged file.
    if (!QFile::rename(store.databasePath(), damaged)) {
        QFile::remove(freshPath);
        result.error = L("The damaged file could not be renamed.");
        result.tables.clear();
        store.open();
        return result;
    }
    // A journal belongs to the damaged file, not to the fresh one.
    const QString journal = store.databasePath() + L("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, damaged + L("-journal"));
    QFile::rename(freshPath, store.databasePath());
    result.damagedCopy = damaged;
    // store.open() throws when the file now in place cannot be opened, and ok is then never set.
    store.open();
    result.ok = true;
    return result;
}

} // namespace zephra
