/*
 * Checks typed text against the designer password kept in the settings, and keeps a successful
 * check in the shared AppState flag that unlock() sets and isUnlocked() reads.
 */
#include "core/security/DesignerLock.h"
#include "core/base/PasswordHash.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"

namespace zephra {

bool DesignerLock::matches(const QString& typed)
{
    // Empty text, or text with leading or trailing whitespace, never matches.
    if (typed.isEmpty() || typed != typed.trimmed())
        return false;
    const QString stored = AppSettings::designerPassword();
    // A stored value that is not a hash is compared as plain text.
    if (PasswordHash::isHash(stored))
        return PasswordHash::verify(stored, typed);
    return stored == typed;
}

void DesignerLock::setPassword(const QString& plain)
{
    AppSettings::setDesignerPassword(PasswordHash::hash(plain));
}

bool DesignerLock::unlock(const QString& typed)
{
    AppState& state = AppState::instance();
    // Once unlocked the designer stays unlocked until the program ends.
    if (!state.designerUnlocked)
        state.designerUnlocked = matches(typed);
    return state.designerUnlocked;
}

bool DesignerLock::isUnlocked()
{
    return AppState::instance().designerUnlocked;
}

} // namespace zephra
