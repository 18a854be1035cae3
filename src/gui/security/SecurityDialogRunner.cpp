/*
 * Holds the replaceable dialog runner and side-bar width setter in function-local statics, each
 * built on first use.
 */
#include "gui/security/SecurityDialogRunner.h"
#include <QDialog>

namespace zephra::gui {
namespace {
SecurityDialogRunner& secDialogRunner()
{
    static SecurityDialogRunner r;
    return r;
}

SideBarWidthSetter& secSideBarSetter()
{
    static SideBarWidthSetter s;
    return s;
}
} // namespace

void SetSecurityDialogRunner(SecurityDialogRunner runner)
{
    secDialogRunner() = std::move(runner);
}

void RunSecurityDialog(QDialog& dialog)
{
    if (secDialogRunner())
        secDialogRunner()(dialog);
    else
        dialog.exec();
}

void SetSideBarWidthSetter(SideBarWidthSetter setter)
{
    secSideBarSetter() = std::move(setter);
}

void ApplySideBarWidth(int width)
{
    // With no setter installed the width is dropped.
    if (secSideBarSetter())
        secSideBarSetter()(width);
}

} // namespace zephra::gui
