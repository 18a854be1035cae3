#pragma once
#include "core/messaging/EmailCampaign.h"
#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;

namespace zephra::gui {

// "Send E-Mail": sends one template to the selected contacts. The run is a core SendingJob on
// a worker thread; the form shows its status lines and progress, answers "Stop" at once and
// stays responsive. Tag 900030 opens the SMS kind of the form, whose run comes from the SMS
// job maker when one is set.
class TfrmMailsend : public QDialog {
    Q_OBJECT
public:
    TfrmMailsend(int tag, int record, bool skipSent, QWidget* parent = nullptr);
    ~TfrmMailsend() override;

    // Opens the form modally on template `record` (email.record or sms.record).
    static void open(QWidget* parent, int tag, int record, bool skipSent);
    using SmsJobMaker = std::function<std::unique_ptr<SendingJob>(int record, bool skipSent)>;
    static void setSmsJobMaker(SmsJobMaker maker);
    // A read-only field that shows a value: not reached by Tab, on the window's colour.
    static QLineEdit* shownField(const char* name, QWidget* parent);

    bool isSms() const { return m_tag == 900030; }
    bool running() const { return m_thread != nullptr; }
    // "&Start": the checks, then the run on its worker thread (returns at once).
    void start();
    // "Close" / "Stop".
    void closeOrStop();
    void viewMessage();
    QString statusText() const;
    const SendOutcome& lastOutcome() const { return m_outcome; }

    void done(int result) override;

Q_SIGNALS:
    // A run has ended and the form is ready again.
    void runFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setRunning(bool running);
    void finishRun();
    void appendStatus(const QString& line);

    int m_tag;
    int m_record;
    bool m_skipSent;
    EmailCampaignOptions m_options;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_subject;
    QLabel* m_fromLabel;
    QLabel* m_toLabel;
    QGroupBox* m_criteria;
    QCheckBox* m_personal;
    QLabel* m_bccLabel;
    QSpinBox* m_bcc;
    QPushButton* m_view;
    QPlainTextEdit* m_status;
    QLabel* m_notice;
    QPushButton* m_start;
    QPushButton* m_close;
    QLabel* m_statusText;
    QProgressBar* m_progress;
    std::unique_ptr<SendingJob> m_job;
    QThread* m_thread = nullptr;
    SendOutcome m_outcome;
    QString m_runError;
    bool m_firstShow = true;
};

} // namespace zephra::gui
