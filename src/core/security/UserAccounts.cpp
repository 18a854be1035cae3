/*
 * Reads and writes the user table mnpsmain through named-parameter queries. Each lookup selects
 * the same six columns and turns the first row into a UserAccount. save hands a field map to
 * PostRecord, and remove deletes by record number. Passwords are only ever hashed by PasswordHash
 * or checked against the stored hash by it. nameProblem and nameTaken hold the rules for user
 * names.
 */
#include "core/security/UserAccounts.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/PasswordHash.h"
#include "core/base/Text.h"
#include <QVariantMap>

namespace zephra {
namespace {

// The column order here is the index order secUserFromRow reads, so the two must change together.
const char* const kSecUserColumns = "SELECT record, name, password, access, override, outbarwidth FROM mnpsmain ";

UserAccount secUserFromRow(const SqlQuery& q)
{
    UserAccount u;
    u.record = q.value(0).toInt();
    u.name = q.value(1).toString();
    u.password = q.value(2).toString();
    // A NULL access becomes 0 rather than the struct's default of 9, and a zero or negative bar
    // width falls back to 142.
    u.access = q.value(3).isNull() ? 0 : q.value(3).toInt();
    u.override = q.value(4).toBool();
    u.outBarWidth = q.value(5).toInt() > 0 ? q.value(5).toInt() : 142;
    return u;
}

// Executes the query and converts only its first row; no row gives nullopt.
std::optional<UserAccount> secFirstUser(SqlQuery& q)
{
    q.exec();
    if (!q.next())
        return std::nullopt;
    return secUserFromRow(q);
}

} // namespace

std::optional<UserAccount> UserAccounts::findByName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return std::nullopt;
    SqlQuery q(L(kSecUserColumns) + L("WHERE name = :n ORDER BY record LIMIT 1"));
    q.bind(L(":n"), name);
    return secFirstUser(q);
}

std::optional<UserAccount> UserAccounts::findByRecord(int record)
{
    SqlQuery q(L(kSecUserColumns) + L("WHERE record = :r"));
    q.bind(L(":r"), record);
    return secFirstUser(q);
}

std::optional<UserAccount> UserAccounts::supervisor()
{
    // The lowest record number is the supervisor, whatever its name, so after record 1 is deleted
    // the next record takes that place.
    SqlQuery q(L(kSecUserColumns) + L("ORDER BY record LIMIT 1"));
    return secFirstUser(q);
}

QList<UserAccount> UserAccounts::others()
{
    QList<UserAccount> users;
    // Record 1 is left out by number; the rest come sorted by name, with ties broken by record.
    SqlQuery q(L(kSecUserColumns) + L("WHERE record > 1 ORDER BY name, record"));
    q.exec();
    while (q.next())
        users.push_back(secUserFromRow(q));
    return users;
}

int UserAccounts::count()
{
    return SqlQuery(L("SELECT count(*) FROM mnpsmain")).scalar().toInt();
}

bool UserAccounts::verifyPassword(const UserAccount& user, const QString& typed)
{
    // A blank typed text or a blank stored value never verifies, so an account saved without a
    // password cannot pass this check.
    if (typed.trimmed().isEmpty() || user.password.trimmed().isEmpty())
        return false;
    return PasswordHash::verify(user.password, typed);
}

QString UserAccounts::nameProblem(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return L("Please enter the user's name");
    // The limit counts the untrimmed name, leading and trailing blanks included.
    if (name.size() > kNameWidth)
        return L("A user name has at most %1 characters").arg(kNameWidth);
    static const QString unsafe = L("\\/:*?\"<>|");
    for (const QChar c : name) {
        if (unsafe.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return L("A user name may not contain \\ / : * ? \" < > | or control characters");
    }
    // For example " bob" fails because it differs from its trimmed form, and ".bob" or "bob." fail
    // on the dot checks.
    if (name != trimmed || name.endsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('.')))
        return L("A user name may not start or end with a blank or a dot");
    return {};
}

bool UserAccounts::nameTaken(const QString& name, int exceptRecord)
{
    SqlQuery q(L("SELECT record FROM mnpsmain WHERE name = :n AND record <> :r LIMIT 1"));
    q.bind(L(":n"), name).bind(L(":r"), exceptRecord).exec();
    return q.next();
}

int UserAccounts::save(const UserAccount& user, const QString& newPassword)
{
    QVariantMap row;
    // A new row (record 0 or less) gets no record key and, with no password typed, an empty stored
    // password. An existing row omits password unless one is typed, so the stored hash stays.
    if (user.record > 0)
        row.insert(L("record"), user.record);
    row.insert(L("name"), user.name);
    row.insert(L("access"), user.access);
    row.insert(L("override"), user.override);
    if (!newPassword.trimmed().isEmpty())
        row.insert(L("password"), PasswordHash::hash(newPassword));
    else if (user.record <= 0)
        row.insert(L("password"), QString());
    return PostRecord(L("mnpsmain"), row);
}

void UserAccounts::remove(int record)
{
    SqlQuery(L("DELETE FROM mnpsmain WHERE record = :r")).bind(L(":r"), record).exec();
}

} // namespace zephra
