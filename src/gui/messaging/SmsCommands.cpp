#include "gui/messaging/SmsCommands.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/shell/AppSettings.h"
#include "core/shell/WorkerThread.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmSmsgateb.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QAction>
#include <QCoreApplication>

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
    if (!AppSettings::smsEnabled())
        return;
    main.setCommand(900100, [w] { OpenSmsGateways(w); });
    if (QAction* a = main.action(QStringLiteral("mnuSmsGateway")))
        a->setVisible(true);
}

SmsCampaign::Result RunSmsCampaign(int templateRecord, bool skipSent, const SmsRunHooks& hooks)
{
    SmsCampaign job(DataStore::current().dataDir(), templateRecord, skipSent);
    QObject context;
    if (hooks.progress)
        QObject::connect(&job, &LongJob::progress, &context, hooks.progress);
    if (hooks.line)
        QObject::connect(&job, &LongJob::logLine, &context, hooks.line);
    if (hooks.running)
        hooks.running(&job);
    SmsCampaign::Result result;
    QString failure;
    try {
        RunOnWorkerThread([&job, &result] { result = job.run(); });
    } catch (const DbError& e) {
        failure = e.userText();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    QCoreApplication::sendPostedEvents(&context); // the last lines and progress
    if (hooks.running)
        hooks.running(nullptr);
    if (!failure.isEmpty()) {
        result.outcome = SmsCampaign::Result::Outcome::Failed;
        ShowMessageKind(failure, QStringLiteral("error"));
        return result;
    }
    for (const auto& [kind, text] : result.messages)
        ShowMessageKind(text, kind);
    return result;
}

} // namespace zephra::gui
