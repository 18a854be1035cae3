/*
 * Opens the preferences and message-template dialogs behind module access checks and hooks them
 * into the main window. WireMessagingCommands also installs the template browse's send handler,
 * adds a Tools menu with the mailbox command before the Help menu, shows or hides the SMS commands
 * by the SMS setting, and puts a new SMS templates action right after the e-mail one.
 */
#include "gui/messaging/MessagingCommands.h"
#include "core/datastore/DbError.h"
#include "core/base/AppSettings.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmEmailbrow.h"
#include "gui/messaging/TfrmMailbox.h"
#include "gui/messaging/TfrmMailsend.h"
#include "gui/security/AccessCheck.h"
#include "gui/security/TfrmPrefer.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/IconFactory.h"
#include "gui/shell/MessageBox.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace zephra::gui {

void OpenPreferences(QWidget* parent, const std::function<void()>& saved)
{
    if (!CheckModuleAccess(300100))
        return;
    try {
        TfrmPrefer form(parent);
        // The callback is connected with the form as context, so the connection ends when the form
        // is destroyed at the end of the try block.
        if (saved)
            QObject::connect(&form, &TfrmPrefer::saved, &form, saved);
        RunModal(form);
    } catch (const std::exception& e) {
        // A DbError shows its userText; any other std::exception shows its what() text.
        const auto* db = dynamic_cast<const DbError*>(&e);
        ShowMessageKind(db ? db->userText() : QString::fromUtf8(e.what()), QStringLiteral("error"));
    }
}

void OpenMessageTemplates(QWidget* parent, int tag)
{
    if (!CheckModuleAccess(tag))
        return;
    TfrmEmailbrow browser(tag, parent);
    RunModal(browser);
}

void WireMessagingCommands(FrmMain& main)
{
    FrmMain* w = &main;
    // The caption is updated after each Save and once more when the dialog has closed.
    main.setCommand(300100, [w] {
        OpenPreferences(w, [w] { w->updateCaption(); });
        w->updateCaption();
    });
    main.setCommand(800000, [w] { OpenMessageTemplates(w, 800000); });
    // The handler opens the sending form for the browse's tag and template, with false as the last
    // argument.
    TfrmEmailbrow::setSendHandler([](QWidget* parent, int tag, int record) { TfrmMailsend::open(parent, tag, record, false); });

    // Tools > Process the Mailbox: who may send e-mail may act on what comes back.
    auto* mailbox = new QAction(QStringLiteral("Process the &Mailbox..."), w);
    mailbox->setObjectName(QStringLiteral("mnuProcessMailbox"));
    QObject::connect(mailbox, &QAction::triggered, w, [w] {
        if (CheckModuleAccess(800030))
            TfrmMailbox::open(w);
    });
    auto* tools = new QMenu(QStringLiteral("&Tools"), w->menuBar());
    tools->setObjectName(QStringLiteral("mnuToolsMenu"));
    tools->addAction(mailbox);
    // before stays null when no Help menu is found, and insertMenu then appends Tools at the end;
    // with several matches the last one is used.
    QAction* before = nullptr;
    for (QAction* a : w->menuBar()->actions())
        if (a->menu() && a->menu()->objectName() == QLatin1String("mnuHelpMenu"))
            before = a;
    w->menuBar()->insertMenu(before, tools);

    const bool sms = AppSettings::smsEnabled();
    for (const char* name : {"mnuSendSms", "mnuSmsGateway"}) {
        if (QAction* a = main.action(QLatin1String(name)))
            a->setVisible(sms);
    }
    // The SMS templates have their own command beside the e-mail ones.
    QAction* emailMessages = main.action(QStringLiteral("mnuEmailMessages"));
    auto* smsMessages = new QAction(QStringLiteral("Manage S&MS Messages"), w);
    smsMessages->setObjectName(QStringLiteral("mnuSmsMessages"));
    smsMessages->setIcon(IconFactory::named(QStringLiteral("sms")));
    smsMessages->setVisible(sms);
    QObject::connect(smsMessages, &QAction::triggered, w, [w] { OpenMessageTemplates(w, 900000); });
    if (emailMessages) {
        const QList<QMenu*> menus = w->menuBar()->findChildren<QMenu*>();
        for (QMenu* menu : menus) {
            const QList<QAction*> actions = menu->actions();
            // The SMS action goes right after the e-mail action in the first menu holding it; when
            // that is the menu's last action, a null before appends it. If no menu holds it, the
            // SMS action is created but placed nowhere.
            const int at = int(actions.indexOf(emailMessages));
            if (at >= 0) {
                menu->insertAction(at + 1 < actions.size() ? actions.at(at + 1) : nullptr, smsMessages);
                break;
            }
        }
    }
}

} // namespace zephra::gui
