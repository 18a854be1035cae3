/*
 * Builds the SQL text that differs between engines and answers schema questions. Dialect holds the
 * shared quoting, literals and statement shapes; SqliteDialect supplies SQLite's column types,
 * catalogue queries and connection hooks. createTableSql, createIndexSql and addColumnSql call the
 * virtual columnType, so one table definition yields engine-specific DDL. A SQLite connection
 * needs configureConnection before it opens and connectionOpened after, because the expression
 * foldCase builds calls a function that only that second step registers. Catalogue lookups all go
 * through namesOf, which returns the first column of each row.
 */
#include "core/datastore/Dialect.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/CaseFold.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TextKeys.h"
#include <QSqlDriver>
#include <sqlite3.h>

namespace zephra {

QString Dialect::quote(const QString& identifier) const
{
    QString inner = identifier;
    // Embedded quotes are doubled, so my"col becomes "my""col".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString Dialect::literal(const QVariant& value, FieldType type) const
{
    switch (type) {
    case FieldType::Boolean:
        // Boolean, integer and float values are written unquoted; every other field type falls to
        // the quoted-text branch.
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Integer:
    case FieldType::AutoInc:
        // An invalid or non-numeric value converts to 0.
        return QString::number(value.toLongLong());
    case FieldType::Float:
        // Fifteen significant digits keep most doubles exact when printed: 0.1 gives "0.1" and
        // 1e20 gives "1e+20".
        return QString::number(value.toDouble(), 'g', 15);
    default: {
        QString text = value.toString();
        // Single quotes are doubled, so O'Neil becomes 'O''Neil'.
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    }
}

QString Dialect::createTableSql(const TableDef& table) const
{
    QStringList cols;
    for (const auto& f : table.fields) {
        QString col = quote(f.name) + QLatin1Char(' ') + columnType(f, table);
        // A field without a valid default gets no DEFAULT clause, so the engine fills it with
        // NULL.
        if (f.def.isValid())
            col += QStringLiteral(" DEFAULT ") + literal(f.def, f.type);
        cols << col;
    }
    return QStringLiteral("CREATE TABLE ") + quote(table.name) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString Dialect::indexName(const TableDef& table, const IndexDef& index) const
{
    // Index names are global to a database here; the logical name stays the index's own.
    return table.name + QStringLiteral("__") + index.name;
}

QString Dialect::createIndexSql(const TableDef& table, const IndexDef& index) const
{
    QStringList cols;
    for (const auto& f : index.fields)
        cols << quote(f);
    // IF NOT EXISTS lets the same index be requested again without an error.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quote(indexName(table, index)) + QStringLiteral(" ON ") +
           quote(table.name) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString Dialect::addColumnSql(const TableDef& table, const FieldDef& field) const
{
    QString sql = QStringLiteral("ALTER TABLE ") + quote(table.name) + QStringLiteral(" ADD COLUMN ") + quote(field.name) +
                  QLatin1Char(' ') + columnType(field, table);
    // When the field defines an upgrade default, that value fills the rows already in the table
    // and becomes the column's default from then on; otherwise the ordinary default is used.
    const QVariant def = field.hasUpgradeDef ? field.upgradeDef : field.def;
    if (def.isValid())
        sql += QStringLiteral(" DEFAULT ") + literal(def, field.type);
    return sql;
}

QString Dialect::createTempTableSql(const QString& name, const QString& columns) const
{
    return QStringLiteral("CREATE TEMP TABLE ") + quote(name) + QStringLiteral(" (") + columns + QLatin1Char(')');
}

sqlite3* Dialect::sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Only the SQLite driver's handle has this type name; any other driver, or a connection
    // without a driver, yields nullptr.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

QStringList Dialect::namesOf(QSqlDatabase db, const QString& sql, const QString& table)
{
    SqlQuery q(db, sql);
    // A null table name means the statement has no :t to bind; an empty but non-null name is still
    // bound.
    if (!table.isNull())
        q.bind(QStringLiteral(":t"), table);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString Dialect::commonColumnType(FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case FieldType::Float:
        return QStringLiteral("DOUBLE PRECISION");
    case FieldType::Date:
        return QStringLiteral("DATE");
    case FieldType::DateTime:
        return QStringLiteral("TIMESTAMP");
    default:
        // Types without a common spelling return empty, and each engine's columnType chooses its
        // own type for them.
        return {};
    }
}

// ---- SQLite --------------------------------------------------------------------------

QString SqliteDialect::columnType(const FieldDef& field, const TableDef& table) const
{
    switch (field.type) {
    case FieldType::String:
        // SQLite does not enforce the declared length; the width only records the field's size.
        return QStringLiteral("VARCHAR(%1)").arg(field.width);
    case FieldType::Integer:
        if (field.name == QLatin1String("record") && table.primaryOnRecord)
            return QStringLiteral("INTEGER PRIMARY KEY");
        return QStringLiteral("INTEGER");
    case FieldType::AutoInc:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    default:
        break;
    }
    const QString common = commonColumnType(field.type);
    return common.isEmpty() ? QStringLiteral("TEXT") : common;
}

bool SqliteDialect::tableExists(QSqlDatabase db, const QString& table) const
{
    return !namesOf(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = :t"), table)
                .isEmpty();
}

QStringList SqliteDialect::columns(QSqlDatabase db, const QString& table) const
{
    return namesOf(db, QStringLiteral("SELECT name FROM pragma_table_info(:t)"), table);
}

QStringList SqliteDialect::indexes(QSqlDatabase db, const QString& table) const
{
    return namesOf(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = :t"), table);
}

QStringList SqliteDialect::allTables(QSqlDatabase db) const
{
    return namesOf(db,
                   QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
}

void SqliteDialect::setAutoIncFloor(QSqlDatabase db, const TableDef& table, int lastValue) const
{
    // Tables without an autoincrement record and values of zero or less leave the sequence alone.
    if (!table.autoIncRecord() || lastValue <= 0)
        return;
    // The value is bound under two names so each placeholder appears once. The seq < :v2 test only
    // raises the floor: seq 10 with value 25 becomes 25, seq 30 stays 30.
    SqlQuery upd(db, QStringLiteral("UPDATE sqlite_sequence SET seq = :v WHERE name = :t AND seq < :v2"));
    upd.bind(QStringLiteral(":v"), lastValue);
    upd.bind(QStringLiteral(":v2"), lastValue);
    upd.bind(QStringLiteral(":t"), table.name);
    upd.exec();
    SqlQuery has(db, QStringLiteral("SELECT 1 FROM sqlite_sequence WHERE name = :t"));
    has.bind(QStringLiteral(":t"), table.name);
    has.exec();
    // SQLite adds a table's sequence row only on its first insert, so a table that has never held
    // a row needs the row inserted here.
    if (!has.next()) {
        SqlQuery ins(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (:t, :v)"));
        ins.bind(QStringLiteral(":t"), table.name);
        ins.bind(QStringLiteral(":v"), lastValue);
        ins.exec();
    }
}

QStringList SqliteDialect::integrityProblems(QSqlDatabase db) const
{
    SqlQuery q(db, QStringLiteral("PRAGMA quick_check"));
    q.exec();
    QStringList out;
    while (q.next()) {
        const QString line = q.value(0).toString();
        // A sound file reports the single line "ok", which leaves the list empty.
        if (line != QLatin1String("ok"))
            out << line;
    }
    return out;
}

void SqliteDialect::rebuildIndexes(QSqlDatabase db, const QString& table) const
{
    SqlQuery q(db, QStringLiteral("REINDEX ") + quote(table));
    q.exec();
}

void SqliteDialect::configureConnection(QSqlDatabase db) const
{
    // Several workstations share one file. The engine waits only briefly for a competing
    // writer; the longer wait, which the user can cancel, is BusyWait's (every SqlQuery).
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyWait::attemptMs()));
}

void SqliteDialect::connectionOpened(QSqlDatabase db) const
{
    // A failed registration throws, so a connection lacking these functions is never used;
    // statements that call them would fail.
    if (!CaseFold::registerSqliteFunction(db))
        throw DbError(QStringLiteral("The case-folding function could not be registered on the database connection"));
    if (!TextKeys::registerSqliteFunctions(db))
        throw DbError(QStringLiteral("The text functions could not be registered on the database connection"));
}

void SqliteDialect::stopStatementsWhen(QSqlDatabase db, int (*stop)(void*), void* state) const
{
    if (sqlite3* engine = sqliteHandle(db))
        sqlite3_progress_handler(engine, stop ? 4000 : 0, stop, state);
}

QString SqliteDialect::foldCase(const QString& expression) const
{
    // The expression calls the function registered in connectionOpened, so it works only on
    // connections that went through it.
    return CaseFold::sqliteFunctionName() + QLatin1Char('(') + expression + QLatin1Char(')');
}

} // namespace zephra
