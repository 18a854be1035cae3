/*
 * Reads and writes contact rows together with their special-occasion links in confest. save fits
 * the row to the field widths and clears bounce marks when the address is renewed. It then posts
 * the row and rewrites all its occasion links, all in one transaction, and updates the application
 * state only after the commit. remove refuses while meetings refer to the contact; otherwise it
 * deletes the links in confest, groupdet and sendmark before the contact row.
 * clearBounceWhenRenewed compares against the stored row, so it has to run before the row is
 * written.
 */
#include "core/contacts/ContactStore.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/Transaction.h"
#include "core/startup/AppState.h"

namespace zephra {

QVariantMap ContactStore::load(int record)
{
    return LoadRecord(QStringLiteral("contact"), record);
}

QList<int> ContactStore::recordsOfCompany(int corecno)
{
    SqlQuery q(QStringLiteral("SELECT record FROM contact WHERE corecno = :c ORDER BY name, record"));
    q.bind(QStringLiteral(":c"), corecno);
    q.exec();
    QList<int> list;
    while (q.next())
        list.append(q.value(0).toInt());
    return list;
}

bool ContactStore::isDuplicateName(int corecno, const QString& name, int ownRecord)
{
    SqlQuery q(QStringLiteral("SELECT count(*) FROM contact WHERE corecno = :c AND name = :n AND record <> :r"));
    q.bind(QStringLiteral(":c"), corecno);
    q.bind(QStringLiteral(":n"), name);
    // The duplicate check covers one company only, so the same name under two companies is
    // allowed. An unsaved row binds -2147483647 so that every match counts.
    q.bind(QStringLiteral(":r"), ownRecord > 0 ? ownRecord : -2147483647);
    return q.scalar().toInt() > 0;
}

void ContactStore::fixGendersIfNeeded(int currentRecord)
{
    // Only when the contact on show has no gender; a new contact (record 0) has none to fix.
    if (currentRecord <= 0)
        return;
    SqlQuery cur(QStringLiteral("SELECT sex FROM contact WHERE record = :r"));
    cur.bind(QStringLiteral(":r"), currentRecord);
    // An invalid result means there is no such contact. Only a sex that is blank after trimming
    // starts the fill across all contacts.
    const QVariant sex = cur.scalar();
    if (!sex.isValid() || !sex.toString().trimmed().isEmpty())
        return;
    FillEmptyGenders(DataStore::current());
}

QStringList ContactStore::occasionsOf(int record)
{
    SqlQuery q(QStringLiteral("select b.name from confest a, festival b where a.conrecno=:nConrecno"
                              " and a.festrecno=b.record order by b.name"));
    q.bind(QStringLiteral(":nConrecno"), record);
    q.exec();
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QStringList ContactStore::occasionsAvailable(const QStringList& selected)
{
    QStringList names;
    // Names are compared exactly, and the order of LookupTable::entries is kept.
    for (const LookupTable::Entry& e : LookupTable::entries(QStringLiteral("festival"))) {
        if (!selected.contains(e.name))
            names << e.name;
    }
    return names;
}

int ContactStore::save(const QVariantMap& row, const QStringList& occasions)
{
    QVariantMap r = FieldRules::fitRow(QStringLiteral("contact"), row);
    Transaction tx;
    // This must come before PostNumberedRecord, because it reads the stored e-mail and bounce
    // fields that the write would overwrite.
    clearBounceWhenRenewed(r);
    const int record = PostNumberedRecord(QStringLiteral("contact"), r);
    if (record <= 0)
        return 0;
    // Links are replaced wholesale: every old link is deleted and the given ones are inserted
    // again, so an empty list removes all of the contact's occasions.
    SqlQuery clear(QStringLiteral("DELETE FROM confest WHERE conrecno = :r"));
    clear.bind(QStringLiteral(":r"), record).exec();
    // Only the first MaxOccasions (100) names are used; any names after those are ignored.
    for (const QString& name : occasions.mid(0, MaxOccasions)) {
        const int fest = LookupTable::find(QStringLiteral("festival"), name);
        // A name with no festival row is skipped rather than failing the save.
        if (fest <= 0)
            continue;
        // When no link number can be had, that one occasion is skipped and the save still commits.
        const int link = NextRecordNumber(QStringLiteral("confest"));
        if (link <= 0)
            continue;
        PostRecord(QStringLiteral("confest"), {{QStringLiteral("record"), link},
                                                {QStringLiteral("conrecno"), record},
                                                {QStringLiteral("festrecno"), fest}});
    }
    tx.commit();
    AppState& state = AppState::instance();
    state.contactSaved = true;
    state.lastContact = record;
    state.dataChanged = true;
    return record;
}

void ContactStore::clearBounceWhenRenewed(QVariantMap& row)
{
    const int record = row.value(QStringLiteral("record")).toInt();
    if (record <= 0)
        return;
    SqlQuery q(QStringLiteral("SELECT email, procemail, emailbounced, softbounces FROM contact WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record).exec();
    if (!q.next())
        return;
    // A contact counts as marked when emailbounced holds a non-empty value or softbounces is above
    // zero.
    const bool marked = (!q.value(2).isNull() && !q.value(2).toString().isEmpty()) || q.value(3).toInt() > 0;
    if (!marked)
        return;
    // Only a key present in the row counts, and both sides are trimmed, so "a@b" stored against "
    // a@b " in the row is not a new address.
    const bool newAddress = row.contains(QStringLiteral("email")) &&
                            row.value(QStringLiteral("email")).toString().trimmed() != q.value(0).toString().trimmed();
    // Consent counts as given again only when it is stored as off and the row turns it on.
    const bool consentAgain = row.contains(QStringLiteral("procemail")) && !q.value(1).toBool() &&
                              row.value(QStringLiteral("procemail")).toBool();
    if (!newAddress && !consentAgain)
        return;
    // A null QDate variant writes NULL into the date fields, while the reason becomes an empty
    // text and the soft-bounce counter becomes 0.
    row.insert(QStringLiteral("emailbounced"), QVariant(QMetaType(QMetaType::QDate)));
    row.insert(QStringLiteral("bouncereason"), QString());
    row.insert(QStringLiteral("softbounces"), 0);
    row.insert(QStringLiteral("softsince"), QVariant(QMetaType(QMetaType::QDate)));
}

bool ContactStore::isInUse(int record)
{
    return IsInUse(record, QStringLiteral("contact"));
}

bool ContactStore::remove(int record)
{
    Transaction tx;
    // The meeting check runs inside the transaction before any delete, so a refusal deletes
    // nothing.
    SqlQuery meetings(QStringLiteral("SELECT count(*) FROM visit WHERE conrecno = :r"));
    meetings.bind(QStringLiteral(":r"), record);
    if (meetings.scalar().toInt() > 0)
        return false;
    // The link tables are cleared before the contact row, so no link ever refers to a missing
    // contact.
    for (const char* sql : {"DELETE FROM confest WHERE conrecno = :r", "DELETE FROM groupdet WHERE conrecno = :r",
                            "DELETE FROM sendmark WHERE conrecno = :r", "DELETE FROM contact WHERE record = :r"}) {
        SqlQuery del{QLatin1String(sql)};
        del.bind(QStringLiteral(":r"), record).exec();
    }
    tx.commit();
    AppState::instance().dataChanged = true;
    return true;
}

void ContactStore::moveToCompany(int record, int corecno)
{
    // This runs outside any transaction and does not raise the data-changed flag.
    SqlQuery upd(QStringLiteral("UPDATE contact SET corecno = :c WHERE record = :r"));
    upd.bind(QStringLiteral(":c"), corecno);
    upd.bind(QStringLiteral(":r"), record).exec();
}

QList<ContactStore::LookupRow> ContactStore::lookupRows()
{
    // The inner join leaves out contacts whose corecno matches no company.
    SqlQuery q(QStringLiteral("select a.record as conrecno, a.name as contact, b.name as company "
                              " from contact a join company b"
                              " on (a.corecno=b.record) order by a.name"));
    q.exec();
    QList<LookupRow> rows;
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return rows;
}

} // namespace zephra
