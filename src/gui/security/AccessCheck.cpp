/*
 * Decides whether a guarded command may run. The module list's decision for the current user level
 * either lets it through at once, warns and lets it through, or calls for a login dialog whose
 * result decides. A database error raised while deciding refuses the command after its message is
 * shown.
 */
#include "gui/security/AccessCheck.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DbError.h"
#include "core/security/ModuleAccess.h"
#include "core/startup/AppState.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmAccess.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>

namespace zephra::gui {

bool CheckModuleAccess(int moduleCode, bool switchUser)
{
    try {
        switch (ModuleAccess::decide(moduleCode, AppState::instance().userLevel)) {
        case AccessDecision::Granted:
            return true;
        case AccessDecision::NotListed:
            // A module missing from the list is open.
            ShowMessageKind(ModuleAccess::notListedMessage(moduleCode), QStringLiteral("warning"));
            return true;
        case AccessDecision::LoginNeeded:
            break;
        }
        TfrmAccess dialog(moduleCode, switchUser, QApplication::activeWindow());
        RunSecurityDialog(dialog);
        if (!dialog.accessGranted())
            return false;
        // The width is read under the current user's name, which the dialog has already replaced
        // when switchUser is set; a zero or negative setting falls back to 142.
        const int width = UserSetting(AppState::instance().userName, QStringLiteral("outbarwidth"));
        ApplySideBarWidth(width > 0 ? width : 142);
        return true;
    } catch (const DbError& e) {
        // Without the lists no one can be let in.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return false;
    }
}

} // namespace zephra::gui
