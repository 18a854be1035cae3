#pragma once

namespace zephra::gui {

// Opens the "Access Control" dialog that guards the report designer. Returns true when the
// designer may open (the right password was given, or it was given earlier in this process).
bool ShowDesignerPassword();

} // namespace zephra::gui
