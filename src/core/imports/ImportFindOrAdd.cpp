/*
 * Holds the find-or-add steps the imports share. record() runs a lookup the caller has bound and,
 * when it finds nothing, inserts through a caller-bound adder under the table's next record
 * number. selfNumbered() does the same for tables that number their own rows, reading the number
 * back by name after the insert.
 */
#include "core/imports/ImportFindOrAdd.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {

int ImportFindOrAdd::record(DataStore& store, SqlQuery& find, const QString& table, SqlQuery& add, bool* added)
{
    const QVariant found = find.scalar();
    // Finishing the finder releases its result, so the caller can bind and run it again for the
    // next row.
    find.raw().finish();
    if (added)
        *added = found.isNull();
    if (!found.isNull())
        return found.toInt();
    const int rec = NextRecordNumber(store, table);
    add.bind(QStringLiteral(":rec"), rec).bind(QStringLiteral(":bFalse"), QVariant(false)).exec();
    return rec;
}

int ImportFindOrAdd::selfNumbered(DataStore& store, const QString& table, const QString& name)
{
    // The table name comes from the program, never from the user.
    const QString findSql = QStringLiteral("SELECT min(record) FROM ") + table + QStringLiteral(" WHERE name = :n");
    SqlQuery find(store.db(), findSql);
    find.bind(QStringLiteral(":n"), name);
    QVariant found = find.scalar();
    // The new row's number is given by the table, so it is only known by looking the name up again
    // after the insert.
    if (found.isNull()) {
        SqlQuery(store.db(), QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (name) VALUES (:n)"))
            .bind(QStringLiteral(":n"), name)
            .exec();
        SqlQuery again(store.db(), findSql);
        again.bind(QStringLiteral(":n"), name);
        found = again.scalar();
    }
    return found.toInt();
}

} // namespace zephra
