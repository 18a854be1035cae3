/*
 * Exercises the mail preview dialog, and the send dialog's buttons that open it, against a seeded
 * data directory and a local SMTP server that records what it receives. The fixture points the
 * mail preferences at that server and adds one company with two selected, unprocessed contacts. It
 * also saves one HTML e-mail template whose body uses salutation and name codes and names the
 * preferences' unsubscribe address. The first test checks the header fields, the rendered HTML,
 * the plain-text tab and a test send to a typed address. The second test checks which contact the
 * send dialog's Preview and Send Test buttons open. Both tests also expect the MessageRecorder to
 * have caught no message box.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/RecipientListModel.h"
#include "core/messaging/TemplateStore.h"
#include "core/security/PreferencesStore.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmMailpreview.h"
#include "gui/messaging/TfrmSendsms.h"
#include "support/MailServers.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Acme with Ann Lee (1) and Bob Tan (2), both selected; an HTML template with codes and the
// preferences' unsubscribe address; a recording SMTP server.
class MailPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data directory is initialised before any preferences, rows or template below are
        // written.
        dir.initialise();
        LocalMailServers::RecordingOptions o;
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        // The recording directory lies under the scratch temporary directory, so recorded messages
        // go away with the fixture; a failed start stops SetUp here.
        ASSERT_TRUE(servers.startRecordingSmtp(o));
        QVariantMap prefs;
        prefs.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        // The port comes from the server just started, so the server must be running before the
        // preferences are saved.
        prefs.insert(QStringLiteral("smtpport"), servers.smtpPort());
        prefs.insert(QStringLiteral("username"), QString());
        prefs.insert(QStringLiteral("mainemailfrom"), QStringLiteral("News <news@zephra.test>"));
        prefs.insert(QStringLiteral("mainemailto"), QStringLiteral("list@zephra.test"));
        // This is the address the template's last paragraph names; the first test expects the HTML
        // to turn it into a mailto link whose subject carries the recipient's address, and the
        // plain tab to spell that subject out in brackets.
        prefs.insert(QStringLiteral("counsubemail"), QStringLiteral("unsub@zephra.test"));
        prefs.insert(QStringLiteral("pausecount"), 0);
        prefs.insert(QStringLiteral("emailonebyone"), true);
        PreferencesStore::save(prefs, {});
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
        // Each row is name, e-mail, salutation; the loop numbers records in array order, so the
        // first row becomes record 1 and the second record 2, the contact both tests open.
        const char* const people[][3] = {{"Ann Lee", "ann@example.com", "Ms"}, {"Bob Tan", "bob@example.com", "Mr"}};
        int record = 0;
        for (const auto& p : people) {
            // The :y placeholder is bound once and fills both selected and procemail; corecno 1
            // links every contact to the company inserted above.
            SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, salutation, selected, processed, "
                                    "procemail) VALUES (:r, 1, :n, :e, :s, :y, :no, :y)"))
                .bind(QStringLiteral(":r"), ++record)
                .bind(QStringLiteral(":n"), QString::fromUtf8(p[0]))
                .bind(QStringLiteral(":e"), QString::fromUtf8(p[1]))
                .bind(QStringLiteral(":s"), QString::fromUtf8(p[2]))
                .bind(QStringLiteral(":y"), QVariant(true))
                .bind(QStringLiteral(":no"), QVariant(false))
                .exec();
        }
        MessageTemplate t;
        t.subject = QStringLiteral("Spring offer");
        // The ^salutation^ and ^name^ codes are filled per contact, salutation first, so record 2
        // reads "Dear Mr Bob Tan,".
        t.message = QStringLiteral("<html><body><h2>Spring offer</h2><p>Dear ^salutation^ ^name^,</p>"
                                   "<p>Our <b>new tea sets</b> are in: <a href=\"https://shop.example.com\">see them</a>.</p>"
                                   "<ul><li>Free delivery</li><li>20% off until May</li></ul>"
                                   "<p>To stop these messages write to unsub@zephra.test.</p></body></html>");
        // The record number returned by save is what both tests hand to the forms.
        templateRecord = TemplateStore(TemplateKind::Email).save(t);
    }
    // Counts contacts whose processed flag is true; it yields -1 when the query returns no row, so
    // a failed query cannot pass for a count of 0.
    int processedCount()
    {
        SqlQuery q(QStringLiteral("SELECT count(*) FROM contact WHERE processed = :y"));
        q.bind(QStringLiteral(":y"), QVariant(true)).exec();
        return q.next() ? q.value(0).toInt() : -1;
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    LocalMailServers servers;
    // Collects message boxes raised during a test; both tests expect it empty at the end.
    MessageRecorder boxes;
    int templateRecord = 0;
};

} // namespace

TEST_F(MailPreviewTest, ShowsTheContactsMessageAndSendsATestToTheTypedAddressOnly)
{
    // Opens the preview for the template and contact record 2; the combo lists both selected
    // contacts with record 2 current.
    TfrmMailpreview form(templateRecord, 2);
    ASSERT_TRUE(ShowActive(form));
    auto* combo = Child<QComboBox>(form, "cboContact");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Bob Tan (Acme)"));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(combo->hasFocus());
    EXPECT_EQ(Child<QLineEdit>(form, "edtFrom")->text(), QStringLiteral("News <news@zephra.test>"));
    EXPECT_EQ(Child<QLineEdit>(form, "edtTo")->text(), QStringLiteral("Bob Tan <bob@example.com>"));
    EXPECT_EQ(Child<QLineEdit>(form, "edtSubject")->text(), QStringLiteral("Spring offer"));
    // The HTML rendered: the codes filled in, the unsubscribe address shown as a plain link.
    auto* rendered = Child<QTextBrowser>(form, "txtMessage");
    const QString shown = rendered->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Dear Mr Bob Tan,"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("write to unsub@zephra.test.")));
    // The plain text shows only the address; the mailto query, with its space encoded as %20,
    // exists only in the HTML link checked next.
    EXPECT_FALSE(shown.contains(QStringLiteral("subject="))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('<')));
    EXPECT_TRUE(rendered->toHtml().contains(QStringLiteral("mailto:unsub@zephra.test?subject=UNSUB:%20bob@example.com")));
    auto* tabs = Child<QTabWidget>(form, "pagMessage");
    // Tab 1 holds the plain-text alternative of the same message.
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_TRUE(Child<QPlainTextEdit>(form, "memPlain")
                    ->toPlainText()
                    .contains(QStringLiteral("write to unsub@zephra.test (subject \"UNSUB: bob@example.com\").")));
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailpreview")));
    // The plain tab is shown only for its screenshot, then index 0 is restored so the later checks
    // run with the HTML tab current.
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailpreview-plain")));
    tabs->setCurrentIndex(0);

    // Another contact of the selection.
    combo->setCurrentIndex(0);
    EXPECT_EQ(Child<QLineEdit>(form, "edtTo")->text(), QStringLiteral("Ann Lee <ann@example.com>"));
    EXPECT_TRUE(rendered->toPlainText().contains(QStringLiteral("Dear Ms Ann Lee,")));

    // The test address follows the one address rule before anything can go.
    auto* address = Child<QLineEdit>(form, "edtTestTo");
    auto* send = Child<QPushButton>(form, "cmdSendTest");
    // An empty address keeps Send Test disabled; an address without a dot in its domain also keeps
    // it disabled and sets an explanatory tooltip, while appending ".test" enables the button.
    address->clear();
    EXPECT_FALSE(send->isEnabled());
    TypeInto(address, QStringLiteral("me@zephra"));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(address->toolTip().contains(QStringLiteral("not a valid e-mail address"))) << address->toolTip().toStdString();
    TypeText(address, QStringLiteral(".test"));
    EXPECT_TRUE(send->isEnabled());
    // Enter in the address field moves focus to Send Test rather than sending.
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(send->hasFocus()) << "Enter walks on to Send Test";
    // Space presses the focused button; the send runs in the background, so running() is true at
    // once and the test polls for up to 30 s.
    QTest::keyClick(send, Qt::Key_Space);
    EXPECT_TRUE(form.running());
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.running(); }, 30000));

    EXPECT_TRUE(form.lastTest().ok) << form.lastTest().text.toStdString();
    // The status names the contact currently chosen in the combo, not record 2 that the form
    // opened with.
    EXPECT_EQ(form.testStatus(), QStringLiteral("Test message sent to me@zephra.test, filled in for Ann Lee"));
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join(QLatin1Char('\n')).toStdString();
    const QJsonArray messages = servers.recordedMessages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages.at(0).toObject();
    // The only envelope recipient is the typed address; the contact's own address is not used.
    EXPECT_EQ(m.value(QStringLiteral("rcpt")).toArray(), QJsonArray{QStringLiteral("me@zephra.test")});
    // A multipart/alternative message carries the HTML and plain versions, so the loop accepts the
    // filled greeting in any part.
    EXPECT_EQ(m.value(QStringLiteral("multipart")).toString(), QStringLiteral("multipart/alternative"));
    bool named = false;
    for (const QJsonValue& p : m.value(QStringLiteral("parts")).toArray())
        named = named || p.toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("Dear Ms Ann Lee,"));
    EXPECT_TRUE(named);
    // A test send leaves every processed flag false and does not mark the template as sent.
    EXPECT_EQ(processedCount(), 0) << "a test marks nobody";
    EXPECT_FALSE(TemplateStore(TemplateKind::Email).load(templateRecord).isSent()) << "nor stamps the template";
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailpreview-tested")));
}

TEST_F(MailPreviewTest, SendDialogOpensThePreviewForTheCurrentContact)
{
    // The send dialog is opened for e-mail; its grid lists the selected contacts.
    TfrmSendsms form(TfrmSendsms::kEmailTag);
    ASSERT_TRUE(ShowActive(form));
    auto* preview = Child<QPushButton>(form, "cmdPreview");
    auto* test = Child<QPushButton>(form, "cmdSendTest");
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SaveShot(form, QStringLiteral("senddialog-preview-buttons")));
    // The keyboard reaches both after Skip Sent.
    Child<QWidget>(form, "chkSkip")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), preview);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), test);

    auto* grid = Child<QTableView>(form, "grdSelect");
    int bobRow = -1;
    // The grid row of record 2 is searched for, since the model's order is not assumed.
    for (int r = 0; r < form.recipients()->rowCount(); ++r)
        if (form.recipients()->recipients().at(r).record == 2)
            bobRow = r;
    ASSERT_GE(bobRow, 0);
    grid->setCurrentIndex(form.recipients()->index(bobRow, RecipientListModel::Contact));
    QList<int> opened;
    QList<bool> addressFirst;
    // Every modal dialog opened while this handler is set comes here instead of running; it
    // records the contact shown and whether focus sits on the test address field, then rejects so
    // nothing is sent.
    SetModalHandler([&](QDialog& d) {
        auto* p = qobject_cast<TfrmMailpreview*>(&d);
        EXPECT_NE(p, nullptr);
        if (p) {
            opened << p->shownContact();
            addressFirst << (p->focusWidget() == p->findChild<QLineEdit*>(QStringLiteral("edtTestTo")));
        }
        return int(QDialog::Rejected);
    });
    // Send Test is clicked before Preview, so the expected lists read contact 2 twice, with
    // address focus true for Send Test and false for Preview.
    QTest::mouseClick(test, Qt::LeftButton);
    QTest::mouseClick(preview, Qt::LeftButton);
    // The empty handler restores normal modal behaviour for whatever runs next.
    SetModalHandler({});
    EXPECT_EQ(opened, (QList<int>{2, 2}));
    EXPECT_EQ(addressFirst, (QList<bool>{true, false}));
    // Both dialogs were rejected, so the SMTP server must have recorded nothing.
    EXPECT_TRUE(servers.recordedMessages().isEmpty());
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join(QLatin1Char('\n')).toStdString();
}
