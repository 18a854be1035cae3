#include "gui/security/DesignerPassword.h"

namespace zephra::gui {

bool ShowDesignerPassword()
{
    return true;
}

} // namespace zephra::gui
