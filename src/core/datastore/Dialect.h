#pragma once
#include "core/datastore/Schema.h"
#include <QMap>
#include <QSqlDatabase>
#include <QStringList>

struct sqlite3;

namespace zephra {

// Every piece of engine-specific SQL lives behind this interface, so the rest of the
// program writes portable SQL once.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual QString driverName() const = 0;
    // A quoted identifier (table or column name).
    virtual QString quote(const QString& identifier) const;
    virtual QString columnType(const FieldDef& field, const TableDef& table) const = 0;
    virtual QString literal(const QVariant& value, FieldType type) const;
    virtual QString createTableSql(const TableDef& table) const;
    virtual QString indexName(const TableDef& table, const IndexDef& index) const;
    virtual QString createIndexSql(const TableDef& table, const IndexDef& index) const;
    // Whether the index is built on this engine (TableDef::indexBuilt, and whatever the engine
    // itself rules out).
    virtual bool buildsIndex(const TableDef& table, const IndexDef& index) const { return table.indexBuilt(index); }
    // Storage settings of a table, run after creating it and by the upgrade of an existing one.
    // None by default.
    virtual QStringList tableStorageSql(const TableDef&) const { return {}; }
    virtual QString addColumnSql(const TableDef& table, const FieldDef& field) const;
    virtual QString beginWriteSql() const = 0;
    virtual bool tableExists(QSqlDatabase db, const QString& table) const = 0;
    virtual QStringList columns(QSqlDatabase db, const QString& table) const = 0;
    virtual QStringList indexes(QSqlDatabase db, const QString& table) const = 0;
    virtual QStringList allTables(QSqlDatabase db) const = 0;
    // Makes the next engine-assigned number of an auto-increment table at least lastValue + 1.
    virtual void setAutoIncFloor(QSqlDatabase db, const TableDef& table, int lastValue) const = 0;
    // Checks the storage of the whole database; returns problems found (empty when sound).
    virtual QStringList integrityProblems(QSqlDatabase db) const = 0;
    // Rebuilds every index of a table.
    virtual void rebuildIndexes(QSqlDatabase db, const QString& table) const = 0;
    virtual void configureConnection(QSqlDatabase db) const = 0;
    // Run once a connection is open, before its first statement. Throws DbError.
    virtual void connectionOpened(QSqlDatabase) const {}
    // Makes the connection's running statements give up (with an error) once stop(state) is
    // true, checked every few thousand steps of the engine; null stop removes the check. An
    // engine without such a check runs its statements to the end.
    virtual void stopStatementsWhen(QSqlDatabase, int (*)(void*), void*) const {}
    // A text expression with its letter case folded as CaseFold::fold() does, for comparing
    // with a folded search text: the engines' own lower() of the text columns folds ASCII only.
    virtual QString foldCase(const QString& expression) const = 0;
    // The readings of TextKeys in SQL, of a text expression that is never NULL (it may stand
    // more than once in the SQL given back, so pass a column): digits(), trimmed(), lower().
    virtual QString digitsSql(const QString& expression) const = 0;
    virtual QString trimSql(const QString& expression) const = 0;
    virtual QString lowerSql(const QString& expression) const = 0;
    // A condition true when TextKeys::containsFolded(haystack, needle): `foldedHaystack` is
    // already folded (TextKeys::fold), `needle` is an expression as above.
    virtual QString containsFoldedSql(const QString& foldedHaystack, const QString& needle) const = 0;
    // Where `needle` first starts in `haystack`, counted in characters from 1; 0 when nowhere.
    virtual QString positionSql(const QString& needle, const QString& haystack) const = 0;
    // After a table in FROM: makes the engine read the table through the named index, where
    // its planner would otherwise choose a narrower one that lacks the columns the statement
    // needs. Empty where the engine has no such hint.
    virtual QString indexHint(const QString&) const { return {}; }
    // The create statement for a connection-private scratch table.
    virtual QString createTempTableSql(const QString& name, const QString& columns) const;
    // An index on a column of a scratch table (its name as quoted for statements) that later
    // statements look its rows up by, so
    // that a plan made on a misjudged number of rows still finds them quickly. Empty where the
    // engine builds such an index itself when a statement needs one (SQLite's automatic index).
    virtual QString scratchIndexSql(const QString&, const QString&) const { return {}; }
    // Empties a scratch table (a table name as quoted for statements). On a server a DELETE
    // leaves every row dead in the table, which nothing vacuums: each new filling would be
    // read past them.
    virtual QString emptyScratchSql(const QString& table) const { return QStringLiteral("DELETE FROM ") + table; }
    // Statements a bulk job (an import of many rows) runs on its connection before and after
    // its work: a larger page cache keeps the indexes it maintains in memory. Bounded, so the
    // memory used does not grow with the rows. None by default.
    virtual QStringList beginBulkSql() const { return {}; }
    virtual QStringList endBulkSql() const { return {}; }
    // Brings the planner's statistics of the tables up to date (of the columns given for a table,
    // of all its columns when none are), skipping a table another connection is analysing at
    // the moment. Empty where the engine keeps no statistics apart from the data it plans on.
    virtual QString statisticsSql(const QMap<QString, QStringList>&) const { return {}; }
    // A condition true when `expression` is not among the values of `column` of `table` (whose
    // values are never NULL), in the form the engine runs fastest over many rows.
    virtual QString notInSql(const QString& expression, const QString& table, const QString& column) const
    {
        return expression + QStringLiteral(" NOT IN (SELECT ") + column + QStringLiteral(" FROM ") + table +
               QLatin1Char(')');
    }
    // For a connection that commits one tiny transaction after another (the sending's
    // "sent" marks): quick, a commit returns once the engine has handed it to the operating
    // system, so it survives the program being killed but may be lost (on SQLite, worse) in a
    // power cut; durable, it waits for the disk again, which also settles every quick commit
    // before it. The user makes a durable commit at least every quarter of a second, and
    // goes back to durable before closing the connection.
    virtual QStringList quickCommitSql() const { return {}; }
    virtual QStringList durableCommitSql() const { return {}; }
    // An ORDER BY term that sorts NULL below every value, as SQLite always does: first when
    // ascending, last when descending.
    QString orderTerm(const QString& expression, bool descending = false) const
    {
        return expression + (descending ? QStringLiteral(" DESC") : QString()) + nullsLow(descending);
    }
    virtual QString nullsLow(bool) const { return {}; }
    // True for a database server that several workstations reach over the network.
    virtual bool isServer() const { return false; }
    // A cheap statement that fails at once when the connection does not reach a database.
    virtual QString openProbeSql() const = 0;
    // Run right after the BEGIN of an outermost write transaction: takes the register-wide write
    // lock where BEGIN itself takes none, so that one workstation writes at a time, as on the
    // file. It waits no longer than one attempt of BusyWait and fails as busy; the transaction is
    // then begun again. Empty where BEGIN takes the lock (SQLite's BEGIN IMMEDIATE).
    virtual QString writeLockSql() const { return {}; }
    // Taken around the start-up creation, seeding and upgrade, so that two workstations
    // starting together do not both create the same tables. Empty where not needed.
    virtual QString startupLockSql() const { return {}; }
    virtual QString startupUnlockSql() const { return {}; }

