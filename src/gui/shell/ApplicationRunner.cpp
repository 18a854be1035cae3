/*
 * Runs the program from QApplication creation to the end of the event loop. run sets process-wide
 * settings, records the program and data directories, makes a DataStore current and installs a
 * BusyWaitDialog as the handler for database waits. It then builds and wires the main window
 * before runStartup opens the data. Only a Ready outcome shows the main window; a logout or
 * shutdown signal later goes through endOnSignal. On every return the current store and busy
 * handler are cleared, because both are locals of run.
 */
#include "gui/shell/ApplicationRunner.h"
#include "core/datastore/DataStore.h"
#include "core/startup/AppState.h"
#include "core/startup/StartupSequence.h"
#include "core/datastore/BusyWait.h"
#include "gui/shell/BusyWaitDialog.h"
#include "gui/shell/FrmAbout.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/HelpKeyFilter.h"
#include "gui/shell/SignalWatcher.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLocale>
#include <QStyleFactory>

namespace zephra::gui {

void ApplicationRunner::configureApplication()
{
    QApplication::setApplicationName(QStringLiteral("ZEPHRA Contacts"));
    QApplication::setOrganizationName(QStringLiteral("ZEPHRA"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Dates show as dd/mm/yyyy whatever the machine's regional settings say.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    HelpKeyFilter::install();
}

void ApplicationRunner::endOnSignal(FrmMain& main)
{
    // A dialog in front (a form, a message) is closed first, as the user would close it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Hidden dialogs are skipped; each visible one is rejected as Cancel would.
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
    }
    main.endSession();
    // quit ends app.exec in run, which then closes the store.
    QCoreApplication::quit();
}

StartupSequence::Outcome ApplicationRunner::runStartup(DataStore& store, std::unique_ptr<StartupSequence>& startup)
{
    for (;;) {
        // A fresh splash is made each pass and deleted right after the run, so a retry shows it
        // again.
        auto* splash = new FrmAbout;
        splash->show();
        splash->repaint();
        QApplication::processEvents();
        // Closing first makes every attempt, a retry included, start from a closed store.
        store.close();
        startup = std::make_unique<StartupSequence>(store, splash);
        const StartupSequence::Outcome outcome = startup->run(QCoreApplication::arguments());
        delete splash;
        // Another workstation holds the register while a check must write: wait or give up.
        if (outcome != StartupSequence::Outcome::Busy ||
            ShowMessageKind(startup->failureText(outcome), QStringLiteral("retry")) != QMessageBox::Retry)
            return outcome;
    }
}

int ApplicationRunner::run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    configureApplication();

    AppState& state = AppState::instance();
    state.programDir = QCoreApplication::applicationDirPath();
    state.dataDir = QDir::currentPath();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    DataStore store(state.dataDir);
    DataStore::setCurrent(&store);
    BusyWaitDialog busyWait;
    BusyWait::setHandler(&busyWait);

    FrmMain main;
    main.setLoginHandler([] { return CheckModuleAccess(999990, true); });
    // Commands are wired before start-up, so the main window has them when it is shown.
    WireCommands(main);

    std::unique_ptr<StartupSequence> startup;
    const StartupSequence::Outcome outcome = runStartup(store, startup);
    QApplication::restoreOverrideCursor();

    // Stopped ends the program with an error message and exit code 1.
    if (outcome == StartupSequence::Outcome::Stopped) {
        ShowMessageKind(startup->failureText(outcome), QStringLiteral("error"));
        BusyWait::setHandler(nullptr);
        return 1;
    }
    if (outcome != StartupSequence::Outcome::Ready) {
        // Any other outcome that is not Ready, including Busy after the user declined Retry, shows
        // the CannotOpen text as a warning.
        ShowMessageKind(startup->failureText(StartupSequence::Outcome::CannotOpen), QStringLiteral("warning"));
        BusyWait::setHandler(nullptr);
        return 1;
    }
    // A logout or shutdown ends the program as Exit does: layout saved, scratch files removed.
    SignalWatcher endSignals;
    QObject::connect(&endSignals, &SignalWatcher::endRequested, &main, [&main] { endOnSignal(main); });
    main.show();
    const int rc = app.exec();
    // Teardown clears the current store and the busy handler before store and busyWait go out of
    // scope.
    store.close();
    DataStore::setCurrent(nullptr);
    BusyWait::setHandler(nullptr);
    return rc;
}

} // namespace zephra::gui
