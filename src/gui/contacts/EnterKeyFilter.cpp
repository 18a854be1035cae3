/*
 * Turns Enter and Return into Tab inside a form. install() puts one filter, owned by the root, on
 * the root and on each widget inside it at that moment, and takes the default role from every push
 * button. eventFilter() then swallows the key and sends a Tab press to the focused widget instead.
 * Plain and rich text edits, item views and widgets whose parent is an item view get Enter
 * unchanged.
 */
#include "gui/contacts/EnterKeyFilter.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

namespace zephra::gui {

void EnterKeyFilter::install(QWidget* root)
{
    auto* filter = new EnterKeyFilter(root);
    // Widgets created after this call are not watched, so install() must follow the building of
    // the controls.
    root->installEventFilter(filter);
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        w->installEventFilter(filter);
    // Enter never presses a default button.
    const QList<QPushButton*> buttons = root->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
        qobject_cast<QAbstractItemView*>(w) || (w->parentWidget() && qobject_cast<QAbstractItemView*>(w->parentWidget())))
        return false;
    // A ShortcutOverride is passed on unhandled; only the KeyPress that follows moves the focus.
    if (event->type() == QEvent::ShortcutOverride)
        return false;
    // The first widget that sees the key moves focus on; the event then stops here.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &tab);
    return true;
}

} // namespace zephra::gui
