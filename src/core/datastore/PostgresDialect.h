#pragma once
#include "core/datastore/Dialect.h"

namespace zephra {

// PostgreSQL through Qt's QPSQL driver. Text columns use the "C" collation, so names sort
// and compare exactly as in the SQLite register (by code point), whatever locale the server
// database was made with; text columns carry no length limit, as SQLite enforces none.
class PostgresDialect : public Dialect {
public:
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QString columnType(const FieldDef& field, const TableDef& table) const override;
    QString beginWriteSql() const override { return QStringLiteral("BEGIN"); }
    bool tableExists(QSqlDatabase db, const QString& table) const override;
    QStringList columns(QSqlDatabase db, const QString& table) const override;
    QStringList indexes(QSqlDatabase db, const QString& table) const override;
    QStringList allTables(QSqlDatabase db) const override;
    void setAutoIncFloor(QSqlDatabase db, const TableDef& table, int lastValue) const override;
    QStringList integrityProblems(QSqlDatabase db) const override;
    void rebuildIndexes(QSqlDatabase db, const QString& table) const override;
    void configureConnection(QSqlDatabase db) const override;
    bool isServer() const override { return true; }
    QString nullsLow(bool descending) const override
    {
        return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
    }
    QString openProbeSql() const override { return QStringLiteral("SELECT 1"); }
    QString writeLockSql() const override;
    QString startupLockSql() const override;
    QString startupUnlockSql() const override;
};

} // namespace zephra
