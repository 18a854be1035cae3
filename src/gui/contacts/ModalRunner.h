#pragma once
#include <functional>

class QDialog;

namespace zephra::gui {

// Every modal opening of the contact forms goes through RunModal, so that tests can drive a
// nested form without a blocking event loop: while a handler is set it receives the dialog
// (not yet shown) and returns the result instead of exec().
using ModalHandler = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);
void SetModalHandler(ModalHandler handler);

} // namespace zephra::gui
