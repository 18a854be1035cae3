#pragma once
#include <QString>

namespace zephra {

// The password that unlocks the report designer for the rest of the run.
class DesignerLock {
public:
    // The typed text must equal the password exactly (no trimming, case counts).
    static bool matches(const QString& typed);
    // Stores a new password (hashed) in the settings.
    static void setPassword(const QString& plain);
    // Checks the password and, when it matches, unlocks the designer. Returns the flag.
    static bool unlock(const QString& typed);
    static bool isUnlocked();
};

} // namespace zephra
