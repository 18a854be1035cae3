/*
 * Opens the import dialogs as modal windows and registers them as main-window commands. Each Open
 * function reports AppState's dataChanged flag once its dialog has closed. The two TfrmImport
 * imports first check module access and open nothing when access is refused. The registered
 * commands ignore that result and always call applyDataChanges afterwards.
 */
#include "gui/imports/ImportCommands.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/imports/Tfrm11K.h"
#include "gui/imports/TfrmImport.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"
#include <QAction>

namespace zephra::gui {

bool OpenAddressBookImport(QWidget* parent)
{
    if (!CheckModuleAccess(300115))
        return false;
    TfrmImport form(300115, parent);
    RunModal(form);
    return AppState::instance().dataChanged;
}

bool OpenOtherSoftwareImport(QWidget* parent)
{
    if (!CheckModuleAccess(TfrmImport::OtherSoftwareModule))
        return false;
    TfrmImport form(TfrmImport::OtherSoftwareModule, parent);
    RunModal(form);
    return AppState::instance().dataChanged;
}

bool Open11kImport(QWidget* parent)
{
    Tfrm11K form(parent);
    RunModal(form);
    return AppState::instance().dataChanged;
}

void WireImportCommands(FrmMain& main)
{
    FrmMain* w = &main;
    main.setCommand(300115, [w] {
        OpenAddressBookImport(w);
        w->applyDataChanges();
    });
    main.setCommand(TfrmImport::OtherSoftwareModule, [w] {
        OpenOtherSoftwareImport(w);
        w->applyDataChanges();
    });
    main.setCommand(-1, [w] {
        Open11kImport(w);
        w->applyDataChanges();
    });
    // The 11K command stays registered either way; only its menu item is hidden, and it is hidden
    // when the setting is off or absent, since it defaults to false.
    if (QAction* a = main.action(QStringLiteral("mnuImport11k")))
        a->setVisible(AppSettings::value(QStringLiteral("Features/Import11K"), false).toBool());
}

} // namespace zephra::gui
