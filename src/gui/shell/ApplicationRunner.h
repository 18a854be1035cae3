#pragma once
#include "core/startup/StartupSequence.h"
#include <QStringList>
#include <memory>

namespace zephra {
class DataStore;
}

namespace zephra::gui {

class FrmMain;

// Starts the program: process settings, splash, start-up sequence, main window, message loop.
class ApplicationRunner {
public:
    static int run(int argc, char* argv[]);
    // Process-wide settings of the GUI (style, fonts, formats). Tests call it too.
    static void configureApplication();
    // The start-up with its splash; a busy register offers Retry until it opens or the user
    // gives up. `startup` keeps the last run (its failure text).
    static StartupSequence::Outcome runStartup(DataStore& store, std::unique_ptr<StartupSequence>& startup);
    // SIGTERM or SIGHUP: close any dialog, then end as Exit does without asking.
    static void endOnSignal(FrmMain& main);
};

} // namespace zephra::gui
