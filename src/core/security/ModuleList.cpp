/*
 * Reads and edits the module levels of the working list mnmodcod. Rebuilds that list from the
 * master list mdaccess while keeping the levels already set.
 */
#include "core/security/ModuleList.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/Text.h"
#include <QHash>

namespace zephra {

QList<ModuleRow> ModuleList::listed()
{
    QList<ModuleRow> rows;
    SqlQuery q(L("SELECT record, moddesc, modaccess FROM mnmodcod WHERE proc = :t ORDER BY record"));
    q.bind(L(":t"), true).exec();
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).isNull() ? 0 : q.value(2).toInt()});
    return rows;
}

void ModuleList::setLevel(int record, int level)
{
    // The level is clamped to 0..9, so 12 is stored as 9 and -1 as 0.
    SqlQuery(L("UPDATE mnmodcod SET modaccess = :a WHERE record = :r")).bind(L(":a"), qBound(0, level, 9)).bind(L(":r"), record).exec();
}

void ModuleList::refresh(DataStore& store)
{
    QSqlDatabase db = store.db();
    Transaction tx(db);
    // The levels already set, by five-digit code and sub-code.
    QHash<QString, QVariant> kept;
    SqlQuery old(db, L("SELECT modcode, modcodesub, modaccess FROM mnmodcod"));
    old.exec();
    while (old.next())
        kept.insert(old.value(0).toString().trimmed() + QLatin1Char('|') + old.value(1).toString().trimmed(), old.value(2));

    SqlQuery(db, L("DELETE FROM mnmodcod")).exec();
    SqlQuery(db, L("INSERT INTO mnmodcod (modcode, modcodesub, moddesc, modaccess, modtype) "
                   "SELECT modcode, modcodesub, moddesc, modaccess, modtype FROM mdaccess ORDER BY record"))
        .exec();

    SqlQuery rows(db, L("SELECT record, modcode, modcodesub FROM mnmodcod"));
    rows.exec();
    QList<std::pair<int, QVariant>> levels;
    while (rows.next()) {
        const QString key = rows.value(1).toString().trimmed() + QLatin1Char('|') + rows.value(2).toString().trimmed();
        const auto it = kept.constFind(key);
        // Only a non-null kept level is carried over; a null one leaves the level copied from the
        // master list.
        if (it != kept.constEnd() && !it->isNull())
            levels.push_back({rows.value(0).toInt(), *it});
        // a module new to the working list keeps the master list's level
    }
    // The pairs gathered during the scan are written afterwards, one prepared update rebound for
    // each.
    SqlQuery upd(db, L("UPDATE mnmodcod SET modaccess = :a WHERE record = :r"));
    for (const auto& [record, level] : levels)
        upd.bind(L(":a"), level).bind(L(":r"), record).exec();
    tx.commit();
}

} // namespace zephra
