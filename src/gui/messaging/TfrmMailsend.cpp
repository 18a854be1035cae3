/*
 * Sends one e-mail or SMS template to its recipients from a modal dialog. The constructor loads
 * the campaign options (e-mail only) and the template, then builds the read-only header, the
 * personalise and BCC choices and the status log. start() validates, builds a SendingJob and runs
 * it on a QThread, whose log and progress signals are queued back to the GUI thread. When the
 * thread finishes, finishRun() collects the job's SendOutcome, stores it unless already stored,
 * reports it and re-enables the form. Close, Stop and done() cancel a running job instead of
 * closing, and the destructor cancels and waits as a last resort.
 */
#include "gui/messaging/TfrmMailsend.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmEmaildet.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// The process-wide SMS job maker lives in a function-local static. It stays empty until
// setSmsJobMaker() is called, and start() refuses SMS runs while it is empty.
TfrmMailsend::SmsJobMaker& mailsendSmsMaker()
{
    static TfrmMailsend::SmsJobMaker maker;
    return maker;
}

// Name of the SMS gateway referenced by the first preferences row in record order. It is an empty
// string when there is no row or no matching gateway, and the constructor then shows "Unknown SMS
// Gateway".
QString mailsendGatewayName()
{
    SqlQuery q(QStringLiteral("SELECT g.name FROM prefer p JOIN smsgate g ON (g.record = p.smsgaterecno) ORDER BY p.record"));
    q.exec();
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

} // namespace

// Replaces the maker for every form opened afterwards; an empty function turns SMS runs off again.
void TfrmMailsend::setSmsJobMaker(SmsJobMaker maker)
{
    mailsendSmsMaker() = std::move(maker);
}

