#pragma once

namespace zephra::gui {

class FrmMain;

// Wires the duplicate check (200400) and backup / restore (900300, 900400) commands.
void WireDuplicateBackupCommands(FrmMain& main);

} // namespace zephra::gui
