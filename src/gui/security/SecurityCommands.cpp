/*
 * Opens each Security menu form behind its module's access check, through the shared modal runner.
 */
#include "gui/security/SecurityCommands.h"
#include "core/datastore/DbError.h"
#include "gui/security/AccessCheck.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmModule.h"
#include "gui/security/TfrmSuper.h"
#include "gui/security/TfrmUsers.h"
#include "gui/shell/MessageBox.h"

namespace zephra::gui {
namespace {
// A refused check opens nothing. A database error raised while the form is built or run is shown
// as an error message and goes no further than this command.
template <typename Form>
void secOpenForm(QWidget* parent, int moduleCode)
{
    if (!CheckModuleAccess(moduleCode))
        return;
    try {
        Form form(parent);
        RunSecurityDialog(form);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}
} // namespace

void OpenSupervisorForm(QWidget* parent)
{
    secOpenForm<TfrmSuper>(parent, 300300);
}

void OpenUsersForm(QWidget* parent)
{
    secOpenForm<TfrmUsers>(parent, 300400);
}

void OpenModuleForm(QWidget* parent)
{
    secOpenForm<TfrmModule>(parent, 300500);
}

} // namespace zephra::gui
