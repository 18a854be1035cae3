#include "core/datastore/TableChecker.h"
#include <algorithm>
#include "core/datastore/DataStore.h"
#include "core/base/Text.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/StatusSink.h"

namespace zephra {
namespace {


QString fileNameOf(const QString& table)
{
    return table.toUpper() + L(".DAT");
}

bool skipped(const QString& table)
{
    const QString file = fileNameOf(table);
    return file == L(".DAT") || file == L("VERSION.DAT") || file.startsWith(L("UNIN")) || file.startsWith(L("NC")) ||
           file.size() > 12;
}

bool indexesMissing(DataStore& store, const QString& table)
{
    const TableDef* def = SchemaDefinition::table(table);
    if (!def)
        return false;
    const QStringList present = store.dialect().indexes(store.db(), table);
    for (const IndexDef& idx : def->indexes) {
        if (store.dialect().buildsIndex(*def, idx) && !present.contains(store.dialect().indexName(*def, idx)))
            return true;
    }
    return false;
}

bool readable(DataStore& store, const QString& table)
{
    try {
        SqlQuery(store.db(), L("SELECT * FROM ") + store.dialect().quote(table) + L(" LIMIT 1")).exec();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void repair(DataStore& store, const QString& table)
{
    Transaction tx(store.db());
    if (const TableDef* def = SchemaDefinition::table(table)) {
        // An index over a column an older file does not have yet waits for the upgrade that
        // adds the column: the engine would otherwise index the column's name as a constant.
        const QStringList columns = store.dialect().columns(store.db(), table);
        for (const IndexDef& idx : def->indexes) {
            const bool complete = std::all_of(idx.fields.begin(), idx.fields.end(), [&columns](const QString& f) {
                return columns.contains(f, Qt::CaseInsensitive);
            });
            if (complete && store.dialect().buildsIndex(*def, idx))
                SqlQuery(store.db(), store.dialect().createIndexSql(*def, idx)).exec();
        }
    }
    store.dialect().rebuildIndexes(store.db(), table);
    tx.commit();
}

// The upgrade groups with their status texts, in the order they run.
const char* const kUpgradeOrder[] = {"contact", "sgroup", "company", "email", "groupdet", "prefer", "outlist",
                                     "mnpsmain", "mnmodcod", "mdaccess", "smsgate", "group"};

void upgradeTable(DataStore& store, const TableDef& def, StatusSink* sink)
{
    QSqlDatabase db = store.db();
    const Dialect& d = store.dialect();
    if (sink && !def.upgradeStatus.isEmpty())
        sink->status(def.upgradeStatus);
    if (!d.tableExists(db, def.name))
        return;
    Transaction tx(db);
    const QStringList columns = d.columns(db, def.name);
    QStringList added;
    for (const FieldDef& f : def.fields) {
        if (!columns.contains(f.name, Qt::CaseInsensitive)) {
            SqlQuery(db, d.addColumnSql(def, f)).exec();
            added << f.name;
        }
    }
    for (const QString& sql : d.tableStorageSql(def))
        SqlQuery(db, sql).exec();
    const QStringList indexes = d.indexes(db, def.name);
    for (const IndexDef& idx : def.indexes) {
        const QString name = d.indexName(def, idx);
        // An index the key or a longer index serves (or one the engine does without) costs
        // upkeep on every write: an older file loses it here, in the table's one transaction.
        if (!d.buildsIndex(def, idx)) {
            if (indexes.contains(name))
                SqlQuery(db, QStringLiteral("DROP INDEX ") + d.quote(name)).exec();
            continue;
        }
        // An index made before its column existed (by an earlier release's repair) indexed
        // the column's name as a constant; it is made again over the real column.
        const bool overAdded = std::any_of(idx.fields.begin(), idx.fields.end(), [&added](const QString& f) {
            return added.contains(f, Qt::CaseInsensitive);
        });
        if (overAdded && indexes.contains(name))
            SqlQuery(db, QStringLiteral("DROP INDEX ") + d.quote(name)).exec();
        if (overAdded || !indexes.contains(name))
            SqlQuery(db, d.createIndexSql(def, idx)).exec();
    }
    tx.commit();
}

} // namespace

void FillEmptyGenders(DataStore& store)
{
    // Contacts without a gender take it from their salutation; a gender someone chose stays.
    QSqlDatabase db = store.db();
    // The first term finds the candidates through the "sex" index (blank text sorts before
    // '!'), so an upgrade with nothing to fill costs next to nothing at any size.
    const QString empty = QStringLiteral("(sex IS NULL OR sex < '!') AND (sex IS NULL OR trim(sex) = '')");
    if (SqlQuery(db, QStringLiteral("SELECT 1 FROM contact WHERE ") + empty + QStringLiteral(" LIMIT 1")).scalar().isNull())
        return;
    Transaction tx(db);
    SqlQuery(db, QStringLiteral("UPDATE contact SET sex = 'F' WHERE ") + empty +
                     QStringLiteral(" AND salutation IN ('Mrs.','Ms.','Madam','Cik','Puan','Datin')"))
        .exec();
    SqlQuery(db, QStringLiteral("UPDATE contact SET sex = 'M' WHERE ") + empty).exec();
    tx.commit();
}

void UpgradeStructure(DataStore& store, StatusSink* sink)
{
    QSqlDatabase db = store.db();
    QStringList done;
    for (const char* name : kUpgradeOrder) {
        const QString table = L(name);
        if (table == L("outlist")) {
            // A table of earlier releases.
            if (store.dialect().tableExists(db, table)) {
                if (sink)
                    sink->status(L("Checking Table Structure for SALES.DAT..."));
                SqlQuery(db, L("DROP TABLE ") + store.dialect().quote(table)).exec();
            }
            continue;
        }
        upgradeTable(store, *SchemaDefinition::table(table), sink);
        if (table == L("contact") && store.dialect().tableExists(db, table))
            FillEmptyGenders(store);
        done << table;
    }
    for (const TableDef& def : SchemaDefinition::tables()) {
        if (!done.contains(def.name))
            upgradeTable(store, def, nullptr);
    }
}

void CheckTables(DataStore& store, StatusSink* sink, bool showProgress, bool force, bool stampDiffers)
{
    StatusSink* progress = showProgress ? sink : nullptr;
    if (progress)
        progress->status(L("Checking Table Integrity ...."));
    QSqlDatabase db = store.db();
    // A damaged file means every table gets its indexes rebuilt.
    bool damaged = false;
    try {
        damaged = !store.dialect().integrityProblems(db).isEmpty();
    } catch (const DbError&) {
        damaged = true;
    }
    QStringList tables;
    for (const QString& t : store.dialect().allTables(db)) {
        if (!skipped(t))
            tables << t;
    }
    const int total = static_cast<int>(tables.size());
    for (int n = 1; n <= total; ++n) {
        const QString& table = tables.at(n - 1);
        const QString file = fileNameOf(table);
        if (progress)
            progress->status(L("Checking Table Integrity for ") + file + L(" ..."));
        const bool repairNow = force || damaged || indexesMissing(store, table) || !readable(store, table);
        if (repairNow) {
            if (progress)
                progress->status(L("Repairing Table ") + file + L(" ... (") + QString::number(n) + L("/") +
                                 QString::number(total) + L(")"));
            try {
                repair(store, table);
            } catch (const DbError&) {
                if (sink)
                    sink->message(L("error"), file + L(" could not be repaired. This could be due to another user "
                                                       "having the file opened."));
            }
        }
        if (progress && force)
            progress->gauge(n * 100 / total);
    }
    if (force || stampDiffers)
        UpgradeStructure(store, progress);
}

} // namespace zephra
