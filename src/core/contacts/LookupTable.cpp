/*
 * Reads and adds entries of name lists, schema tables with a name field whose rows are a record
 * number and a name. Each function first turns its table argument into a quoted table name through
 * lookupTableName, which throws DbError for a table outside the schema or one without a name
 * field; names and records are bound values. entries reads a whole list in (name, record) order,
 * page reads a slice from a starting name, and add writes one row in a transaction, numbering it
 * itself when the table does not.
 */
#include "core/contacts/LookupTable.h"
#include "core/contacts/FieldRules.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {
namespace {

// Only tables of the schema reach SQL text; everything else is a bound value.
QString lookupTableName(const QString& table)
{
    // The quoted name is the schema's own spelling, def->name, not the argument.
    const TableDef* def = SchemaDefinition::table(table);
    if (!def || !def->hasField(QStringLiteral("name")))
        throw DbError(QStringLiteral("No name list for table \"%1\"").arg(table));
    return DataStore::current().dialect().quote(def->name);
}

} // namespace

QList<LookupTable::Entry> LookupTable::entries(const QString& table)
{
    SqlQuery q(QStringLiteral("SELECT record, name FROM ") + lookupTableName(table) +
               QStringLiteral(" ORDER BY name, record"));
    q.exec();
    QList<Entry> list;
    while (q.next())
        list.append({q.value(0).toInt(), q.value(1).toString()});
    return list;
}

bool LookupTable::isLarge(const QString& table)
{
    // Only the company table counts as large; the test is on the argument text.
    return table == QLatin1String("company");
}

// Rows whose name equals `from` are included; from "" gives the first `limit` named rows.
QList<LookupTable::Entry> LookupTable::page(const QString& table, const QString& from, int limit)
{
    SqlQuery q(QStringLiteral("SELECT record, name FROM ") + lookupTableName(table) +
               QStringLiteral(" WHERE name >= :f ORDER BY name, record LIMIT :l"));
    q.bind(QStringLiteral(":f"), from.isNull() ? QStringLiteral("") : from); // NULL would match nothing
    q.bind(QStringLiteral(":l"), limit);
    q.exec();
    QList<Entry> list;
    while (q.next())
        list.append({q.value(0).toInt(), q.value(1).toString()});
    return list;
}

int LookupTable::find(const QString& table, const QString& name)
{
    SqlQuery q(QStringLiteral("SELECT record FROM ") + lookupTableName(table) +
               QStringLiteral(" WHERE name = :n ORDER BY record LIMIT 1"));
    q.bind(QStringLiteral(":n"), name);
    const QVariant v = q.scalar();
    return v.isValid() ? v.toInt() : 0;
}

QString LookupTable::nameOf(const QString& table, int record)
{
    SqlQuery q(QStringLiteral("SELECT name FROM ") + lookupTableName(table) + QStringLiteral(" WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record);
    // An empty text when no row has that record.
    return q.scalar().toString();
}

int LookupTable::add(const QString& table, const QString& name)
{
    // Called for its check alone: it throws for an unknown table, so def is not null below.
    lookupTableName(table);
    const TableDef* def = SchemaDefinition::table(table);
    Transaction tx;
    // The name goes through FieldRules::fit for the table's name field before it is stored.
    QVariantMap row{{QStringLiteral("name"), FieldRules::fit(table, QStringLiteral("name"), name)}};
    // Tables that do not number their own records get the next number here; 0 is returned, without
    // commit, when none is given.
    if (!def->autoIncRecord()) {
        const int record = NextRecordNumber(table);
        if (record <= 0)
            return 0;
        row.insert(QStringLiteral("record"), record);
    }
    const int record = PostRecord(table, row);
    tx.commit();
    return record;
}

} // namespace zephra
