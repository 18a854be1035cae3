/*
 * Runs the mailbox processing in a dialog. The constructor reads the mail options from the
 * preferences and builds the form. start() creates a MailboxJob from options() and runs its run()
 * on a QThread, and finishRun() reports the outcome once that thread finishes. The job's log lines
 * and progress reach the status box and progress bar through signal connections. The worker stores
 * its summary or error text in m_summary and m_runError, which finishRun reads only after waiting
 * for the thread. A non-null m_thread marks a run in progress; in that state reject() and the
 * destructor cancel the job instead of simply closing.
 */
#include "gui/messaging/TfrmMailbox.h"
#include "core/datastore/DbError.h"
#include "core/messaging/CurlMailSession.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/shell/MessageBox.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace zephra::gui {

// A DbError raised while building or running the form is shown as an error message instead of
// reaching the caller.
void TfrmMailbox::open(QWidget* parent)
{
    try {
        TfrmMailbox form(parent);
        RunModal(form);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

TfrmMailbox::TfrmMailbox(QWidget* parent) : QDialog(parent), m_options(MailboxOptions::fromPreferences(false))
{
    setObjectName(QStringLiteral("TfrmMailbox"));
    setWindowTitle(QStringLiteral("Process the Mailbox"));
    auto* top = new QVBoxLayout(this);

    // With no host the label says so. Otherwise it shows the session's mailbox URL, followed by
    // the user name in parentheses when one is set, as in "Mailbox: <url> (name)".
    const QString where = m_options.server.host.isEmpty()
                              ? QStringLiteral("No mail server is set in the preferences.")
                              : QStringLiteral("Mailbox: ") + CurlMailSession(m_options.server).mailboxUrl() +
                                    (m_options.server.userName.isEmpty()
                                         ? QString()
                                         : QStringLiteral(" (") + m_options.server.userName + QLatin1Char(')'));
    m_server = new QLabel(where, this);
    m_server->setObjectName(QStringLiteral("lblServer"));
    m_server->setTextFormat(Qt::PlainText);
    top->addWidget(m_server);
    auto* about = new QLabel(QStringLiteral("Bounces mark the address undeliverable (three soft bounces within 30 days "
                                            "count as one hard bounce); unsubscribe requests clear the contact's "
                                            "e-mail consent. Other messages are left alone."),
                             this);
    about->setObjectName(QStringLiteral("lblAbout"));
    about->setWordWrap(true);
    top->addWidget(about);
    m_delete = new QCheckBox(QStringLiteral("&Delete processed messages from the server"), this);
    m_delete->setObjectName(QStringLiteral("chkDelete"));
    top->addWidget(m_delete);

    auto* statusLabel = new QLabel(QStringLiteral("S&tatus:"), this);
    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("memStatus"));
    m_status->setReadOnly(true);
    m_status->setTabChangesFocus(true);
    m_status->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_status->setMinimumSize(520, 200);
    statusLabel->setBuddy(m_status);
    top->addWidget(statusLabel);
    top->addWidget(m_status, 1);

    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("lblProgress"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgMailbox"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    top->addWidget(m_statusText);
    top->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("&Process"), this);
    m_start->setObjectName(QStringLiteral("btnProcess"));
    m_start->setDefault(true);
    // Without a host there is no server to read, so Process stays disabled.
    m_start->setEnabled(!m_options.server.host.isEmpty());
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    top->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &TfrmMailbox::start);
    connect(m_close, &QPushButton::clicked, this, &TfrmMailbox::reject);
}

TfrmMailbox::~TfrmMailbox()
{
    // A run still going when the form is destroyed is cancelled and waited for. The worker lambda
    // writes into this object's members, so it must end before they are destroyed.
    if (m_thread) {
        m_job->cancel();
        m_thread->wait();
        delete m_thread;
    }
}

