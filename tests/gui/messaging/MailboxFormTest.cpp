/*
 * Checks the mailbox-processing form and how its result appears on the contact form. The fixture
 * gives two contacts e-mail consent and a salutation, and records one accepted delivery of the
 * same campaign to each under one e-mail key. It also starts a local POP3 mailbox holding a bounce
 * report for the first contact's address and an ordinary reply from the second contact. The
 * preferences point the reader at that mailbox, with the user and port in the first argument of
 * save and the password in the second. The first test runs the form end to end with deletion
 * ticked. The second runs MailboxJob directly, then opens the contact form twice: once to see the
 * bounce mark and history, and once to see that ticking consent clears the mark.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/security/PreferencesStore.h"
#include "core/base/Clock.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/messaging/TfrmMailbox.h"
#include "support/MailServers.h"
#include "support/MessageRecorder.h"
#include "support/Pop3Mailbox.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Ann and Bob were mailed; the mailbox holds a bounce for Ann and an ordinary reply.
class MailboxFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
        SqlQuery q(QStringLiteral("INSERT INTO contact (record, corecno, name, email, procemail) VALUES "
                                  "(1, 1, 'Ann Lee', 'ann@example.com', :y), (2, 1, 'Bob Tan', 'bob@example.com', :y)"));
        // Both contacts start with procemail true; after the bounce, the second test expects the
        // consent box shown unticked for record 1.
        q.bind(QStringLiteral(":y"), QVariant(true)).exec();
        // A salutation, without which the contact form saves nothing.
        SqlQuery(QStringLiteral("UPDATE contact SET saluterecno = (SELECT min(record) FROM salute), "
                                "salutation = (SELECT name FROM salute WHERE record = (SELECT min(record) FROM salute))"))
            .exec();
        // Two accepted deliveries of one subject, with distinct message ids, one per contact; the
        // contact form's history lists the first one as bounced after processing.
        QList<Delivery> sent;
        for (int i = 1; i <= 2; ++i) {
            Delivery d;
            d.contact = i;
            d.address = i == 1 ? QStringLiteral("ann@example.com") : QStringLiteral("bob@example.com");
            d.subject = QStringLiteral("December offers");
            d.messageId = QStringLiteral("m%1@zephra.test").arg(i);
            d.outcome = DeliveryRecords::accepted();
            d.at = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
            sent << d;
        }
        // Both deliveries are stored under the same e-mail key 1.
        DeliveryRecords::record(dir.store().db(), DeliveryKey::email(1), sent);
        box = std::make_unique<Pop3Mailbox>(QDir(scratch.path()).filePath(QStringLiteral("inbox")));
        // Message "1" is the bounce; the tests expect it counted as a hard bounce, with the 550
        // line as the reason shown on the contact form and in the status log.
        box->add(QStringLiteral("1"), "From: MAILER-DAEMON@mx.example.com\nTo: news@zephra.test\n"
                                      "Subject: Mail delivery failed: returning message to sender\n\n"
                                      "The following address(es) failed:\n\n  ann@example.com\n"
                                      "    550 5.1.1 User unknown\n");
        // Message "2" is neither a bounce nor an unsubscribe, so it is counted as left alone and
        // stays on the server even with deletion on.
        box->add(QStringLiteral("2"), "From: Bob <bob@example.com>\nTo: news@zephra.test\nSubject: Re: December offers\n\n"
                                      "Thanks.\n");
        // The server starts only after both messages are added; a failed start stops SetUp.
        ASSERT_TRUE(box->start());
        QVariantMap prefs;
        prefs.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        prefs.insert(QStringLiteral("port"), box->port());
        prefs.insert(QStringLiteral("username"), LocalMailServers::pop3User());
        PreferencesStore::save(prefs, {{QStringLiteral("userpass"), LocalMailServers::pop3Password()}});
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    std::unique_ptr<Pop3Mailbox> box;
    MessageRecorder boxes;
};

} // namespace

TEST_F(MailboxFormTest, ProcessesTheMailboxOfThePreferencesAndEndsWithTheSummary)
{
    TfrmMailbox form;
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(Child<QLabel>(form, "lblServer")->text(),
              QStringLiteral("Mailbox: pop3://127.0.0.1:%1/ (alice)").arg(box->port()));
    auto* remove = Child<QCheckBox>(form, "chkDelete");
    auto* process = Child<QPushButton>(form, "btnProcess");
    // Deletion is off when the form opens; the test ticks it before processing.
    EXPECT_FALSE(remove->isChecked()) << "nothing is deleted unless asked";
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailbox-ready")));

    remove->setChecked(true);
    QTest::mouseClick(process, Qt::LeftButton);
    EXPECT_TRUE(form.running());
    // While the job runs, the Close button reads &Cancel.
    EXPECT_EQ(Child<QPushButton>(form, "btnClose")->text(), QStringLiteral("&Cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.running(); }, 30000));

    // The run ends in exactly one info box summarising bounces, unsubscribes, messages left alone
    // and deletions.
    EXPECT_EQ(boxes.messages(), QStringList{QStringLiteral(
                                    "info: 1 bounce (1 hard, 0 soft), 0 unsubscribes, 1 left alone; 1 message deleted "
                                    "from the server")});
    EXPECT_TRUE(Child<QPlainTextEdit>(form, "memStatus")->toPlainText().contains(
        QStringLiteral("Hard bounce: ann@example.com - 550 5.1.1 User unknown")));
    // Only the reply remains, so only the handled bounce was deleted.
    EXPECT_EQ(box->names(), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailbox-done")));
}

TEST_F(MailboxFormTest, TheContactFormShowsTheBounceAndTheHistoryUntilTheBoxIsTickedAgain)
{
    // The job runs without the form, from the stored preferences; exactly one hard bounce must be
    // found before the contact form is checked.
    MailboxJob job(MailboxOptions::fromPreferences(false));
    ASSERT_EQ(job.run().hard, 1);
    {
        TfrmCondet form(DetailForm::Changing, false);
        form.setRecord(1);
        ASSERT_TRUE(ShowActive(form));
        auto* bounce = Child<QLabel>(form, "lblBounced");
        EXPECT_TRUE(bounce->isVisible());
        // The label starts with today's date in dd/MM/yyyy form followed by the server's reason
        // line.
        EXPECT_TRUE(bounce->text().startsWith(QStringLiteral("Undeliverable since ") +
                                              Clock::today().toString(QStringLiteral("dd/MM/yyyy")) +
                                              QStringLiteral(": 550 5.1.1 User unknown")))
            << bounce->text().toStdString();
        EXPECT_FALSE(Child<QCheckBox>(form, "chkProcemail")->isChecked());
        EXPECT_TRUE(SaveShot(form, QStringLiteral("contact-bounced")));
        auto* history = Child<QTableWidget>(form, "tblHistory");
        ASSERT_EQ(history->rowCount(), 1);
        // Columns 1, 2 and 4 hold the channel, the subject and the outcome of the delivery.
        EXPECT_EQ(history->item(0, 1)->text(), QStringLiteral("E-mail"));
        EXPECT_EQ(history->item(0, 2)->text(), QStringLiteral("December offers"));
        EXPECT_EQ(history->item(0, 4)->text(), QStringLiteral("bounced"));
        Child<QTabWidget>(form, "pgcContact")->setCurrentWidget(history);
        EXPECT_TRUE(SaveShot(form, QStringLiteral("contact-history")));
        // Saving without ticking the box keeps the mark and the consent as they were.
        Child<QPushButton>(form, "cmdSave")->click();
    }
    // After a save without ticking, the database still holds the bounce mark and procemail stays
    // true, although the form showed the box unticked.
    EXPECT_FALSE(SqlQuery(QStringLiteral("SELECT emailbounced FROM contact WHERE record = 1")).scalar().isNull());
    EXPECT_TRUE(SqlQuery(QStringLiteral("SELECT procemail FROM contact WHERE record = 1")).scalar().toBool());
    {
        TfrmCondet form(DetailForm::Changing, false);
        form.setRecord(1);
        ASSERT_TRUE(ShowActive(form));
        // Ticking consent counts as a change, enabling Save; saving clears the bounce mark.
        Child<QCheckBox>(form, "chkProcemail")->click();
        EXPECT_TRUE(Child<QPushButton>(form, "cmdSave")->isEnabled());
        Child<QPushButton>(form, "cmdSave")->click();
    }
    EXPECT_TRUE(SqlQuery(QStringLiteral("SELECT emailbounced FROM contact WHERE record = 1")).scalar().isNull());
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join(QLatin1Char('\n')).toStdString();
}
