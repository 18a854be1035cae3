#pragma once
#include "core/messaging/MailboxJob.h"
#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace zephra::gui {

// Tools > "Process the Mailbox": reads the mailbox of the preferences for bounces and
// unsubscribe requests (MailboxJob) on a worker thread, with the status lines, progress and
// Cancel, and ends with the summary. "Delete processed messages" removes from the server the
// messages acted on, never anything else.
class TfrmMailbox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMailbox(QWidget* parent = nullptr);
    ~TfrmMailbox() override;
    static void open(QWidget* parent);

    bool running() const { return m_thread != nullptr; }
    const MailboxSummary& lastSummary() const { return m_summary; }
    // The options a run uses (the preferences' server, with the form's choice).
    MailboxOptions options() const;
    void setOptionsForTesting(const MailboxOptions& options) { m_options = options; }

Q_SIGNALS:
    void runFinished();

protected:
    void reject() override;

private:
    void start();
    void finishRun();
    void setRunning(bool running);

    MailboxOptions m_options;
    QLabel* m_server;
    QCheckBox* m_delete;
    QPlainTextEdit* m_status;
    QLabel* m_statusText;
    QProgressBar* m_progress;
    QPushButton* m_start;
    QPushButton* m_close;
    std::unique_ptr<MailboxJob> m_job;
    QThread* m_thread = nullptr;
    MailboxSummary m_summary;
    QString m_runError;
};

} // namespace zephra::gui
