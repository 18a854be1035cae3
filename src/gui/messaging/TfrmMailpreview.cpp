/*
 * Shows how an e-mail campaign's message looks for each contact of the selection, and sends one
 * test copy to a typed address. The constructor loads the campaign options for the record and the
 * selected contacts and fills the contact combo. showContact renders the MessagePreview view for
 * the chosen contact into the header fields and the two body tabs. sendTest runs a TestMailSend
 * job on a QThread. While m_thread is set, the combo, address and send controls are disabled,
 * Close reads Stop, and done() cancels instead of closing. finishTest collects the result or error
 * text, restores the controls and emits testFinished.
 */
#include "gui/messaging/TfrmMailpreview.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/messaging/TfrmMailsend.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// The address typed last, offered again while the program runs.
QString& mailpreviewLastAddress()
{
    // A function-local static keeps the address across openings of the form for the rest of the
    // program run; it starts empty.
    static QString address;
    return address;
}

} // namespace

void TfrmMailpreview::open(QWidget* parent, int record, int contact, bool test)
{
    try {
        TfrmMailpreview form(record, contact, parent);
        // Runs after the constructor has focused the contact combo, so focus moves to the test
        // address with its text selected.
        if (test)
            form.focusTestAddress();
        RunModal(form);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

TfrmMailpreview::TfrmMailpreview(int record, int contact, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmMailpreview"));
    setWindowTitle(QStringLiteral("Message Preview"));
    // The options come from the preferences for the given record, and the contact list from the
    // current data store.
    m_options = EmailCampaignOptions::fromPreferences(record);
    m_contacts = MessagePreview::contacts(DataStore::current().db());

    auto* top = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    auto* contactLabel = new QLabel(QStringLiteral("&Contact:"), this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("cboContact"));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setToolTip(QStringLiteral("The contact of the selection whose message is shown"));
    contactLabel->setBuddy(m_combo);
    m_from = TfrmMailsend::shownField("edtFrom", this);
    m_to = TfrmMailsend::shownField("edtTo", this);
    m_subject = TfrmMailsend::shownField("edtSubject", this);
    m_files = new QLabel(this);
    m_files->setObjectName(QStringLiteral("lblAttachments"));
    m_files->setWordWrap(true);
    int row = 0;
    fields->addWidget(contactLabel, row, 0);
    fields->addWidget(m_combo, row++, 1);
    // Each caption is paired with its field and placed in consecutive grid rows after the contact
    // row.
    for (auto [caption, edit] : {std::pair{"From:", m_from}, std::pair{"To:", m_to}, std::pair{"Subject:", m_subject}}) {
        fields->addWidget(new QLabel(QLatin1String(caption), this), row, 0);
        fields->addWidget(edit, row++, 1);
    }
    // The attachments line sits under the fields in column 1, without a caption.
    fields->addWidget(m_files, row, 1);
    fields->setColumnStretch(1, 1);
    top->addLayout(fields);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pagMessage"));
    m_rendered = new QTextBrowser(m_tabs);
    m_rendered->setObjectName(QStringLiteral("txtMessage"));
    // Links in the rendered message are followed neither inside the browser nor externally.
    m_rendered->setOpenLinks(false);
    m_rendered->setOpenExternalLinks(false);
    m_plain = new QPlainTextEdit(m_tabs);
    m_plain->setObjectName(QStringLiteral("memPlain"));
    m_plain->setReadOnly(true);
    m_plain->setTabChangesFocus(true);
    m_tabs->addTab(m_rendered, QStringLiteral("&Message"));
    m_tabs->addTab(m_plain, QStringLiteral("&Plain Text"));
    m_tabs->setMinimumSize(600, 300);
    top->addWidget(m_tabs, 1);

    m_test = new QGroupBox(QStringLiteral("Send a Test"), this);
    m_test->setObjectName(QStringLiteral("grpTest"));
    auto* test = new QGridLayout(m_test);
    auto* addressLabel = new QLabel(QStringLiteral("Test &address:"), m_test);
    m_address = new QLineEdit(m_test);
    m_address->setObjectName(QStringLiteral("edtTestTo"));
    m_address->setMaxLength(300);
    m_address->setPlaceholderText(QStringLiteral("you@example.com"));
    // Prefills the address used last, so a repeated test needs no retyping.
    m_address->setText(mailpreviewLastAddress());
    OvertypeFilter::install(m_address);
    addressLabel->setBuddy(m_address);
    m_send = new QPushButton(QStringLiteral("Send &Test"), m_test);
    m_send->setObjectName(QStringLiteral("cmdSendTest"));
    m_send->setAutoDefault(false);
    m_status = new QLabel(QStringLiteral("Sends this message to the test address only: nobody is marked as sent and "
                                         "the template stays unsent."),
                          m_test);
    m_status->setObjectName(QStringLiteral("lblTestStatus"));
    m_status->setWordWrap(true);
    test->addWidget(addressLabel, 0, 0);
    test->addWidget(m_address, 0, 1);
    test->addWidget(m_send, 0, 2);
    test->addWidget(m_status, 1, 0, 1, 3);
    test->setColumnStretch(1, 1);
    top->addWidget(m_test);

    auto* buttons = new QHBoxLayout;
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    m_close->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_close);
    top->addLayout(buttons);

    // With no contacts, the combo still shows one entry at index 0. showContact treats that entry
    // as no contact because the index lies outside m_contacts.
    if (m_contacts.isEmpty())
        m_combo->addItem(QStringLiteral("(nobody selected: the codes are left empty)"));
    // at stays 0 unless a contact's record matches contact. count() before addItem gives the new
    // item's index; for example, the third contact gets index 2, matching its place in m_contacts.
    int at = 0;
    for (const PreviewContact& c : std::as_const(m_contacts)) {
        if (c.record == contact)
            at = m_combo->count();
        m_combo->addItem(c.caption());
    }
    connect(m_combo, &QComboBox::currentIndexChanged, this, &TfrmMailpreview::showContact);
    connect(m_address, &QLineEdit::textChanged, this, &TfrmMailpreview::checkAddress);
    connect(m_send, &QPushButton::clicked, this, &TfrmMailpreview::sendTest);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The combo already sat at index 0 before the connect, so setting 0 emits no change.
    // showContact is therefore called directly, so the fields are filled either way.
    m_combo->setCurrentIndex(at);
    showContact(at);
    // Applies the address marking and the Send state to the prefilled address.
    checkAddress();

    setTabOrder(m_combo, m_tabs);
    setTabOrder(m_tabs, m_rendered);
    setTabOrder(m_rendered, m_plain);
    setTabOrder(m_plain, m_address);
    setTabOrder(m_address, m_send);
    setTabOrder(m_send, m_close);
    EnterKeyFilter::install(this);
    resize(720, 640);
    m_combo->setFocus();
}

TfrmMailpreview::~TfrmMailpreview()
{
    if (m_thread) {
        m_job->cancel();
        m_thread->wait();
        delete m_thread;
        QApplication::restoreOverrideCursor();
    }
}

void TfrmMailpreview::showContact(int index)
{
    // An index outside the list, such as the placeholder entry or -1, gives a default
    // PreviewContact.
    m_contact = index >= 0 && index < m_contacts.size() ? m_contacts.at(index) : PreviewContact{};
    const MessageView v = MessagePreview::view(m_options, m_contact);
    m_from->setText(v.from);
    // When the view is not personalised, the To line notes that the contacts receive the message
    // as blind copies.
    m_to->setText(v.personalised ? v.to : v.to + QStringLiteral("  (the contacts as blind copies)"));
    m_subject->setText(v.subject);
    m_files->setText(v.attachments.isEmpty() ? QString()
                                             : QStringLiteral("Attachments: ") + v.attachments.join(QStringLiteral(", ")));
    m_files->setVisible(!v.attachments.isEmpty());
    // An HTML body is rendered as HTML, and any other body as plain text.
    if (v.body.html)
        m_rendered->setHtml(v.body.text);
    else
        m_rendered->setPlainText(v.body.text);
    m_plain->setPlainText(v.body.plain);
    // A plain-text message has no second reading to show.
    m_tabs->setTabVisible(1, v.body.html);
}

QString TfrmMailpreview::testStatus() const
{
    return m_status->text();
}

void TfrmMailpreview::focusTestAddress()
{
    m_address->setFocus();
    m_address->selectAll();
}

void TfrmMailpreview::checkAddress()
{
    const QString text = m_address->text().trimmed();
    // An empty address is not marked as an error, but it still keeps Send disabled; only non-empty
    // text goes to addressProblem.
    const QString problem = text.isEmpty() ? QString() : TestMailSend::addressProblem(text);
    FieldMarker::paintField(m_address, !problem.isEmpty());
    m_address->setToolTip(problem.isEmpty() ? QStringLiteral("The address the test message goes to") : problem);
    m_send->setEnabled(!running() && !text.isEmpty() && problem.isEmpty());
}

void TfrmMailpreview::sendTest()
{
    if (m_thread)
        return;
    // The address is checked again at send time, untrimmed, which is the same text the job
    // receives.
    const QString problem = TestMailSend::addressProblem(m_address->text());
    if (!problem.isEmpty()) {
        ShowMessageKind(problem, QStringLiteral("warning"));
        m_address->setFocus();
        return;
    }
    // Sending also needs a usable sender in the campaign options.
    if (EmailCampaign::usableAddress(m_options.from).isEmpty()) {
        ShowMessageKind(EmailCampaign::badSenderText(), QStringLiteral("warning"));
        return;
    }
    // The address is stored before the job starts, so it is offered again even if the send fails.
    mailpreviewLastAddress() = m_address->text().trimmed();
    m_result = TestMailSend::Result{};
    m_runError.clear();
    m_job = std::make_unique<TestMailSend>(m_options, m_contact, m_address->text());
    // Only non-empty progress texts replace the status line; the counts are ignored.
    connect(m_job.get(), &LongJob::progress, this, [this](qint64, qint64, const QString& text) {
        if (!text.isEmpty())
            m_status->setText(text);
    });
    TestMailSend* job = m_job.get();
    // The worker turns any std::exception into m_runError; m_result is written only when run()
    // returns.
    m_thread = QThread::create([this, job] {
        try {
            m_result = job->run();
        } catch (const std::exception& e) {
            m_runError = LongJob::failureText(e);
        }
    });
    m_thread->setObjectName(QStringLiteral("MailTestRun"));
    // finished comes from the worker thread, so finishTest runs queued on the GUI thread.
    connect(m_thread, &QThread::finished, this, &TfrmMailpreview::finishTest);
    m_send->setEnabled(false);
    m_address->setEnabled(false);
    m_combo->setEnabled(false);
    m_close->setText(QStringLiteral("Stop"));
    // The wait cursor is restored in finishTest, or in the destructor if the form is destroyed
    // while a test is running.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_thread->start();
}

void TfrmMailpreview::finishTest()
{
    if (!m_thread)
        return;
    // Waiting ensures the worker's writes to m_result and m_runError are complete before they are
    // read.
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    // Queued progress texts are delivered before the job is disconnected, so the final result text
    // set below is not overwritten by a late one.
    QCoreApplication::sendPostedEvents(this);
    m_job->disconnect(this);
    m_job.reset();
    QApplication::restoreOverrideCursor();
    // An exception turns the result into a failure carrying the exception's text.
    if (!m_runError.isEmpty()) {
        m_result.ok = false;
        m_result.text = m_runError;
    }
    m_status->setText(m_result.text);
    m_address->setEnabled(true);
    m_combo->setEnabled(true);
    m_close->setText(QStringLiteral("Close"));
    // Send is re-enabled according to the address, now that the thread is cleared.
    checkAddress();
    // A failure is also shown in a message box, while success appears only in the status label.
    if (!m_result.ok)
        ShowMessageKind(m_result.text, QStringLiteral("error"));
    m_send->setFocus();
    Q_EMIT testFinished();
}

void TfrmMailpreview::done(int result)
{
    if (m_thread) {
        // A test under way: Stop (or closing) asks it to end; the window stays until it has.
        m_job->cancel();
        m_status->setText(QStringLiteral("Stopping..."));
        return;
    }
    QDialog::done(result);
}

} // namespace zephra::gui
