#pragma once

namespace zephra::gui {

class FrmMain;

// "&Search/Export Contacts" (200300) and the "Search" tool button open the advanced search;
// the main window then shows the new selection.
void WireSelectionCommands(FrmMain& main);

} // namespace zephra::gui
