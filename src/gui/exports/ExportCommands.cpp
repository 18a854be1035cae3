/*
 * Opens the export dialog modally, and only after CheckModuleAccess passes for the export module
 * code.
 */
#include "gui/exports/ExportCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/exports/TfrmExport.h"
#include "gui/security/AccessCheck.h"

namespace zephra::gui {

bool OpenExportDialog(QWidget* parent)
{
    if (!CheckModuleAccess(kExportModuleCode))
        return false;
    TfrmExport dialog(parent);
    RunModal(dialog);
    return true;
}

} // namespace zephra::gui