// A DbError thrown while constructing (loading options or the template) is shown to the user
// instead of propagating, and the form is then never shown.
void TfrmMailsend::open(QWidget* parent, int tag, int record, bool skipSent)
{
    try {
        TfrmMailsend form(tag, record, skipSent, parent);
        RunModal(form);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

// The tag decides the kind. SMS forms skip the e-mail options, so m_options stays
// default-constructed and the From/To fields, hidden further down, get its empty values.
TfrmMailsend::TfrmMailsend(int tag, int record, bool skipSent, QWidget* parent)
    : QDialog(parent), m_tag(tag), m_record(record), m_skipSent(skipSent)
{
    setObjectName(QStringLiteral("TfrmMailsend"));
    const bool sms = isSms();
    if (!sms)
        m_options = EmailCampaignOptions::fromPreferences(record);
    // This template's subject titles the window and its sent state decides whether Start is
    // enabled. SMS templates come from the store, e-mail ones from the options just loaded.
    const MessageTemplate shown = sms ? TemplateStore(TemplateKind::Sms).load(record) : m_options.message;
    // Not the send dialog's title: this window sends one message, named in its title.
    setWindowTitle((sms ? QStringLiteral("Sending SMS: ") : QStringLiteral("Sending E-Mail: ")) + shown.subject.simplified());

    auto* top = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    m_fromLabel = new QLabel(QStringLiteral("From:"), this);
    m_from = TfrmMailsend::shownField("edtFrom", this);
    m_from->setText(m_options.from);
    m_toLabel = new QLabel(QStringLiteral("To:"), this);
    m_to = TfrmMailsend::shownField("edtTo", this);
    m_to->setText(m_options.bccTo);
    auto* subjectLabel = new QLabel(QStringLiteral("Subject:"), this);
    m_subject = TfrmMailsend::shownField("edtSubject", this);
    m_subject->setText(shown.subject);
    fields->addWidget(m_fromLabel, 0, 0);
    fields->addWidget(m_from, 0, 1);
    fields->addWidget(m_toLabel, 1, 0);
    fields->addWidget(m_to, 1, 1);
    fields->addWidget(subjectLabel, 2, 0);
    fields->addWidget(m_subject, 2, 1);
    fields->setColumnStretch(1, 1);
    top->addLayout(fields);

    m_criteria = new QGroupBox(this);
    m_criteria->setObjectName(QStringLiteral("grpCriteria"));
    auto* criteria = new QHBoxLayout(m_criteria);
    m_personal = new QCheckBox(QStringLiteral("Send &Personalized E-mail:"), m_criteria);
    m_personal->setObjectName(QStringLiteral("chkPersonal"));
    // Right-to-left layout puts the tick box after its caption.
    m_personal->setLayoutDirection(Qt::RightToLeft);
    m_personal->setChecked(m_options.personalised);
    m_bccLabel = new QLabel(QStringLiteral("&Maximum BCC Per E-mail:"), m_criteria);
    m_bcc = new QSpinBox(m_criteria);
    m_bcc->setObjectName(QStringLiteral("spnMaxbcc"));
    m_bcc->setRange(0, 999);
    m_bcc->setValue(m_options.maxBcc);
    m_bcc->setToolTip(QStringLiteral("0 sends 200 blind copies per e-mail"));
    m_bccLabel->setBuddy(m_bcc);
    m_view = new QPushButton(QStringLiteral("View Message"), m_criteria);
    m_view->setObjectName(QStringLiteral("cmdView"));
    criteria->addWidget(m_personal);
    criteria->addSpacing(16);
    criteria->addWidget(m_bccLabel);
    criteria->addWidget(m_bcc);
    criteria->addStretch();
    criteria->addWidget(m_view);
    top->addWidget(m_criteria);

    auto* statusLabel = new QLabel(QStringLiteral("Status:"), this);
    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("memStatus"));
    m_status->setReadOnly(true);
    m_status->setTabChangesFocus(true);
    m_status->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_status->setMinimumSize(560, 220);
    statusLabel->setBuddy(m_status);
    top->addWidget(statusLabel);
    top->addWidget(m_status, 1);

    m_notice = new QLabel(sms ? QStringLiteral("Ensure that you are connected to the Internet before sending SMS!")
                              : QStringLiteral("Ensure that you are connected to the Internet before sending e-mails!"),
                          this);
    m_notice->setObjectName(QStringLiteral("lblNotice"));
    QFont bold = m_notice->font();
    bold.setBold(true);
    m_notice->setFont(bold);
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_notice);
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    top->addLayout(buttons);

    auto* bar = new QHBoxLayout;
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("lblStatusText"));
    m_statusText->setFrameShape(QFrame::StyledPanel);
    m_statusText->setMinimumWidth(200);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    bar->addWidget(m_statusText, 1);
    bar->addWidget(m_progress, 2);
    top->addLayout(bar);

    // SMS has no sender, BCC or personalising choices, so those widgets are hidden and the group
    // caption names the gateway instead.
    if (sms) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_fromLabel, m_from, m_toLabel, m_to, m_personal, m_bccLabel, m_bcc})
            w->hide();
        const QString gateway = mailsendGatewayName();
        m_criteria->setTitle(QStringLiteral("Sending SMS To ") +
                             (gateway.isEmpty() ? QStringLiteral("Unknown SMS Gateway") : gateway));
    }

    // A template already stamped as sent cannot be started again from this form.
    m_start->setEnabled(!shown.isSent());
    connect(m_start, &QPushButton::clicked, this, &TfrmMailsend::start);
    connect(m_close, &QPushButton::clicked, this, &TfrmMailsend::closeOrStop);
    connect(m_view, &QPushButton::clicked, this, &TfrmMailsend::viewMessage);
    // The tab chain runs through the usable controls only; the From/To/Subject fields take no
    // focus.
    setTabOrder(m_personal, m_bcc);
    setTabOrder(m_bcc, m_view);
    setTabOrder(m_view, m_status);
    setTabOrder(m_status, m_start);
    setTabOrder(m_start, m_close);
    EnterKeyFilter::install(this);
    resize(640, 480);
}

// finishRun() normally clears m_thread first. If the form is destroyed mid-run, the job is
// cancelled and the thread joined before m_job frees the job the thread still uses. The wait
// cursor pushed by setRunning(true) is popped here.
TfrmMailsend::~TfrmMailsend()
{
    if (m_thread) {
        m_job->cancel();
        m_thread->wait();
        delete m_thread;
        QApplication::restoreOverrideCursor();
    }
}

