/*
 * Registers each numbered main-window command and form opener as a lambda, either directly or
 * through each module's Wire function, and gives TfrmSeledata its Export and List commands. Each
 * lambda captures the main window by pointer, so main must outlive every command; in
 * ApplicationRunner::run it lives until the program ends. Commands that open forms able to change
 * data call applyDataChanges after the form returns, so the main window picks up the changes.
 */
#include "gui/shell/CommandWiring.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/ListCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/imports/ImportCommands.h"
#include "gui/maintenance/BackupCommands.h"
#include "gui/exports/ExportCommands.h"
#include "gui/messaging/MessagingCommands.h"
#include "gui/messaging/SendCommands.h"
#include "gui/messaging/SmsCommands.h"
#include "gui/reports/FrmReportLayouts.h"
#include "gui/reports/ReportMenuCommands.h"
#include "gui/reports/TfrmReports.h"
#include "gui/security/SecurityCommands.h"
#include "gui/selection/SelectionCommands.h"
#include "gui/selection/TfrmSeledata.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireCommands(FrmMain& main)
{
    FrmMain* w = &main;
    // Security
    main.setCommand(300300, [w] { OpenSupervisorForm(w); });
    main.setCommand(300400, [w] { OpenUsersForm(w); });
    main.setCommand(300500, [w] { OpenModuleForm(w); });

    // Companies and contacts
    main.setCommand(100100, [w] {
        OpenCompanyBrowser(w);
        w->applyDataChanges();
    });
    main.setCommand(200200, [w] {
        OpenQuickEntry(w);
        w->applyDataChanges();
    });
    // Classification lists and meetings
    for (int code : {400100, 500100, 500200, 500300, 500400, 500500, 500600}) {
        // One lambda per code, each capturing its own code by value for OpenClassificationList.
        main.setCommand(code, [w, code] {
            OpenClassificationList(w, code);
            w->applyDataChanges();
        });
    }
    main.setCommand(300005, [w] {
        OpenMeetingsFor(w, w->currentContact());
        w->applyDataChanges();
    });

    WireReportsCommands(main);
    // Report layouts: the designer asks for its own password.
    main.setCommand(-3, [w] {
        // Runs the layouts dialog modally, with no applyDataChanges afterwards.
        FrmReportLayouts dlg(w);
        RunModal(dlg);
    });

    WireImportCommands(main);
    WireSelectionCommands(main);
    WireDuplicateBackupCommands(main);
    // These are static registrations, so only TfrmSeledata dialogs built after this call get
    // enabled Export and List buttons.
    TfrmSeledata::setExportCommand([](QWidget* parent) { OpenExportDialog(parent); });
    // "&List" of the selection review: the contact list report options (number 0).
    TfrmSeledata::setListCommand([](QWidget* parent) { OpenReportOptions(parent, 0); });
    WireMessagingCommands(main);
    WireSendCommands(main);
    WireSmsCommands(main);

    // Form openers receive a record number: 100102 and 100103 get the company, 200101 the company
    // to add under, and 200102 and 200103 the contact. 100101 ignores it.
    main.setFormOpener(100101, [w](int) { OpenCompanyAdd(w); });
    main.setFormOpener(100102, [w](int company) { OpenCompanyChange(w, company); });
    main.setFormOpener(100103, [w](int company) { OpenCompanyDisplay(w, company); });
    main.setFormOpener(200101, [w](int company) { OpenContactAdd(w, company); });
    main.setFormOpener(200102, [w](int contact) { OpenContactChange(w, contact); });
    main.setFormOpener(200103, [w](int contact) { OpenContactDisplay(w, contact); });
}

} // namespace zephra::gui
