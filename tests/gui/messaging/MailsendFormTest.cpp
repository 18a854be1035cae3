/*
 * Tests the e-mail sending form. It covers a full campaign run, stopping during a pause, the
 * checks made before a run starts, and two ways of reaching the form from elsewhere in the
 * program. The fixture starts a recording SMTP server and saves preferences with no pause,
 * one-by-one sending and a BCC limit of 50. Each test then adds its own contacts and template
 * through the helpers. Tests drive the form with clicks, keys and the modal handler. Afterwards
 * they check the recorded server messages, the MessageRecorder's boxes, the processed flags and
 * whether the template is marked as sent. waitIdle polls running() because a run continues after
 * the click returns.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/TemplateStore.h"
#include "core/security/PreferencesStore.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmEmailbrow.h"
#include "gui/messaging/TfrmEmaildet.h"
#include "gui/messaging/TfrmMailsend.h"
#include "gui/messaging/TfrmSendsms.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FrmMain.h"
#include "support/MailServers.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

class MailsendFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        LocalMailServers::RecordingOptions o;
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        ASSERT_TRUE(servers.startRecordingSmtp(o));
        QVariantMap prefs;
        prefs.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        prefs.insert(QStringLiteral("smtpport"), servers.smtpPort());
        prefs.insert(QStringLiteral("username"), QString());
        prefs.insert(QStringLiteral("mainemailfrom"), QStringLiteral("news@zephra.test"));
        prefs.insert(QStringLiteral("mainemailto"), QStringLiteral("list@zephra.test"));
        prefs.insert(QStringLiteral("pausecount"), 0);
        prefs.insert(QStringLiteral("emailonebyone"), true);
        // The BCC limit of 50 appears in the spin box; the first test changes it to 120 and
        // expects the new value saved on close.
        prefs.insert(QStringLiteral("maxbcc"), 50);
        PreferencesStore::save(prefs, {});
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
    }
    void addContacts(int n)
    {
        for (int i = 1; i <= n; ++i) {
            SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, selected, processed, procemail) "
                                    "VALUES (:r, 1, :n, :e, :y, :no, :y)"))
                .bind(QStringLiteral(":r"), i)
                .bind(QStringLiteral(":n"), QStringLiteral("Contact %1").arg(i, 2, 10, QLatin1Char('0')))
                .bind(QStringLiteral(":e"), QStringLiteral("c%1@example.com").arg(i))
                .bind(QStringLiteral(":y"), QVariant(true))
                .bind(QStringLiteral(":no"), QVariant(false))
                .exec();
        }
    }
    int addTemplate(const QString& body)
    {
        MessageTemplate t;
        t.subject = QStringLiteral("Spring offer");
        t.message = body;
        return TemplateStore(TemplateKind::Email).save(t);
    }
    // Returns false when the run is still going after ms milliseconds, 30000 by default.
    static bool waitIdle(TfrmMailsend& form, int ms = 30000)
    {
        return QTest::qWaitFor([&form] { return !form.running(); }, ms);
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    LocalMailServers servers;
    MessageRecorder boxes;
};

} // namespace

TEST_F(MailsendFormTest, RunsACampaignAndShowsEveryStep)
{
    addContacts(3);
    const int record = addTemplate(QStringLiteral("Dear ^name^, our offer."));
    // The form is built from the tag 800030, the template record and false.
    TfrmMailsend form(800030, record, false);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sending E-Mail: Spring offer"));
    EXPECT_EQ(Child<QLineEdit>(form, "edtFrom")->text(), QStringLiteral("news@zephra.test"));
    EXPECT_EQ(Child<QLineEdit>(form, "edtTo")->text(), QStringLiteral("list@zephra.test"));
    EXPECT_EQ(Child<QLineEdit>(form, "edtSubject")->text(), QStringLiteral("Spring offer"));
    auto* personal = Child<QCheckBox>(form, "chkPersonal");
    auto* bcc = Child<QSpinBox>(form, "spnMaxbcc");
    auto* start = Child<QPushButton>(form, "cmdStart");
    auto* close = Child<QPushButton>(form, "cmdClose");
    // Personalised sending starts ticked because the preferences store one-by-one sending as true.
    EXPECT_TRUE(personal->isChecked());
    EXPECT_EQ(bcc->value(), 50);
    EXPECT_TRUE(personal->hasFocus());
    // The keyboard walks the form with Enter.
    QTest::keyClick(personal, Qt::Key_Return);
    EXPECT_TRUE(bcc->hasFocus());
    QTest::keyClick(bcc, Qt::Key_Return);
    EXPECT_TRUE(Child<QPushButton>(form, "cmdView")->hasFocus());
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailsend-ready")));

    // Starting disables Start and the personalisation box and turns Close into Stop until the run
    // ends.
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(form.running());
    EXPECT_EQ(close->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(personal->isEnabled());
    ASSERT_TRUE(waitIdle(form));

    // Each of the 3 contacts got its own message, so the summary counts 3 messages and 0 BCCs.
    EXPECT_EQ(boxes.messages(), QStringList{QStringLiteral("info: 3 e-mail messages, 0 files attached and 0 BCCs sent")});
    const QString status = form.statusText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Job started at "))) << status.toStdString();
    // The status log has one "Sending" line per contact, named as addContacts wrote them.
    EXPECT_TRUE(status.contains(QStringLiteral("Sending e-mail message to Contact 02 ... ")));
    EXPECT_TRUE(status.contains(QStringLiteral("Job completed at ")));
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    // Once the template is marked as sent, Start stays disabled.
    EXPECT_FALSE(start->isEnabled()) << "the template is sent: a second click cannot send it again";
    EXPECT_TRUE(close->hasFocus());
    EXPECT_EQ(servers.recordedMessages().size(), 3);
    const MessageTemplate t = TemplateStore(TemplateKind::Email).load(record);
    EXPECT_TRUE(t.isSent());
    // The template's stored log uses CRLF line ends; once they are turned into \n it matches the
    // status text exactly.
    EXPECT_EQ(t.log.split(QStringLiteral("\r\n")).join(QLatin1Char('\n')), status);
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailsend-done")));

    // Closing keeps the two choices for the next time.
    personal->setChecked(false);
    bcc->setValue(120);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    const QVariantMap prefs = PreferencesStore::load();
    EXPECT_FALSE(prefs.value(QStringLiteral("emailonebyone")).toBool());
    EXPECT_EQ(prefs.value(QStringLiteral("maxbcc")).toInt(), 120);
}

TEST_F(MailsendFormTest, StopAnswersAtOnceDuringAPause)
{
    addContacts(20);
    // With pausecount 2 the run pauses after every second message; a pausetime of 60 makes that
    // pause far longer than the 1500 ms allowed below.
    SqlQuery(QStringLiteral("UPDATE prefer SET pausecount = 2, pausetime = 60")).exec();
    const int record = addTemplate(QStringLiteral("Dear ^name^, our offer."));
    TfrmMailsend form(800030, record, false);
    ASSERT_TRUE(ShowActive(form));
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.statusText().contains(QStringLiteral("paused after 2")); }, 20000));
    EXPECT_EQ(Child<QLabel>(form, "lblStatusText")->text(), QStringLiteral("Pausing..."));
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailsend-pausing")));
    // Escape (or the window's close box) only asks the run to stop.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitIdle(form, 5000));
    // Stopping must end the run well inside the pause, within 1500 ms of the request.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.statusText().contains(QStringLiteral("User aborted process.")));
    // Only the two messages sent before the pause count, and only those two contacts are marked
    // processed.
    EXPECT_EQ(boxes.messages(), QStringList{QStringLiteral("info: 2 e-mail messages, 0 files attached and 0 BCCs sent")});
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT COUNT(*) FROM contact WHERE processed = :b"))
                  .bind(QStringLiteral(":b"), QVariant(true))
                  .scalar()
                  .toInt(),
              2);
}

TEST_F(MailsendFormTest, ChecksBeforeARunAndViewsTheMessage)
{
    addContacts(1);
    const int coded = addTemplate(QStringLiteral("Dear ^name^"));
    {
        TfrmMailsend form(800030, coded, false);
        ASSERT_TRUE(ShowActive(form));
        // With personalisation off and a code in the body, Start only warns; no run begins and the
        // status reports an error.
        Child<QCheckBox>(form, "chkPersonal")->setChecked(false);
        QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
        EXPECT_FALSE(form.running());
        EXPECT_EQ(boxes.last(), QStringLiteral("warning: Template codes cannot be used within the e-mail body if e-mail is "
                                               "not personalized"));
        EXPECT_EQ(form.statusText(), QStringLiteral("An error was encountered!"));

        int viewedTag = 0;
        // The View button opens a TfrmEmaildet modally; the handler records its tag and rejects.
        SetModalHandler([&viewedTag](QDialog& d) {
            if (auto* det = qobject_cast<TfrmEmaildet*>(&d))
                viewedTag = det->tag();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(Child<QPushButton>(form, "cmdView"), Qt::LeftButton);
        SetModalHandler({});
        EXPECT_EQ(viewedTag, 800022);
    }
    // No codes in a personalised plain message: the question; No leaves everything as it was.
    const int plain = addTemplate(QStringLiteral("Hello all"));
    TfrmMailsend form(800030, plain, false);
    ASSERT_TRUE(ShowActive(form));
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("confirm: You do not have template codes for personalized e-mail.")));
    EXPECT_FALSE(form.running());
    EXPECT_TRUE(servers.recordedMessages().isEmpty());
    EXPECT_FALSE(TemplateStore(TemplateKind::Email).load(plain).isSent());
}

TEST_F(MailsendFormTest, TheTemplateBrowsersSendOpensTheSendingForm)
{
    addContacts(2);
    const int record = addTemplate(QStringLiteral("Dear ^name^"));
    // The browser's Send is routed to TfrmMailsend::open; the handler is cleared afterwards so
    // other tests get the default.
    TfrmEmailbrow::setSendHandler([](QWidget* parent, int tag, int r) { TfrmMailsend::open(parent, tag, r, false); });
    bool ran = false;
    // The handler runs the sending form itself: it shows the form, starts it, waits for the end
    // and closes it, then reports Rejected.
    SetModalHandler([&ran](QDialog& d) {
        auto* form = qobject_cast<TfrmMailsend*>(&d);
        if (!form)
            return int(QDialog::Rejected);
        form->show();
        form->start();
        ran = QTest::qWaitFor([form] { return !form->running(); }, 30000);
        form->done(QDialog::Rejected);
        return int(QDialog::Rejected);
    });
    TfrmEmailbrow browse(800030);
    ASSERT_TRUE(ShowActive(browse));
    QTest::mouseClick(Child<QPushButton>(browse, "cmdSend"), Qt::LeftButton);
    SetModalHandler({});
    TfrmEmailbrow::setSendHandler({});
    EXPECT_TRUE(ran);
    EXPECT_EQ(servers.recordedMessages().size(), 2);
    EXPECT_TRUE(TemplateStore(TemplateKind::Email).load(record).isSent());
}

// The whole path a user takes: "Send E-Mail" in the main window, the send dialog's "&Start",
// then the sending form's own "&Start".
TEST_F(MailsendFormTest, SendEmailFromTheMainWindowReachesTheServer)
{
    addContacts(3);
    // Record 2 is deselected, so only records 1 and 3 should be mailed.
    SqlQuery(QStringLiteral("UPDATE contact SET selected = :no WHERE record = 2"))
        .bind(QStringLiteral(":no"), QVariant(false))
        .exec();
    const int record = addTemplate(QStringLiteral("Dear ^name^, our offer."));
    FrmMain main;
    WireCommands(main);
    main.show();
    ASSERT_TRUE(main.firstActivation());
    QStringList opened;
    // The handler is entered again from inside the send dialog's Start, which opens the sending
    // form modally; it records each dialog's object name in the order opened.
    SetModalHandler([&opened](QDialog& d) {
        opened << d.objectName();
        if (auto* send = qobject_cast<TfrmSendsms*>(&d)) {
            send->show();
            QTest::mouseClick(Child<QPushButton>(*send, "cmdStart"), Qt::LeftButton);
        } else if (auto* form = qobject_cast<TfrmMailsend*>(&d)) {
            form->show();
            QTest::mouseClick(Child<QPushButton>(*form, "cmdStart"), Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([form] { return !form->running(); }, 30000));
        }
        return int(QDialog::Rejected);
    });
    main.action(QStringLiteral("mnuSendEmail"))->trigger();
    SetModalHandler({});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("TfrmSendsms"), QStringLiteral("TfrmMailsend")}))
        << boxes.messages().join(QLatin1Char('\n')).toStdString();
    const QJsonArray sent = servers.recordedMessages();
    ASSERT_EQ(sent.size(), 2);
    QStringList to;
    // The first envelope recipient of each message is collected and sorted, since the send order
    // is not assumed.
    for (const QJsonValue& m : sent)
        to << m.toObject().value(QStringLiteral("rcpt")).toArray().first().toString();
    to.sort();
    EXPECT_EQ(to, (QStringList{QStringLiteral("c1@example.com"), QStringLiteral("c3@example.com")}));
    EXPECT_TRUE(TemplateStore(TemplateKind::Email).load(record).isSent());
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT COUNT(*) FROM contact WHERE processed = :b"))
                  .bind(QStringLiteral(":b"), QVariant(true))
                  .scalar()
                  .toInt(),
              2);
    // A Yes answer is queued before closing the main window, for any question the close raises.
    boxes.queueAnswer(QMessageBox::Yes);
    main.close();
}
