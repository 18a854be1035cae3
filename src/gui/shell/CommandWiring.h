#pragma once

namespace zephra::gui {

class FrmMain;

// Connects the main window's commands to the modules that serve them. A command whose
// module is not wired stays disabled.
void WireCommands(FrmMain& main);

} // namespace zephra::gui
