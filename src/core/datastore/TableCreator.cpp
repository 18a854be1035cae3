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

void CarryOverProcessedMarks(DataStore& store)
{
    QSqlDatabase db = store.db();
    const Dialect& d = store.dialect();
    if (!d.tableExists(db, QStringLiteral("contact")) ||
        !d.columns(db, QStringLiteral("contact")).contains(QStringLiteral("processed"), Qt::CaseInsensitive))
        return;
    // The old marks belong to the run that was under way: an unsent template whose run has
    // left a log (a run that failed, continued with "Skip Sent"). Templates never run and the
    // label format start without marks.
    const struct {
        const char* channel;
        const char* table;
        const char* prefix;
    } kinds[] = {{"email", "email", "email"}, {"sms", "sms", "sms"}};
    for (const auto& k : kinds) {
        const QString table = QLatin1String(k.table);
        const QString log = QLatin1String(k.prefix) + QStringLiteral("log");
        const QString date = QLatin1String(k.prefix) + QStringLiteral("date");
        if (!d.tableExists(db, table))
            continue;
        const QStringList columns = d.columns(db, table);
        if (!columns.contains(log, Qt::CaseInsensitive) || !columns.contains(date, Qt::CaseInsensitive))
            continue;
        SqlQuery(db, QStringLiteral("INSERT INTO sendmark (conrecno, channel, template, format) "
                                    "SELECT c.record, :ch, t.record, '' FROM contact c, ") +
                         table + QStringLiteral(" t WHERE c.processed = :b AND t.") + date +
                         QStringLiteral(" IS NULL AND t.") + log + QStringLiteral(" IS NOT NULL AND t.") + log +
                         QStringLiteral(" <> ''"))
            .bind(QStringLiteral(":ch"), QString::fromLatin1(k.channel))
            .bind(QStringLiteral(":b"), QVariant(true))
            .exec();
    }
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
        // An earlier release kept one "processed" mark for every channel: the register that
        // gets the mark table now carries those marks over in the same transaction.
        if (table->name == QLatin1String("sendmark"))
            CarryOverProcessedMarks(store);
        tx.commit();
        ++made;
    }
    return made;
}

} // namespace zephra
