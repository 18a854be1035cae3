#pragma once
#include <QStringList>

namespace zephra::gui {

// Starts the program: process settings, splash, start-up sequence, main window, message loop.
class ApplicationRunner {
public:
    static int run(int argc, char* argv[]);
    // Process-wide settings of the GUI (style, fonts, formats). Tests call it too.
    static void configureApplication();
};

} // namespace zephra::gui
