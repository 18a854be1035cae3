#pragma once
#include "core/messaging/MessagePreview.h"
#include "core/messaging/TestMailSend.h"
#include <QDialog>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QThread;

namespace zephra::gui {

// "Message Preview": an e-mail template as a chosen contact of the selection receives it
// (From, To, Subject, the codes and the unsubscribe request filled in, HTML rendered, and the
// plain-text part beside it), and "Send Test", which sends that message to a typed address
// only (TestMailSend on a worker thread): nobody is marked and the template is not stamped.
class TfrmMailpreview : public QDialog {
    Q_OBJECT
public:
    // `contact`: the contact shown first when it is among the selection (else the first).
    TfrmMailpreview(int record, int contact, QWidget* parent = nullptr);
    ~TfrmMailpreview() override;

    // Opens the window modally; `test` puts the cursor into the test address.
    static void open(QWidget* parent, int record, int contact, bool test);

    // Shows the message for the contact of the combo's entry `index`.
    void showContact(int index);
    // The record of the contact shown (0: nobody).
    int shownContact() const { return m_contact.record; }
    // "Send &Test": checks the address, then sends on a worker thread (returns at once).
    void sendTest();
    bool running() const { return m_thread != nullptr; }
    QString testStatus() const;
    const TestMailSend::Result& lastTest() const { return m_result; }
    void focusTestAddress();

    void done(int result) override;

Q_SIGNALS:
    // A test send has ended and the window is ready again.
    void testFinished();

private:
    void checkAddress();
    void finishTest();

    EmailCampaignOptions m_options;
    QList<PreviewContact> m_contacts;
    PreviewContact m_contact;
    QComboBox* m_combo;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_subject;
    QLabel* m_files;
    QTabWidget* m_tabs;
    QTextBrowser* m_rendered;
    QPlainTextEdit* m_plain;
    QGroupBox* m_test;
    QLineEdit* m_address;
    QPushButton* m_send;
    QLabel* m_status;
    QPushButton* m_close;
    std::unique_ptr<TestMailSend> m_job;
    QThread* m_thread = nullptr;
    TestMailSend::Result m_result;
    QString m_runError;
};

} // namespace zephra::gui
