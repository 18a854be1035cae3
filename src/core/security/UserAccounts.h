#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace zephra {

// One row of the user table. `password` is the stored (hashed) value; it never leaves the core
// in the clear because it is never held in the clear.
struct UserAccount {
    int record = 0;
    QString name;
    QString password;
    int access = 9;
    bool override = false;
    int outBarWidth = 142;
};

// The users of the program: lookups, password checks and saving.
class UserAccounts {
public:
    static constexpr int kNameWidth = 10;
    static constexpr int kPasswordWidth = 10;

    // The user whose name is exactly `name` (case counts); none for a blank name.
    static std::optional<UserAccount> findByName(const QString& name);
    static std::optional<UserAccount> findByRecord(int record);
    // The first user in record order.
    static std::optional<UserAccount> supervisor();
    // Every user after the supervisor (record > 1), in name order.
    static QList<UserAccount> others();
    static int count();

    // Both sides are trimmed of blanks; the rest must match exactly.
    static bool verifyPassword(const UserAccount& user, const QString& typed);

    // Why `name` cannot be a user name (it becomes part of a file name), or empty when it can.
    static QString nameProblem(const QString& name);
    // True when another user than `exceptRecord` has exactly this name.
    static bool nameTaken(const QString& name, int exceptRecord);

    // Writes the row (a new one when user.record is 0) and returns its record number. A
    // non-blank `newPassword` is stored hashed; a blank one keeps the stored password.
    static int save(const UserAccount& user, const QString& newPassword);
    static void remove(int record);
};

} // namespace zephra
