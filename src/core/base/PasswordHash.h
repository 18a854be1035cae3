#pragma once
#include <QString>

namespace zephra {

// User passwords are kept as salted hashes. Both the stored and the typed password are
// trimmed of leading and trailing blanks; the comparison is otherwise exact (case counts).
class PasswordHash {
public:
    static QString hash(const QString& plain);
    static bool verify(const QString& stored, const QString& typed);
    // True when the stored value is a hash (older rows may still hold the password itself).
    static bool isHash(const QString& stored);
};

} // namespace zephra
