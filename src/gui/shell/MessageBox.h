#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

namespace zephra::gui {

// Every message box of the program goes through ShowMessageKind. The kind word, compared in
// lower case by its first letters, selects "warning", "info", "confirm" (Yes/No, No the
// default; "confirm-yes" makes Yes the default), "retry" (Retry/Cancel, Retry the default)
// or else "error". Returns the button pressed.
QMessageBox::StandardButton ShowMessageKind(const QString& text, const QString& kind);

// The seam tests use: while a handler is set, it receives each box (kind normalised to
// "warning", "info", "confirm", "retry" or "error") and returns the button instead of a box showing.
using MessageHandler = std::function<QMessageBox::StandardButton(const QString& kind, const QString& text)>;
void SetMessageHandler(MessageHandler handler);

// The normalised kind of a kind word.
QString MessageKindOf(const QString& kind);

} // namespace zephra::gui
