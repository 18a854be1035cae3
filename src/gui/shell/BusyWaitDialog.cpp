/*
 * Implements BusyWaitHandler as a progress box. The data layer calls waiting or waitingForServer
 * repeatedly with the elapsed time; each call pumps events briefly and reports whether to keep
 * waiting, and finished closes the box. m_depth counts waits nested inside the event processing of
 * an outer wait.
 */
#include "gui/shell/BusyWaitDialog.h"
#include "core/datastore/DbError.h"
#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

namespace zephra::gui {

BusyWaitDialog::BusyWaitDialog() = default;

BusyWaitDialog::~BusyWaitDialog()
{
    delete m_dialog;
}

QString BusyWaitDialog::waitingText()
{
    return DbError::busyMessage() + QStringLiteral(".\nWaiting for it to finish ...");
}

QString BusyWaitDialog::serverWaitingText()
{
    return DbError::connectionLostMessage() + QStringLiteral(".\nWaiting for the server to answer again ...");
}

bool BusyWaitDialog::waiting(int elapsedMs)
{
    return wait(elapsedMs, waitingText());
}

bool BusyWaitDialog::waitingForServer(int elapsedMs)
{
    return wait(elapsedMs, serverWaitingText());
}

bool BusyWaitDialog::wait(int elapsedMs, const QString& text)
{
    // Only the outermost wait changes the text, so a nested wait does not relabel the box an outer
    // wait is describing.
    if (m_dialog && m_depth == 0 && m_dialog->labelText() != text)
        m_dialog->setLabelText(text);
    // At 100 ms no box exists; the first call at 400 ms or later creates it. A range of 0 to 0
    // makes the bar a busy indicator.
    if (elapsedMs >= kShowAfterMs && !m_dialog) {
        m_dialog = new QProgressDialog(text, QStringLiteral("&Cancel"), 0, 0, QApplication::activeWindow());
        m_dialog->setObjectName(QStringLiteral("dlgBusyWait"));
        m_dialog->setWindowTitle(QStringLiteral("Please Wait"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->show();
    }
    // A statement run while the window repaints waits in the same box.
    // Before the box is up no click or key may start another command meanwhile.
    ++m_depth;
    // Events are processed for at most 50 ms per call.
    QApplication::processEvents(m_dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 50);
    --m_depth;
    const bool cancelled = m_dialog && m_dialog->wasCanceled();
    // Sleeps 20 ms between polls unless cancelled; returning false tells the caller to stop
    // waiting.
    if (!cancelled)
        QThread::msleep(20);
    return !cancelled;
}

void BusyWaitDialog::finished()
{
    // finished from a nested wait leaves the box to the outer wait.
    if (m_depth > 0 || !m_dialog)
        return;
    m_dialog->hide();
    // deleteLater rather than delete, since finished can run while events for the box are still
    // being handled.
    m_dialog->deleteLater();
    m_dialog = nullptr;
}

} // namespace zephra::gui
