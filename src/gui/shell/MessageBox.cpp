/*
 * Sends every program message through one function, which either shows a modal QMessageBox or
 * hands the message to an installed handler instead. MessageKindOf reduces a free-form kind word
 * to one of five kinds, and ShowMessageKind uses that kind to choose title, icon, buttons and
 * default. The handler is one process-wide slot, set or cleared with SetMessageHandler.
 */
#include "gui/shell/MessageBox.h"
#include <QApplication>

namespace zephra::gui {
namespace {
MessageHandler& handler()
{
    // A function-local static, so the slot exists before the first call; while it holds an empty
    // function, real boxes are shown.
    static MessageHandler h;
    return h;
}
} // namespace

void SetMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

QString MessageKindOf(const QString& kind)
{
    // Only the start of the lowered word counts: "WARN" gives warning, "information" gives info
    // and "confirm-yes" gives confirm, while anything else, the empty word included, gives error.
    const QString k = kind.toLower();
    if (k.startsWith(QLatin1String("warn")))
        return QStringLiteral("warning");
    if (k.startsWith(QLatin1String("info")))
        return QStringLiteral("info");
    if (k.startsWith(QLatin1String("conf")))
        return QStringLiteral("confirm");
    if (k.startsWith(QLatin1String("retry")))
        return QStringLiteral("retry");
    return QStringLiteral("error");
}

QMessageBox::StandardButton ShowMessageKind(const QString& text, const QString& kind)
{
    const QString k = MessageKindOf(kind);
    // The handler receives only the normalised kind, never the raw word.
    if (handler())
        return handler()(k, text);
    QMessageBox box(QApplication::activeWindow());
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);
    if (k == QLatin1String("warning")) {
        box.setWindowTitle(QStringLiteral("Warning"));
        box.setIcon(QMessageBox::Warning);
    } else if (k == QLatin1String("info")) {
        box.setWindowTitle(QStringLiteral("Information"));
        box.setIcon(QMessageBox::Information);
    } else if (k == QLatin1String("confirm")) {
        box.setWindowTitle(QStringLiteral("Confirm"));
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // "confirm-yes" asks the same question with Yes as the default button.
        box.setDefaultButton(kind.toLower() == QLatin1String("confirm-yes") ? QMessageBox::Yes : QMessageBox::No);
    } else if (k == QLatin1String("retry")) {
        box.setWindowTitle(QStringLiteral("Warning"));
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
    } else {
        box.setWindowTitle(QStringLiteral("Error"));
        box.setIcon(QMessageBox::Critical);
    }
    // Confirm and retry set their own buttons above; every other kind gets a single Ok.
    if (k != QLatin1String("confirm") && k != QLatin1String("retry"))
        box.setStandardButtons(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace zephra::gui
