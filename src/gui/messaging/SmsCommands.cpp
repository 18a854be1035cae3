/*
 * Installs the SMS job maker for the sending form and, only when SMS is enabled, the gateway
 * command and its menu action. The job maker is installed whatever the setting is, so only the
 * command and its menu entry depend on it.
 */
#include "gui/messaging/SmsCommands.h"
#include "core/messaging/SmsSendingJob.h"
#include "gui/messaging/TfrmMailsend.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/base/AppSettings.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmSmsgateb.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QAction>

namespace zephra::gui {

void OpenSmsGateways(QWidget* parent)
{
    if (!CheckModuleAccess(900100))
        return;
    try {
        TfrmSmsgateb browser(parent);
        RunModal(browser);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

void WireSmsCommands(FrmMain& main)
{
    FrmMain* w = &main;
    // The sending form runs SMS templates through the campaign of the gateway in use.
    TfrmMailsend::setSmsJobMaker([](int record, bool skipSent) -> std::unique_ptr<SendingJob> {
        // Each job gets the current data store's data directory, the template record and the
        // skip-sent flag.
        return std::make_unique<SmsSendingJob>(DataStore::current().dataDir(), record, skipSent);
    });
    // Without SMS the gateway command stays unregistered and its action keeps its current
    // visibility.
    if (!AppSettings::smsEnabled())
        return;
    main.setCommand(900100, [w] { OpenSmsGateways(w); });
    if (QAction* a = main.action(QStringLiteral("mnuSmsGateway")))
        a->setVisible(true);
}

} // namespace zephra::gui
