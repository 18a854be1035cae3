#pragma once
#include "core/datastore/Dialect.h"

namespace zephra {

// PostgreSQL through Qt's QPSQL driver. Text columns use the "C" collation, so names sort
// and compare exactly as in the SQLite register (by code point), whatever locale the server
// database was made with; text columns carry no length limit, as SQLite enforces none.
//
// The selection flags (company.selected, contact.selected and contact.processed) are rewritten
// for most rows of the register by one search. This engine writes a new version of every row
// it changes, and a new entry in every index of the table unless no indexed column changed and
// the row's page has room for the new version. So here the flags are not indexed and the two
// tables leave half of each page free: a search then rewrites rows in their own pages, without
// touching the tables' other indexes (about ten times faster on the contact table).
class PostgresDialect : public Dialect {
public:
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QString columnType(const FieldDef& field, const TableDef& table) const override;
    bool buildsIndex(const TableDef& table, const IndexDef& index) const override;
    QStringList tableStorageSql(const TableDef& table) const override;
    QString beginWriteSql() const override { return QStringLiteral("BEGIN"); }
    bool tableExists(QSqlDatabase db, const QString& table) const override;
    QStringList columns(QSqlDatabase db, const QString& table) const override;
    QStringList indexes(QSqlDatabase db, const QString& table) const override;
    QStringList allTables(QSqlDatabase db) const override;
    void setAutoIncFloor(QSqlDatabase db, const TableDef& table, int lastValue) const override;
    QStringList integrityProblems(QSqlDatabase db) const override;
    void rebuildIndexes(QSqlDatabase db, const QString& table) const override;
    void configureConnection(QSqlDatabase db) const override;
    // lower() under the database's own collation: the "C" collation of the text columns
    // folds ASCII letters only.
    QString foldCase(const QString& expression) const override;
    // TextKeys as expressions: ASCII text through the engine's own ASCII functions, other text
    // through translate() with TextKeys' character tables.
    QString digitsSql(const QString& expression) const override;
    QString trimSql(const QString& expression) const override;
    QString lowerSql(const QString& expression) const override;
    QString containsFoldedSql(const QString& foldedHaystack, const QString& needle) const override;
    QString positionSql(const QString& needle, const QString& haystack) const override
    {
        return QStringLiteral("strpos(") + haystack + QStringLiteral(", ") + needle + QLatin1Char(')');
    }
    bool isServer() const override { return true; }
    QString nullsLow(bool descending) const override
    {
        return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
    }
    QString openProbeSql() const override { return QStringLiteral("SELECT 1"); }
    QString writeLockSql() const override;
    // An anti-join: NOT IN over a subquery is hashed only while it fits the session's working
    // memory, and otherwise reads the subquery again for every row.
    QString scratchIndexSql(const QString& table, const QString& column) const override
    {
        return QStringLiteral("CREATE INDEX ON ") + table + QStringLiteral(" (") + quote(column) + QLatin1Char(')');
    }
    QString emptyScratchSql(const QString& table) const override { return QStringLiteral("TRUNCATE ") + table; }
    QString notInSql(const QString& expression, const QString& table, const QString& column) const override
    {
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM ") + table + QStringLiteral(" nx WHERE nx.") + column +
               QStringLiteral(" = ") + expression + QLatin1Char(')');
    }
    QString statisticsSql(const QMap<QString, QStringList>& columnsOfTable) const override;
    // A quick commit on the server may be lost when the server itself stops, never half done.
    QStringList quickCommitSql() const override { return {QStringLiteral("SET synchronous_commit TO off")}; }
    QStringList durableCommitSql() const override { return {QStringLiteral("SET synchronous_commit TO on")}; }
    QString startupLockSql() const override;
    QString startupUnlockSql() const override;
};

} // namespace zephra
