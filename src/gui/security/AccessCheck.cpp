#include "gui/security/AccessCheck.h"

namespace zephra::gui {

bool CheckModuleAccess(int moduleCode, bool switchUser)
{
    (void)moduleCode;
    (void)switchUser;
    return true;
}

} // namespace zephra::gui
