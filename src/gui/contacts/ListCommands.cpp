/*
 * Opens the classification and meeting browses modally, each after a module access check. An
 * unknown classification code or a refused access returns without opening anything.
 */
#include "gui/contacts/ListCommands.h"
#include "core/contacts/ClassificationStore.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmBusibrow.h"
#include "gui/contacts/TfrmVisitbrow.h"
#include "gui/security/AccessCheck.h"

namespace zephra::gui {

void OpenClassificationList(QWidget* parent, int moduleCode)
{
    if (!ClassificationStore::byBrowseCode(moduleCode) || !CheckModuleAccess(moduleCode))
        return;
    TfrmBusibrow browser(moduleCode, parent);
    RunModal(browser);
}

void OpenMeetings(QWidget* parent)
{
    // Zero gives new meetings no starting contact.
    OpenMeetingsFor(parent, 0);
}

void OpenMeetingsFor(QWidget* parent, int conrecno)
{
    if (!CheckModuleAccess(300005))
        return;
    TfrmVisitbrow browser(conrecno, parent);
    RunModal(browser);
}

} // namespace zephra::gui