// Initial focus is set on the first show only: View for SMS, Personalise for e-mail. Later
// re-shows keep wherever focus was.
void TfrmMailsend::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        if (isSms())
            m_view->setFocus();
        else
            m_personal->setFocus();
    }
}

QString TfrmMailsend::statusText() const
{
    return m_status->toPlainText();
}

// Keeps the log scrolled to its newest line.
void TfrmMailsend::appendStatus(const QString& line)
{
    m_status->appendPlainText(line);
    m_status->verticalScrollBar()->setValue(m_status->verticalScrollBar()->maximum());
}

// Toggles every control a run must not change. The override cursor is pushed for true and popped
// for false, so calls must pair. On stopping, the progress bar and status text reset and focus
// goes to Close.
void TfrmMailsend::setRunning(bool running)
{
    m_start->setEnabled(!running);
    m_close->setText(running ? QStringLiteral("Stop") : QStringLiteral("Close"));
    for (QWidget* w : std::initializer_list<QWidget*>{m_personal, m_bccLabel, m_bcc, m_view})
        w->setEnabled(!running);
    if (running) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
        m_statusText->clear();
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_close->setFocus();
    }
}

// Returns at once while a run exists or Start is disabled, so repeated clicks or direct calls
// cannot start a second job.
void TfrmMailsend::start()
{
    if (m_thread || !m_start->isEnabled())
        return;
    if (isSms()) {
        if (!mailsendSmsMaker()) {
            ShowMessageKind(QStringLiteral("SMS sending is not available"), QStringLiteral("warning"));
            return;
        }
        // A null job means the maker declined, and no run state has been touched yet.
        m_job = mailsendSmsMaker()(m_record, m_skipSent);
        if (!m_job)
            return; // the maker has told the user why
    } else {
        const bool personal = m_personal->isChecked();
        // Codes without personalising are refused outright. Personalising without codes only asks
        // for confirmation, and Yes continues.
        const EmailCampaign::Check check = EmailCampaign::check(m_options.message.message, personal);
        bool go = true;
        if (check == EmailCampaign::Check::CodesWithoutPersonalising) {
            ShowMessageKind(EmailCampaign::checkText(check), QStringLiteral("warning"));
            go = false;
        } else if (check == EmailCampaign::Check::NoCodesToPersonalise) {
            go = ShowMessageKind(EmailCampaign::checkText(check), QStringLiteral("confirm")) == QMessageBox::Yes;
        }
        // A run also needs a usable sender address.
        if (go && EmailCampaign::usableAddress(m_options.from).isEmpty()) {
            ShowMessageKind(EmailCampaign::badSenderText(), QStringLiteral("warning"));
            go = false;
        }
        if (!go) {
            m_status->clear();
            appendStatus(QStringLiteral("An error was encountered!"));
            return;
        }
        // The job gets a copy of the options carrying the form's current choices, so later changes
        // on the form do not reach a running job.
        EmailCampaignOptions o = m_options;
        o.personalised = personal;
        o.maxBcc = m_bcc->value();
        o.skipSent = m_skipSent;
        m_job = std::make_unique<EmailCampaign>(o);
    }

    // Run state is reset before the thread starts: the log, the previous outcome and any earlier
    // run error.
    m_status->clear();
    m_outcome = SendOutcome{};
    m_runError.clear();
    setRunning(true);
    // Both signals are emitted from the worker thread and this form lives in the GUI thread, so
    // they arrive queued; that is why finishRun() flushes posted events.
    connect(m_job.get(), &LongJob::logLine, this, &TfrmMailsend::appendStatus);
    connect(m_job.get(), &LongJob::progress, this, [this](qint64 done, qint64 total, const QString& text) {
        m_statusText->setText(text);
        // Progress moves only once a total is known. The range is capped at 2^30 to fit
        // QProgressBar's int. Example: done 50 of total 200 gives range 0..200 and value 50.
        if (total > 0) {
            m_progress->setRange(0, int(std::min<qint64>(total, 1 << 30)));
            m_progress->setValue(int(std::min(done, total)));
        }
    });
    SendingJob* job = m_job.get();
    // The worker writes only m_outcome or m_runError, and the GUI thread reads them after
    // finishRun() has joined the thread. Exceptions are caught here so none leaves the thread
    // function.
    m_thread = QThread::create([this, job] {
        try {
            m_outcome = job->run();
        } catch (const DbError& e) {
            m_runError = e.userText();
        } catch (const std::exception& e) {
            m_runError = QString::fromLocal8Bit(e.what());
        }
    });
    m_thread->setObjectName(QStringLiteral("MailsendRun"));
    // finished is emitted from the worker thread, so finishRun() runs later, queued on the GUI
    // thread.
    connect(m_thread, &QThread::finished, this, &TfrmMailsend::finishRun);
    m_thread->start();
}

