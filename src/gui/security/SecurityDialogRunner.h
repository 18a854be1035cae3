#pragma once
#include <functional>

class QDialog;

namespace zephra::gui {

// Every security dialog is shown modally through RunSecurityDialog. Tests set a runner that
// shows the dialog without a blocking loop and drives it; an empty runner restores exec().
using SecurityDialogRunner = std::function<void(QDialog& dialog)>;
void SetSecurityDialogRunner(SecurityDialogRunner runner);
void RunSecurityDialog(QDialog& dialog);

// Called after a login through the dialog with the current user's side-bar width
// (the main window sets its side bar from it).
using SideBarWidthSetter = std::function<void(int width)>;
void SetSideBarWidthSetter(SideBarWidthSetter setter);
void ApplySideBarWidth(int width);

} // namespace zephra::gui