MailboxOptions TfrmMailbox::options() const
{
    // The copy combines the preferences' server with the check box state at the moment of the
    // call.
    MailboxOptions o = m_options;
    o.deleteProcessed = m_delete->isChecked();
    return o;
}

void TfrmMailbox::setRunning(bool running)
{
    m_start->setEnabled(!running);
    m_delete->setEnabled(!running);
    // While running, the Close button becomes Cancel; reject() decides what a click does by
    // looking at m_thread.
    m_close->setText(running ? QStringLiteral("&Cancel") : QStringLiteral("&Close"));
}

void TfrmMailbox::reject()
{
    if (m_thread) {
        // Cancel: the message in hand is finished or not begun; the run then ends.
        m_job->cancel();
        // Disabling the button prevents repeated cancels; finishRun enables it again.
        m_close->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void TfrmMailbox::start()
{
    // A click while a run is in progress is ignored.
    if (m_thread)
        return;
    m_status->clear();
    // The results of an earlier run are cleared, so finishRun judges only this run.
    m_summary = MailboxSummary{};
    m_runError.clear();
    m_job = std::make_unique<MailboxJob>(options());
    connect(m_job.get(), &LongJob::logLine, m_status, &QPlainTextEdit::appendPlainText);
    connect(m_job.get(), &LongJob::progress, this, [this](qint64 done, qint64 total, const QString& text) {
        m_statusText->setText(text);
        // A total of zero leaves the bar unchanged. The range is capped at 1 << 30 so it fits in
        // an int.
        if (total > 0) {
            m_progress->setRange(0, int(std::min<qint64>(total, 1 << 30)));
            m_progress->setValue(int(std::min(done, total)));
        }
    });
    setRunning(true);
    // The lambda captures the job pointer directly; m_job keeps ownership and is reset only after
    // the thread has been waited for.
    MailboxJob* job = m_job.get();
    m_thread = QThread::create([this, job] {
        try {
            // Exceptions are caught inside the worker and turned into m_runError text, which
            // finishRun reads on the GUI thread.
            m_summary = job->run();
        } catch (const DbError& e) {
            m_runError = e.userText();
        } catch (const std::exception& e) {
            m_runError = LongJob::failureText(e);
        }
    });
    m_thread->setObjectName(QStringLiteral("MailboxRun"));
    // The receiver lives on the GUI thread while finished is emitted from the worker, so finishRun
    // runs queued on the GUI thread.
    connect(m_thread, &QThread::finished, this, &TfrmMailbox::finishRun);
    m_thread->start();
}

void TfrmMailbox::finishRun()
{
    // Guards against a second call after the run has already been cleaned up.
    if (!m_thread)
        return;
    // Waiting ensures the thread has fully ended before deleteLater, and that its writes to
    // m_summary and m_runError are complete.
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    // Progress and log-line events queued by the worker are delivered now, before the job is
    // disconnected and destroyed, so the last status text and log lines still appear.
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(m_status);
    m_job->disconnect(this);
    m_job.reset();
    m_close->setEnabled(true);
    setRunning(false);
    // An exception from the run overrides whatever summary exists: the result becomes Failed, and
    // the error text is also added to the status log.
    if (!m_runError.isEmpty()) {
        m_summary.end = MailboxSummary::End::Failed;
        m_summary.error = m_runError;
        m_status->appendPlainText(m_runError);
    }
    if (m_summary.end == MailboxSummary::End::Failed) {
        m_statusText->setText(QStringLiteral("Failed"));
        ShowMessageKind(m_summary.error, QStringLiteral("error"));
    } else {
        m_statusText->setText(m_summary.end == MailboxSummary::End::Cancelled ? QStringLiteral("Stopped")
                                                                              : QStringLiteral("Completed"));
        ShowMessageKind(m_summary.text(), QStringLiteral("info"));
    }
    // Emitted last, after the controls are back in their idle state and the message has been
    // shown.
    Q_EMIT runFinished();
}

} // namespace zephra::gui
