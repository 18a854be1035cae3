/*
 * Asks the confirm question, then runs the removal under the wait cursor, turning a DbError into
 * the failure text for the error box.
 */
#include "gui/contacts/DeleteSequence.h"
#include "core/datastore/DbError.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QGuiApplication>

namespace zephra::gui {

bool RunDeleteSequence(const QString& question, const std::function<void()>& remove,
                       const std::function<void()>& refresh)
{
    if (ShowMessageKind(question, QStringLiteral("confirm")) != QMessageBox::Yes)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool done = false;
    QString failure;
    try {
        remove();
        done = true;
    } catch (const DbError& e) {
        failure = e.userText();
    }
    // refresh runs and the cursor comes back before any error box, so the message appears over the
    // reloaded list with the normal cursor.
    if (refresh)
        refresh();
    QGuiApplication::restoreOverrideCursor();
    if (!done)
        ShowMessageKind(QStringLiteral("Unable to delete data - ") + failure, QStringLiteral("error"));
    return done;
}

} // namespace zephra::gui
