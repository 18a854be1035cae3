/*
 * Registers the duplicate check (200400) and the backup and restore commands (900300, 900400) on
 * the main window. Each command checks module access first, then runs its dialog modally.
 */
#include "gui/maintenance/BackupCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/maintenance/TfrmBackup.h"
#include "gui/maintenance/TfrmSpamchek.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireDuplicateBackupCommands(FrmMain& main)
{
    FrmMain* w = &main;
    main.setCommand(200400, [w] {
        if (!CheckModuleAccess(200400))
            return;
        {
            TfrmSpamchek dlg(w);
            RunModal(dlg);
        }
        // This runs after the inner block ends, so the duplicate check dialog is already destroyed
        // when the main window applies data changes.
        w->applyDataChanges();
    });
    for (int code : {900300, 900400}) {
        main.setCommand(code, [w, code] {
            if (!CheckModuleAccess(code))
                return;
            TfrmBackup dlg(code, w);
            RunModal(dlg);
        });
    }
}

} // namespace zephra::gui
