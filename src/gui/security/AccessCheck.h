#pragma once

namespace zephra::gui {

// The module access check every guarded command runs first. `moduleCode` is the six-digit
// code (five-digit module code and one-digit sub-code, e.g. 100100). Returns true when the
// command may go ahead; it may ask for a user's name and password. With `switchUser` a
// granted login becomes the current user (the start-up login uses it with 999990).
bool CheckModuleAccess(int moduleCode, bool switchUser = false);

} // namespace zephra::gui
