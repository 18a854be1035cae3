/*
 * An application-wide event filter makes an unmodified F1 open help at the active window's
 * "helpTopic" context. The main window, named frmMain, is left to its own F1 command.
 */
#include "gui/shell/HelpKeyFilter.h"
#include "gui/shell/HelpWindow.h"
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zephra::gui {

void HelpKeyFilter::install()
{
    // The static pointer makes repeated install calls create and install only one filter, owned by
    // qApp.
    static HelpKeyFilter* filter = nullptr;
    if (!filter) {
        filter = new HelpKeyFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

int HelpKeyFilter::contextOf(const QWidget* window)
{
    // A window without the property yields an invalid value, which converts to 0, and openContext
    // shows the contents.
    return window ? window->property("helpTopic").toInt() : 0;
}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // ShortcutOverride is handled too, so F1 arrives as a key press instead of being taken by a
    // shortcut.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An application filter sees the event once for each object it passes through; matching
        // only the focus widget, or the window, opens help once.
        QWidget* window = QApplication::activeWindow();
        // The main window's own F1 command handles it there.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && window &&
            window->objectName() != QLatin1String("frmMain") &&
            watched == (window->focusWidget() ? window->focusWidget() : window)) {
            if (event->type() == QEvent::KeyPress)
                HelpWindow::openContext(contextOf(window));
            event->accept();
            // Only the KeyPress is consumed; the override is accepted and still passed on.
            return event->type() == QEvent::KeyPress;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zephra::gui
