#pragma once

namespace zephra::gui {

class FrmMain;

// The Reports menu: each report item opens the report options for its kind after the module
// access check.
void WireReportsCommands(FrmMain& main);

} // namespace zephra::gui
