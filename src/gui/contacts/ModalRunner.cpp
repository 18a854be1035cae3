/*
 * Keeps one process-wide handler in a function-local static; RunModal gives the dialog to it while
 * it is set and calls exec() otherwise.
 */
#include "gui/contacts/ModalRunner.h"
#include <QDialog>

namespace zephra::gui {
namespace {
ModalHandler& modalRunnerHandler()
{
    static ModalHandler h;
    return h;
}
} // namespace

int RunModal(QDialog& dialog)
{
    // An empty std::function tests false, so a default or cleared handler falls back to exec().
    if (modalRunnerHandler())
        return modalRunnerHandler()(dialog);
    return dialog.exec();
}

void SetModalHandler(ModalHandler handler)
{
    modalRunnerHandler() = std::move(handler);
}

} // namespace zephra::gui
