/*
 * Reads and writes the rows of groupdet, each pairing a group record with a contact record,
 * through SqlQuery on the current DataStore, and builds the texts shown for a group's count and
 * for the groups a contact is in. The adding functions run in a Transaction and insert only pairs
 * not already there, so no pair is doubled. The removing functions are single deletes without a
 * transaction.
 */
#include "core/contacts/GroupMembership.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {
namespace {

// "group" is an SQL keyword, so the table name is quoted by the current store's dialect before it
// goes into SQL text.
QString membershipGroupTable()
{
    return DataStore::current().dialect().quote(QStringLiteral("group"));
}

} // namespace

QSet<int> GroupMembership::members(int grprecno)
{
    // Collected into a set, so a contact is listed once however many rows it has.
    SqlQuery q(QStringLiteral("select conrecno from groupdet where grprecno=:g"));
    q.bind(QStringLiteral(":g"), grprecno);
    q.exec();
    QSet<int> result;
    while (q.next())
        result.insert(q.value(0).toInt());
    return result;
}

bool GroupMembership::isMember(int grprecno, int conrecno)
{
    SqlQuery q(QStringLiteral("SELECT 1 FROM groupdet WHERE grprecno = :g AND conrecno = :c LIMIT 1"));
    q.bind(QStringLiteral(":g"), grprecno);
    q.bind(QStringLiteral(":c"), conrecno);
    // next() is true as soon as one row matched; LIMIT 1 stops the search there.
    return q.exec().next();
}

void GroupMembership::setMember(int grprecno, int conrecno, bool member)
{
    // The membership check and the insert share this transaction; commit is reached only when
    // neither statement threw.
    Transaction tx;
    if (member) {
        // Inserting only when missing keeps the pair unique; the delete below removes every row of
        // the pair.
        if (!isMember(grprecno, conrecno)) {
            SqlQuery ins(QStringLiteral("INSERT INTO groupdet (grprecno, conrecno) VALUES (:g, :c)"));
            ins.bind(QStringLiteral(":g"), grprecno);
            ins.bind(QStringLiteral(":c"), conrecno).exec();
        }
    } else {
        SqlQuery del(QStringLiteral("DELETE FROM groupdet WHERE grprecno = :g AND conrecno = :c"));
        del.bind(QStringLiteral(":g"), grprecno);
        del.bind(QStringLiteral(":c"), conrecno).exec();
    }
    tx.commit();
}

int GroupMembership::addAllContacts(int grprecno)
{
    Transaction tx;
    // The group is bound under two names, one for each place it appears. With group 7 and contacts
    // 1, 2 and 3, where 2 is already a member, only (7,1) and (7,3) are added.
    SqlQuery ins(QStringLiteral("INSERT INTO groupdet (grprecno, conrecno) SELECT :g, c.record FROM contact c "
                                "WHERE NOT EXISTS (SELECT 1 FROM groupdet d WHERE d.grprecno = :g2 AND d.conrecno = c.record)"));
    ins.bind(QStringLiteral(":g"), grprecno);
    ins.bind(QStringLiteral(":g2"), grprecno).exec();
    // Counted in the same transaction after the insert; this is every contact, all now members.
    const int contacts = SqlQuery(QStringLiteral("SELECT count(*) FROM contact")).scalar().toInt();
    tx.commit();
    return contacts;
}

void GroupMembership::removeAll(int grprecno)
{
    // Deletes by group alone, so rows of contacts no longer in the contact table go too.
    SqlQuery del(QStringLiteral("delete from groupdet where grprecno=:g"));
    del.bind(QStringLiteral(":g"), grprecno).exec();
}

QStringList GroupMembership::groupsOf(int conrecno)
{
    SqlQuery q(QStringLiteral("select distinct name from ") + membershipGroupTable() +
               QStringLiteral(" where record in (select grprecno from groupdet where conrecno=:c) order by name"));
    q.bind(QStringLiteral(":c"), conrecno);
    q.exec();
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

void GroupMembership::assignToAllGroups(int conrecno)
{
    Transaction tx;
    // The same insert as addAllContacts with the roles swapped: one row per group that lacks this
    // contact.
    SqlQuery ins(QStringLiteral("INSERT INTO groupdet (grprecno, conrecno) SELECT g.record, :c FROM ") +
                 membershipGroupTable() + QStringLiteral(" g WHERE NOT EXISTS (SELECT 1 FROM groupdet d WHERE d.grprecno = g.record AND d.conrecno = :c2)"));
    ins.bind(QStringLiteral(":c"), conrecno);
    ins.bind(QStringLiteral(":c2"), conrecno).exec();
    tx.commit();
}

void GroupMembership::unassignFromAllGroups(int conrecno)
{
    SqlQuery del(QStringLiteral("delete from groupdet where conrecno=:c"));
    del.bind(QStringLiteral(":c"), conrecno).exec();
}

QString GroupMembership::countText(int count)
{
    // 1 gives "1 contact in group"; 0 and 3 take the plural.
    return QString::number(count) + QStringLiteral(" contact") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" in group");
}

QString GroupMembership::presenceText(const QStringList& groups)
{
    if (groups.isEmpty())
        return QStringLiteral("Contact is NOT present in any group");
    const int n = int(groups.size());
    // For ["A", "B"]: "Contact is present in the following 2 groups:-\n\nA, B"; for one group, no
    // count and no plural.
    return QStringLiteral("Contact is present in the following ") +
           (n == 1 ? QString() : QString::number(n) + QLatin1Char(' ')) + QStringLiteral("group") +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(":-\n\n") + groups.join(QStringLiteral(", "));
}

} // namespace zephra