// The guard ignores a delivery after m_thread was cleared. The order matters: join the thread,
// deliver the log and progress signals still queued for this form, then disconnect and free the
// job.
void TfrmMailsend::finishRun()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    QCoreApplication::sendPostedEvents(this); // the last status lines
    m_job->disconnect(this);
    m_job.reset();

    // An exception from run() turns the outcome into a failure with one log line naming the error.
    if (!m_runError.isEmpty()) {
        m_outcome.end = SendOutcome::End::Failed;
        m_outcome.log << QStringLiteral("Job could not be carried out") + QStringLiteral(" - ") + m_runError;
        appendStatus(m_outcome.log.last());
    }
    // The outcome is stored unless the job never started or has already stored it. A storing
    // failure is reported but does not stop the reporting below.
    if (m_outcome.end != SendOutcome::End::NotStarted && !m_outcome.stored) {
        try {
            SendingJob::storeOutcome(isSms() ? TemplateKind::Sms : TemplateKind::Email, m_record, m_outcome);
        } catch (const DbError& e) {
            ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("error"));
        }
    }
    // Only a started run that did not fail shows "Completed" at 100 percent.
    if (!m_outcome.failed() && m_outcome.end != SendOutcome::End::NotStarted) {
        m_statusText->setText(QStringLiteral("Completed"));
        m_progress->setRange(0, 100);
        m_progress->setValue(100);
    }
    // Messages follow in a fixed order: run error, outcome error, warning, then the summary for a
    // successful run.
    if (!m_runError.isEmpty())
        ShowMessageKind(m_runError, QStringLiteral("error"));
    if (!m_outcome.error.isEmpty())
        ShowMessageKind(m_outcome.error, QStringLiteral("error"));
    if (!m_outcome.warning.isEmpty())
        ShowMessageKind(m_outcome.warning, QStringLiteral("warning"));
    if (!m_outcome.failed() && !m_outcome.summary.isEmpty())
        ShowMessageKind(m_outcome.summary, QStringLiteral("info"));
    // setRunning(false) enables Start, so the next line must come after it to disable Start again
    // for a stamped template.
    setRunning(false);
    // A template is sent once: a stamped one cannot go out a second time from here.
    m_start->setEnabled(!m_outcome.sentAt.isValid());
    Q_EMIT runFinished();
}

// While a run is under way, Stop only asks the job to cancel. The form closes through this button
// later, once finishRun() has turned it back into Close.
void TfrmMailsend::closeOrStop()
{
    if (m_thread) {
        m_job->cancel();
        m_statusText->setText(QStringLiteral("Stopping..."));
        return;
    }
    reject();
}

void TfrmMailsend::viewMessage()
{
    // The tag passed depends on the kind; the detail form opens on this form's template record.
    TfrmEmaildet form(isSms() ? 900022 : 800022, this);
    form.setRecord(m_record);
    RunModal(form);
}

void TfrmMailsend::done(int result)
{
    if (m_thread) {
        // A run is under way: closing asks it to stop; the form stays until it has.
        m_job->cancel();
        m_statusText->setText(QStringLiteral("Stopping..."));
        return;
    }
    // For e-mail, the personalise and BCC choices are saved on every close, whatever the result. A
    // save failure is reported and the form still closes.
    if (!isSms()) {
        try {
            EmailCampaignOptions::saveChoices(m_personal->isChecked(), m_bcc->value());
        } catch (const DbError& e) {
            ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("error"));
        }
    }
    QDialog::done(result);
}

QLineEdit* TfrmMailsend::shownField(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    // The field's background takes the window colour, so it reads as shown text rather than an
    // input.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
    return e;
}

} // namespace zephra::gui
