/*
 * Binds command 200300 to the advanced search, applying data changes only when the search form
 * ran.
 */
#include "gui/selection/SelectionCommands.h"
#include "gui/selection/TfrmAdvsrch.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireSelectionCommands(FrmMain& main)
{
    FrmMain* w = &main;
    main.setCommand(200300, [w] {
        if (OpenAdvancedSearch(w))
            w->applyDataChanges();
    });
}

} // namespace zephra::gui
