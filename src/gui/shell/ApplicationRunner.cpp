#include "gui/shell/ApplicationRunner.h"
#include "core/datastore/DataStore.h"
#include "core/shell/AppState.h"
#include "core/shell/StartupSequence.h"
#include "gui/shell/FrmAbout.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/HelpKeyFilter.h"
#include <QApplication>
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

    FrmMain main;
    main.setLoginHandler([] { return CheckModuleAccess(999990, true); });
    WireCommands(main);
    auto* splash = new FrmAbout;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    StartupSequence startup(store, splash);
    const StartupSequence::Outcome outcome = startup.run(QCoreApplication::arguments());
    delete splash;
    QApplication::restoreOverrideCursor();

    if (outcome == StartupSequence::Outcome::Stopped) {
        ShowMessageKind(startup.errorText(), QStringLiteral("error"));
        return 1;
    }
    if (outcome == StartupSequence::Outcome::CannotOpen) {
        ShowMessageKind(StartupSequence::cannotOpenMessage(), QStringLiteral("warning"));
        return 1;
    }
    main.show();
    const int rc = app.exec();
    store.close();
    DataStore::setCurrent(nullptr);
    return rc;
}

} // namespace zephra::gui
