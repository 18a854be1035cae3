/*
 * Keeps one process-wide AppState, built on first use and reset so it starts with the supervisor
 * name at level 9.
 */
#include "core/startup/AppState.h"
#include "core/base/AppSettings.h"

namespace zephra {

AppState& AppState::instance()
{
    static AppState s = [] {
        AppState a;
        a.reset();
        return a;
    }();
    return s;
}

void AppState::reset()
{
    *this = AppState();
    userName = AppSettings::supervisorName();
    userRecord = 0;
    userLevel = 9;
}

} // namespace zephra
