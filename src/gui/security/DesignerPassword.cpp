/*
 * Skips the designer password dialog once the lock is open; otherwise runs it and answers with the
 * lock's state afterwards.
 */
#include "gui/security/DesignerPassword.h"
#include "core/security/DesignerLock.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmFormat.h"
#include <QApplication>

namespace zephra::gui {

bool ShowDesignerPassword()
{
    if (DesignerLock::isUnlocked())
        return true;
    TfrmFormat dialog(QApplication::activeWindow());
    RunSecurityDialog(dialog);
    return DesignerLock::isUnlocked();
}

} // namespace zephra::gui