    // The SQLite engine's own handle of a connection; null for a connection of another engine.
    static sqlite3* sqliteHandle(const QSqlDatabase& db);

protected:
    // The first column of each row of `sql`, with ":t" bound to `table` when one is given.
    static QStringList namesOf(QSqlDatabase db, const QString& sql, const QString& table = {});
    // The column types both engines spell alike; empty for the others.
    static QString commonColumnType(FieldType type);
};

class SqliteDialect : public Dialect {
public:
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    QString columnType(const FieldDef& field, const TableDef& table) const override;
    QString beginWriteSql() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    bool tableExists(QSqlDatabase db, const QString& table) const override;
    QStringList columns(QSqlDatabase db, const QString& table) const override;
    QStringList indexes(QSqlDatabase db, const QString& table) const override;
    QStringList allTables(QSqlDatabase db) const override;
    void setAutoIncFloor(QSqlDatabase db, const TableDef& table, int lastValue) const override;
    QStringList integrityProblems(QSqlDatabase db) const override;
    void rebuildIndexes(QSqlDatabase db, const QString& table) const override;
    void configureConnection(QSqlDatabase db) const override;
    // Registers the connection's case-folding function.
    void connectionOpened(QSqlDatabase db) const override;
    void stopStatementsWhen(QSqlDatabase db, int (*stop)(void*), void* state) const override;
    QString foldCase(const QString& expression) const override;
    // TextKeys' own functions, registered on every connection.
    QString digitsSql(const QString& expression) const override
    {
        return QStringLiteral("zdigits(") + expression + QLatin1Char(')');
    }
    QString trimSql(const QString& expression) const override
    {
        return QStringLiteral("ztrim(") + expression + QLatin1Char(')');
    }
    QString lowerSql(const QString& expression) const override
    {
        return QStringLiteral("zlower(") + expression + QLatin1Char(')');
    }
    QString containsFoldedSql(const QString& foldedHaystack, const QString& needle) const override
    {
        return QStringLiteral("zcontains(") + foldedHaystack + QStringLiteral(", ") + needle + QStringLiteral(") = 1");
    }
    QString positionSql(const QString& needle, const QString& haystack) const override
    {
        return QStringLiteral("instr(") + haystack + QStringLiteral(", ") + needle + QLatin1Char(')');
    }
    QString indexHint(const QString& index) const override { return QStringLiteral(" INDEXED BY ") + quote(index); }
    // The connection's TEMP tables (an import's staging rows) get as large a page cache as the
    // main file, so that passes over them are not read back from the temporary file each time.
    QStringList beginBulkSql() const override
    {
        return {QStringLiteral("PRAGMA main.cache_size = -65536"), QStringLiteral("PRAGMA temp.cache_size = -65536")};
    }
    QStringList endBulkSql() const override
    {
        return {QStringLiteral("PRAGMA main.cache_size = -2000"), QStringLiteral("PRAGMA temp.cache_size = -2000")};
    }
    // Quick commits also keep the rollback journal file between transactions (its header
    // zeroed, so no other connection takes it for one to roll back); durable deletes it again.
    QStringList quickCommitSql() const override
    {
        return {QStringLiteral("PRAGMA journal_mode = PERSIST"), QStringLiteral("PRAGMA synchronous = OFF")};
    }
    QStringList durableCommitSql() const override
    {
        return {QStringLiteral("PRAGMA journal_mode = DELETE"), QStringLiteral("PRAGMA synchronous = FULL")};
    }
    QString openProbeSql() const override { return QStringLiteral("SELECT count(*) FROM sqlite_master"); }
};

} // namespace zephra
