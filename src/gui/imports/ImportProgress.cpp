/*
 * Forwards a LongJob's progress signal to a status label and a progress bar. It lets queued events
 * run, so the window repaints and takes clicks while the job holds the user-interface thread.
 * ShowImportOutcome then reports the finished run in one message box.
 */
#include "gui/imports/ImportProgress.h"
#include "core/startup/AppState.h"
#include "core/base/LongJob.h"
#include "gui/shell/MessageBox.h"
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace zephra::gui {

ImportProgress::ImportProgress(LongJob& job, QLabel* status, QProgressBar* bar, QObject* parent)
    : QObject(parent), m_status(status), m_bar(bar)
{
    connect(&job, &LongJob::progress, this, &ImportProgress::show);
    // The pump timer starts here, so the first event pass comes no later than 50 ms after
    // construction.
    m_pump.start();
}

void ImportProgress::show(qint64 done, qint64 total, const QString& text)
{
    const bool textChanged = m_status && m_status->text() != text;
    if (m_status && textChanged)
        m_status->setText(text);
    if (m_bar) {
        // Bytes may pass what an int holds: show per mille.
        m_bar->setRange(0, total > 0 ? 1000 : 0);
        m_bar->setValue(total > 0 ? int(done * 1000 / total) : 0);
    }
    // A new text is painted at once. Otherwise events run at most every 50 ms, so a Cancel click
    // is seen without pumping on every signal.
    if (textChanged || m_pump.elapsed() >= 50) {
        QCoreApplication::processEvents();
        m_pump.restart();
    }
}

void ShowImportOutcome(bool ok, bool cancelled, const QString& summary, const QString& fault)
{
    // A run that neither succeeded nor was cancelled and has no fault text shows no box at all.
    if (ok) {
        AppState::instance().dataChanged = true;
        ShowMessageKind(summary, QStringLiteral("info"));
    } else if (cancelled) {
        ShowMessageKind(QStringLiteral("The import was cancelled. Nothing has been changed."), QStringLiteral("info"));
    } else if (!fault.isEmpty()) {
        ShowMessageKind(QStringLiteral("The import stopped and nothing has been changed.\n") + fault,
                        QStringLiteral("error"));
    }
}

} // namespace zephra::gui
