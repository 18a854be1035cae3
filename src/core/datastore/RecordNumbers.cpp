#include "core/datastore/RecordNumbers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {
namespace {

// The highest record of a known table; 0 for an empty, unknown or missing table.
int highestRecord(DataStore& store, const QString& table)
{
    const TableDef* def = SchemaDefinition::table(table);
    if (!def || !def->hasRecord() || !store.dialect().tableExists(store.db(), table))
        return 0;
    SqlQuery q(store.db(), QStringLiteral("SELECT max(record) FROM ") + store.dialect().quote(table));
    return q.scalar().toInt();
}

} // namespace

int NextRecordNumber(DataStore& store, const QString& tableName)
{
    return ReserveRecordNumbers(store, tableName, 1);
}

int ReserveRecordNumbers(DataStore& store, const QString& tableName, int count)
{
    if (count <= 0)
        return 0;
    QSqlDatabase db = store.db();
    // The write transaction holds the register's write lock (on a server too), so workstations
    // taking numbers at the same moment take them one after the other.
    Transaction tx(db);
    SqlQuery find(db, QStringLiteral("SELECT lastno FROM nextnum WHERE tablename = :t ORDER BY record LIMIT 1"));
    find.bind(QStringLiteral(":t"), tableName);
    find.exec();
    int next = 0;
    if (find.next()) {
        next = find.value(0).toInt() + 1;
        SqlQuery upd(db, QStringLiteral("UPDATE nextnum SET lastno = :n WHERE record = "
                                        "(SELECT record FROM nextnum WHERE tablename = :t ORDER BY record LIMIT 1)"));
        upd.bind(QStringLiteral(":n"), next + count - 1);
        upd.bind(QStringLiteral(":t"), tableName);
        upd.exec();
    } else {
        next = highestRecord(store, tableName) + 1;
        SqlQuery ins(db, QStringLiteral("INSERT INTO nextnum (tablename, lastno) VALUES (:t, :n)"));
        ins.bind(QStringLiteral(":t"), tableName);
        ins.bind(QStringLiteral(":n"), next + count - 1);
        ins.exec();
    }
    tx.commit();
    return next;
}

int NextRecordNumber(const QString& tableName)
{
    return NextRecordNumber(DataStore::current(), tableName);
}

void ResyncRecordNumbers(DataStore& store)
{
    QSqlDatabase db = store.db();
    struct Counter { int record; int highest; };
    // Read first: the write lock is taken only when a counter is behind its table.
    std::vector<Counter> behind;
    {
        SqlQuery rows(db, QStringLiteral("SELECT record, tablename, lastno FROM nextnum ORDER BY record"));
        rows.exec();
        struct Row { int record; QString table; int lastno; };
        std::vector<Row> counters;
        while (rows.next())
            counters.push_back({rows.value(0).toInt(), rows.value(1).toString(), rows.value(2).toInt()});
        for (const Row& c : counters) {
            // Only tables of the schema are read: the names come from data, never from SQL text.
            const int highest = highestRecord(store, c.table);
            if (highest > c.lastno)
                behind.push_back({c.record, highest});
        }
    }
    if (behind.empty())
        return;
    Transaction tx(db);
    // Never lowers a counter another workstation moved on in the meantime.
    SqlQuery upd(db, QStringLiteral("UPDATE nextnum SET lastno = :n WHERE record = :r AND lastno < :n2"));
    for (const Counter& c : behind) {
        upd.bind(QStringLiteral(":n"), c.highest);
        upd.bind(QStringLiteral(":n2"), c.highest);
        upd.bind(QStringLiteral(":r"), c.record);
        upd.exec();
    }
    tx.commit();
}

bool IsInUse(DataStore& store, int key, const QString& tableName)
{
    struct Ref { const char* table; const char* field; };
    std::vector<Ref> refs;
    if (tableName == QLatin1String("business"))
        refs = {{"company", "busirecno"}};
    else if (tableName == QLatin1String("festival"))
        refs = {{"confest", "festrecno"}};
    else if (tableName == QLatin1String("area"))
        refs = {{"company", "arearecno"}};
    else if (tableName == QLatin1String("town"))
        refs = {{"company", "townrecno"}};
    else if (tableName == QLatin1String("contact"))
        refs = {{"visit", "conrecno"}, {"groupdet", "conrecno"}};
    for (const Ref& r : refs) {
        SqlQuery q(store.db(), QStringLiteral("SELECT 1 FROM ") + store.dialect().quote(QLatin1String(r.table)) +
                                   QStringLiteral(" WHERE ") + QLatin1String(r.field) + QStringLiteral(" = :k LIMIT 1"));
        q.bind(QStringLiteral(":k"), key);
        if (q.exec().next())
            return true;
    }
    return false;
}

bool IsInUse(int key, const QString& tableName)
{
    return IsInUse(DataStore::current(), key, tableName);
}

} // namespace zephra
