#include "core/datastore/TableCreator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {

void CreateTableFromDefinition(DataStore& store, const TableDef& table)
{
    QSqlDatabase db = store.db();
    const Dialect& d = store.dialect();
    SqlQuery(db, d.createTableSql(table)).exec();
    for (const QString& sql : d.tableStorageSql(table))
        SqlQuery(db, sql).exec();
    for (const IndexDef& idx : table.indexes) {
        if (d.buildsIndex(table, idx))
            SqlQuery(db, d.createIndexSql(table, idx)).exec();
    }
    d.setAutoIncFloor(db, table, table.lastAutoInc);
}

int CreateTables(DataStore& store)
{
    QSqlDatabase db = store.db();
    const Dialect& d = store.dialect();
    int made = 0;
    for (const TableDef* table : SchemaDefinition::createdTables()) {
        Transaction tx(db); // holds the write lock while testing existence and creating
        if (d.tableExists(db, table->name))
            continue;
        CreateTableFromDefinition(store, *table);
        tx.commit();
        ++made;
    }
    return made;
}

} // namespace zephra
