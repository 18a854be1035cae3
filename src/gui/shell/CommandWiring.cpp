#include "gui/shell/CommandWiring.h"
#include "gui/security/SecurityCommands.h"
#include "gui/shell/FrmMain.h"

namespace zephra::gui {

void WireCommands(FrmMain& main)
{
    FrmMain* w = &main;
    main.setCommand(300300, [w] { OpenSupervisorForm(w); });
    main.setCommand(300400, [w] { OpenUsersForm(w); });
    main.setCommand(300500, [w] { OpenModuleForm(w); });
}

} // namespace zephra::gui
