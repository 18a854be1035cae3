#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

namespace zephra {

// The contacts in a group: rows of groupdet linking a group and a contact. A pair is stored
// at most once here; every change is written at once.
class GroupMembership {
public:
    // Record numbers of the group's member contacts.
    static QSet<int> members(int grprecno);
    static bool isMember(int grprecno, int conrecno);
    // Adds the pair when it is missing (true) or removes it (false).
    static void setMember(int grprecno, int conrecno, bool member);
    // Makes every contact a member (only the missing pairs are added); returns the number of
    // contacts. One transaction.
    static int addAllContacts(int grprecno);
    // Removes every membership of the group, also of contacts no longer listed.
    static void removeAll(int grprecno);
    // The names of the groups the contact is in, in name order.
    static QStringList groupsOf(int conrecno);
    // Puts the contact into every group (missing pairs only) / takes it out of every group.
    static void assignToAllGroups(int conrecno);
    static void unassignFromAllGroups(int conrecno);

    // "1 contact in group", "0 contacts in group", "3 contacts in group".
    static QString countText(int count);
    // The answer of the search in other groups for these group names.
    static QString presenceText(const QStringList& groups);
};

} // namespace zephra
