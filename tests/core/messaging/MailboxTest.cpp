/*
 * Checks how mailbox processing reads bounce reports, unsubscribe requests and other mail, and
 * what it then does to contacts. A fixed set of messages in the forms various mail servers produce
 * (kCases) is fed to MailClassifier directly and is also served by a local Pop3Mailbox that speaks
 * POP3 or IMAP. MailboxJob reads that mailbox and updates the contact, delivery and mailseen
 * tables that SetUp filled. Each case row holds what the classifier should read and the contact
 * state expected after one run. Further tests cover repeat runs, deletion, the soft-bounce window,
 * a later campaign, size and nesting limits, and clearing the bounce mark.
 */
#include "core/contacts/ContactStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/MailClassifier.h"
#include "core/messaging/MailboxJob.h"
#include "core/messaging/TemplateStore.h"
#include "core/base/Clock.h"
#include "core/base/EmailAddress.h"
#include "support/MailServers.h"
#include "support/Pop3Mailbox.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::LocalMailServers;
using zephra::test::Pop3Mailbox;
using zephra::test::TestDataDir;

namespace {

// The messages of the mailbox, in the forms mail servers send them.
const char* const kPostfixDsn = R"(Return-Path: <>
From: MAILER-DAEMON@mail.zephra.test (Mail Delivery System)
Subject: Undelivered Mail Returned to Sender
To: news@zephra.test
Auto-Submitted: auto-replied
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
	boundary="4F1A2.1765702800/mail.zephra.test"
Message-Id: <20261214090000.4F1A2@mail.zephra.test>

This is a MIME-encapsulated message.

--4F1A2.1765702800/mail.zephra.test
Content-Description: Notification
Content-Type: text/plain; charset=us-ascii

This is the mail system at host mail.zephra.test.

I'm sorry to have to inform you that your message could not
be delivered to one or more recipients. It's attached below.

                   The mail system

<ann@example.com>: host mx.example.com[192.0.2.1] said: 550 5.1.1
    <ann@example.com>: Recipient address rejected: User unknown (in reply to
    RCPT TO command)

--4F1A2.1765702800/mail.zephra.test
Content-Description: Delivery report
Content-Type: message/delivery-status

Reporting-MTA: dns; mail.zephra.test
X-Postfix-Queue-ID: 4F1A2
X-Postfix-Sender: rfc822; news@zephra.test
Arrival-Date: Mon, 14 Dec 2026 09:00:00 +0000 (UTC)

Final-Recipient: rfc822; ann@example.com
Original-Recipient: rfc822;ann@example.com
Action: failed
Status: 5.1.1
Remote-MTA: dns; mx.example.com
Diagnostic-Code: smtp; 550 5.1.1 <ann@example.com>: Recipient address rejected:
    User unknown

--4F1A2.1765702800/mail.zephra.test
Content-Description: Undelivered Message Headers
Content-Type: text/rfc822-headers

From: News <news@zephra.test>
To: Ann Lee <ann@example.com>
Subject: December offers
Message-ID: <msg-ann-1@zephra.test>

--4F1A2.1765702800/mail.zephra.test--
)";

// A plain-text bounce with no delivery-status part. The case row expects status 5.0.0 and the
// address from the failed list, while the address in the returned copy's body must not be taken.
const char* const kEximBounce = R"(Return-path: <>
From: Mail Delivery System <Mailer-Daemon@mx.beta.test>
To: news@zephra.test
Subject: Mail delivery failed: returning message to sender
Auto-Submitted: auto-replied
Message-Id: <E1kX-0001@mx.beta.test>

This message was created automatically by mail delivery software.

A message that you sent could not be delivered to one or more of its
recipients. This is a permanent error. The following address(es) failed:

  bob@beta.test
    host mx.beta.test [192.0.2.7]
    SMTP error from remote mail server after RCPT TO:<bob@beta.test>:
    550 No such user here

------ This is a copy of the message, including all the headers. ------

Return-path: <news@zephra.test>
Message-ID: <msg-bob-1@zephra.test>
From: News <news@zephra.test>
To: bob@beta.test
Subject: December offers

Hello Bob. For anything else write to carol@example.com.
)";

// Multipart/alternative with quoted-printable text, where a soft line break splits words. Status
// 5.1.10 and the recipient come from the text, and the To line of the copied headers names an
// address that must be ignored.
const char* const kExchangeUndeliverable = R"(From: Mail Server <postmaster@corp.test>
To: news@zephra.test
Subject: Undeliverable: December offers
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="_000_ndr"

--_000_ndr
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable

Delivery has failed to these recipients or groups:

dave@corp.test (dave@corp.test)
The email address you entered couldn't be found. Please check the recipient=
's email address and try to resend the message.

Diagnostic information for administrators:

Generating server: mail.corp.test

dave@corp.test
Remote Server returned '550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipien=
t not found by SMTP address lookup'

Original message headers:

Received: from mail.zephra.test (192.0.2.9) by mail.corp.test
Message-ID: <msg-dave-1@zephra.test>
From: News <news@zephra.test>
To: carol@example.com
Subject: December offers

--_000_ndr
Content-Type: text/html; charset="utf-8"

<html><body><p>Delivery has failed to these recipients or groups:</p>
<p>dave@corp.test</p></body></html>

--_000_ndr--
)";

// The delivery-status part follows a nested related/alternative part. The original id appears both
// in an X-Original-Message-ID field and in the full copy at the end.
const char* const kGmailDsn = R"(From: Mail Delivery Subsystem <mailer-daemon@mail.example.net>
To: news@zephra.test
Subject: Delivery Status Notification (Failure)
Auto-Submitted: auto-replied
MIME-Version: 1.0
Content-Type: multipart/report; boundary="000000000000abcd"; report-type=delivery-status

--000000000000abcd
Content-Type: multipart/related; boundary="000000000000ef01"

--000000000000ef01
Content-Type: multipart/alternative; boundary="000000000000ef02"

--000000000000ef02
Content-Type: text/plain; charset="UTF-8"


** Address not found **

Your message wasn't delivered to erin@example.net because the address couldn't be found, or is unable to receive mail.

The response from the remote server was:
550 5.1.1 The email account that you tried to reach does not exist.

--000000000000ef02
Content-Type: text/html; charset="UTF-8"

<html><body><p>Your message wasn't delivered to <b>erin@example.net</b>.</p></body></html>

--000000000000ef02--

--000000000000ef01--

--000000000000abcd
Content-Type: message/delivery-status

Reporting-MTA: dns; mail.example.net
Received-From-MTA: dns; mail.zephra.test
Arrival-Date: Mon, 14 Dec 2026 01:00:00 -0800 (PST)
X-Original-Message-ID: <msg-erin-1@zephra.test>

Final-Recipient: rfc822; erin@example.net
Action: failed
Status: 5.1.1
Remote-MTA: dns; mx.example.net. (192.0.2.44, the server for the domain example.net.)
Diagnostic-Code: smtp; 550-5.1.1 The email account that you tried to reach does not exist.
Last-Attempt-Date: Mon, 14 Dec 2026 01:00:01 -0800 (PST)

--000000000000abcd
Content-Type: message/rfc822

Message-ID: <msg-erin-1@zephra.test>
From: News <news@zephra.test>
To: erin@example.net
Subject: December offers

Dear Erin, our offers. Questions to carol@example.com.

--000000000000abcd--
)";

// A delay report with Action delayed and a 4.x status. It quotes no original Message-ID, so the
// case row expects none.
const char* const kDelay = R"(From: MAILER-DAEMON@mail.zephra.test (Mail Delivery System)
Subject: Delayed Mail (still being retried)
To: news@zephra.test
Auto-Submitted: auto-replied
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="D1"

--D1
Content-Type: text/plain; charset=us-ascii

This is the mail system at host mail.zephra.test.

####################################################################
# THIS IS A WARNING ONLY.  YOU DO NOT NEED TO RESEND YOUR MESSAGE. #
####################################################################

Your message could not be delivered for more than 4 hour(s).
It will be retried until it is 5 day(s) old.

--D1
Content-Type: message/delivery-status

Reporting-MTA: dns; mail.zephra.test

Final-Recipient: rfc822; frank@slow.test
Action: delayed
Status: 4.4.1
Diagnostic-Code: X-Postfix; connect to mx.slow.test[192.0.2.8]:25: Connection timed out
Will-Retry-Until: Sat, 19 Dec 2026 09:00:00 +0000 (UTC)

--D1--
)";

// Sent to the unsubscribe address given in options. The sender's mixed-case address is expected
// back in lower case.
const char* const kUnsubscribe = R"(From: Grace Hall <Grace@Example.org>
To: unsub@zephra.test
Subject: UNSUB: grace@example.org
Message-ID: <reply-grace@example.org>
Date: Mon, 14 Dec 2026 10:00:00 +0000

Please take me off your list.
)";

// A report naming a contact who was never mailed (the address is in the register).
const char* const kForged = R"(From: MAILER-DAEMON@evil.test
To: news@zephra.test
Subject: Undelivered Mail Returned to Sender
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="F1"

--F1
Content-Type: text/plain

Your message could not be delivered.

--F1
Content-Type: message/delivery-status

Reporting-MTA: dns; evil.test

Final-Recipient: rfc822; henry@example.com
Action: failed
Status: 5.1.1

--F1--
)";

// An ordinary reply whose body contains a phrase also seen in bounce subjects. It must still be
// classed as Other.
const char* const kOrdinaryReply = R"(From: Ivy Stone <ivy@example.com>
To: News <news@zephra.test>
Subject: Re: December offers
In-Reply-To: <msg-ivy-1@zephra.test>

Thanks! Could you call me about the offer? Mail delivery failed to impress me, though.
)";

// A report naming a recipient whose mail was delivered: nothing to do.
const char* const kDelivered = R"(From: MAILER-DAEMON@mail.zephra.test
To: news@zephra.test
Subject: Successful Mail Delivery Report
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="G1"

--G1
Content-Type: text/plain

Your message was successfully delivered to the destination(s) listed below.

--G1
Content-Type: message/delivery-status

Reporting-MTA: dns; mail.zephra.test

Final-Recipient: rfc822; ivy@example.com
Action: delivered
Status: 2.0.0

--G1--
)";

// Each message of the mailbox with what the classifier reads and what a run does to the
// contact it names.
struct MailboxCase {
    // Also serves as the message name on the server, so the mailseen rows are looked up by it.
    const char* name;
    const char* message;
    ClassifiedMail::Kind kind;    // what the message is
    const char* address;          // the address it names (first)
    const char* status;           // the status read
    const char* messageId;        // the original Message-ID read
    const char* outcome;          // what the run counted it as
    const char* contact;          // the contact of the address
    bool bounced;                 // the contact's address is marked undeliverable afterwards
    bool consent;                 // the contact still accepts e-mail afterwards
    int softCount;                // soft bounces counted afterwards
    const char* delivery;         // the outcome of the contact's delivery afterwards
};

using K = ClassifiedMail::Kind;
// Row 07 names the contact with no delivery, so its hard status changes nothing and it counts as
// other. Rows 08 and 09 both point at one contact, whose accepted delivery must survive.
const MailboxCase kCases[] = {
    {"01-postfix-dsn", kPostfixDsn, K::HardBounce, "ann@example.com", "5.1.1", "msg-ann-1@zephra.test", "hard", "Ann",
     true, true, 0, "bounced"},
    {"02-exim-plain", kEximBounce, K::HardBounce, "bob@beta.test", "5.0.0", "msg-bob-1@zephra.test", "hard", "Bob",
     true, true, 0, "bounced"},
    {"03-exchange-ndr", kExchangeUndeliverable, K::HardBounce, "dave@corp.test", "5.1.10", "msg-dave-1@zephra.test",
     "hard", "Dave", true, true, 0, "bounced"},
    {"04-gmail-dsn", kGmailDsn, K::HardBounce, "erin@example.net", "5.1.1", "msg-erin-1@zephra.test", "hard", "Erin",
     true, true, 0, "bounced"},
    {"05-delay", kDelay, K::SoftBounce, "frank@slow.test", "4.4.1", "", "soft", "Frank", false, true, 1, "accepted"},
    {"06-unsubscribe", kUnsubscribe, K::Unsubscribe, "grace@example.org", "", "", "unsubscribe", "Grace", false,
     false, 0, "unsubscribed"},
    {"07-forged", kForged, K::HardBounce, "henry@example.com", "5.1.1", "", "other", "Henry", false, true, 0, ""},
    {"08-ordinary-reply", kOrdinaryReply, K::Other, "", "", "", "other", "Ivy", false, true, 0, "accepted"},
    {"09-delivered", kDelivered, K::Other, "", "", "", "other", "Ivy", false, true, 0, "accepted"},
};

// Fixture with a fresh data directory and nine contacts of one company. Eight are recorded as
// mailed, each with a Message-ID of the same form the reports quote.
class MailboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
        // Every contact was mailed but Henry; Carol's address appears in returned copies only.
        const struct {
            const char* name;
            const char* email;
            bool mailed;
        } people[] = {{"Ann", "Ann Lee <ann@example.com>", true}, {"Bob", "bob@beta.test", true},
                      {"Carol", "carol@example.com", true},       {"Dave", "dave@corp.test", true},
                      {"Erin", "erin@example.net", true},         {"Frank", "frank@slow.test", true},
                      {"Grace", "grace@example.org", true},       {"Henry", "henry@example.com", false},
                      {"Ivy", "ivy@example.com", true}};
        // Records are numbered from 1 in list order, so the unsubscribing contact, seventh in the
        // list, gets record 7, which a later query relies on.
        int record = 0;
        QList<Delivery> sent;
        for (const auto& p : people) {
            // Every contact starts selected and with e-mail consent. processed follows whether the
            // contact was mailed.
            SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, selected, processed, procemail) "
                                    "VALUES (:r, 1, :n, :e, :s, :p, :c)"))
                .bind(QStringLiteral(":r"), ++record)
                .bind(QStringLiteral(":n"), QString::fromLatin1(p.name))
                .bind(QStringLiteral(":e"), QString::fromLatin1(p.email))
                .bind(QStringLiteral(":s"), QVariant(true))
                .bind(QStringLiteral(":p"), QVariant(p.mailed))
                .bind(QStringLiteral(":c"), QVariant(true))
                .exec();
            if (p.mailed) {
                Delivery d;
                d.contact = record;
                // The delivery keeps the bare address parsed from the display form, so a report
                // naming only the bare address still finds the first contact.
                d.address = EmailAddress::parse(QString::fromLatin1(p.email)).address();
                d.subject = QStringLiteral("December offers");
                // The lower-cased name sits between a fixed prefix and suffix, which is exactly
                // the original id the reports quote.
                d.messageId = QStringLiteral("msg-") + QString::fromLatin1(p.name).toLower() + QStringLiteral("-1@zephra.test");
                d.outcome = DeliveryRecords::accepted();
                d.at = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
                sent << d;
            }
        }
        DeliveryRecords::record(dir.store().db(), DeliveryKey::email(1), sent);
    }
    // Outcome of the contact's delivery row, found through conrecno. The case table expects an
    // empty string for the contact who was never mailed.
    QString deliveryOf(const QString& name)
    {
        return SqlQuery(QStringLiteral("SELECT d.outcome FROM delivery d JOIN contact c ON (c.record = d.conrecno) "
                                       "WHERE c.name = :n"))
            .bind(QStringLiteral(":n"), name)
            .exec()
            .scalar()
            .toString();
    }

    // Serves every case message under its case name, and imap switches the fake server's protocol.
    // Each call replaces any earlier server.
    bool startMailbox(bool imap = false)
    {
        box = std::make_unique<Pop3Mailbox>(QDir(scratch.path()).filePath(QStringLiteral("inbox")), imap);
        for (const MailboxCase& c : kCases)
            box->add(QString::fromLatin1(c.name), c.message);
        return box->start();
    }

    // Both ports get the one fake server port. The fixture's imap field, not the server, picks the
    // protocol, so it must match what startMailbox was given.
    MailboxOptions options(bool deleteProcessed = false) const
    {
        MailboxOptions o;
        o.dataDir = dir.path();
        o.server.host = QStringLiteral("127.0.0.1");
        o.server.pop3Port = box->port();
        o.server.imapPort = box->port();
        o.server.mailbox = imap ? MailServerSettings::Mailbox::Imap : MailServerSettings::Mailbox::Pop3;
        o.server.userName = LocalMailServers::pop3User();
        o.server.password = LocalMailServers::pop3Password();
        o.server.connectTimeoutSecs = 5;
        o.server.timeoutSecs = 10;
        o.unsubscribe = QStringLiteral("unsub@zephra.test");
        o.deleteProcessed = deleteProcessed;
        return o;
    }

    // The log is cleared first so it holds only this run's lines. The job lives only for this
    // call.
    MailboxSummary run(bool deleteProcessed = false)
    {
        MailboxJob job(options(deleteProcessed));
        log.clear();
        QObject::connect(&job, &LongJob::logLine, [this](const QString& line) { log << line; });
        return job.run();
    }

    // Compared whole through the defaulted ==, so a change in any field between snapshots is
    // caught.
    struct State {
        bool bounced = false;
        QString reason;
        bool consent = true;
        int soft = 0;
        bool operator==(const State&) const = default;
    };
    State contact(const QString& name)
    {
        SqlQuery q(QStringLiteral("SELECT emailbounced, bouncereason, procemail, softbounces FROM contact WHERE name = :n"));
        q.bind(QStringLiteral(":n"), name).exec();
        State s;
        if (q.next()) {
            // A bounce counts only when emailbounced is neither NULL nor empty.
            s.bounced = !q.value(0).isNull() && !q.value(0).toString().isEmpty();
            s.reason = q.value(1).toString();
            s.consent = q.value(2).toBool();
            s.soft = q.value(3).toInt();
        }
        return s;
    }
    // A fixed order of all nine contacts, so two snapshots can be compared element by element.
    QList<State> everyone()
    {
        QList<State> out;
        for (const char* n : {"Ann", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace", "Henry", "Ivy"})
            out << contact(QString::fromLatin1(n));
        return out;
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    std::unique_ptr<Pop3Mailbox> box;
    bool imap = false;
    QStringList log;
};

} // namespace

// The classifier alone, with no server or database. Each case's kind, first address, status and
// original id must match, and no address from a returned copy may appear.
TEST_F(MailboxTest, EachFormIsReadAsWhatItIs)
{
    const MailClassifier classifier(QStringLiteral("unsub@zephra.test"));
    for (const MailboxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ClassifiedMail m = classifier.classify(QByteArray(c.message));
        EXPECT_EQ(ClassifiedMail::kindName(m.kind), ClassifiedMail::kindName(c.kind));
        EXPECT_EQ(m.addresses.value(0), QString::fromLatin1(c.address));
        EXPECT_EQ(m.status, QString::fromLatin1(c.status));
        EXPECT_EQ(m.originalMessageId, QString::fromLatin1(c.messageId));
        EXPECT_FALSE(m.addresses.contains(QStringLiteral("carol@example.com")))
            << "an address of the returned copy is no recipient";
        if (m.isBounce()) {
            EXPECT_FALSE(m.reason.isEmpty());
        }
    }
}

TEST_F(MailboxTest, ReportsAndRequestsActOnTheContactsMailedOnlyOnce)
{
    ASSERT_TRUE(startMailbox());
    const MailboxSummary first = run();

    EXPECT_EQ(first.end, MailboxSummary::End::Completed) << first.error.toStdString();
    // Worked count: rows 01 to 04 are hard and row 05 is soft, giving 5 bounces. Row 06 is the one
    // unsubscribe, and rows 07 to 09 are the 3 left alone.
    EXPECT_EQ(first.text(), QStringLiteral("5 bounces (4 hard, 1 soft), 1 unsubscribe, 3 left alone"));
    for (const MailboxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const State s = contact(QString::fromLatin1(c.contact));
        EXPECT_EQ(s.bounced, c.bounced);
        EXPECT_EQ(s.consent, c.consent);
        EXPECT_EQ(s.soft, c.softCount);
        // mailseen holds one row per message name, carrying the outcome counted for it.
        const QString kept = SqlQuery(QStringLiteral("SELECT outcome FROM mailseen WHERE uid = :u"))
                                 .bind(QStringLiteral(":u"), QString::fromLatin1(c.name))
                                 .exec()
                                 .scalar()
                                 .toString();
        EXPECT_EQ(kept, QString::fromLatin1(c.outcome));
        EXPECT_EQ(deliveryOf(QString::fromLatin1(c.contact)), QString::fromLatin1(c.delivery));
    }
    // The unsubscribe is noted in the reply of the delivery for record 7, as today's date in
    // dd/MM/yyyy followed by the request text.
    const QString today = Clock::today().toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT reply FROM delivery WHERE conrecno = 7")).scalar().toString(),
              today + QStringLiteral(" unsubscribe request from grace@example.org"));
    // The stored reason is the Diagnostic-Code with its smtp type prefix removed and its folded
    // continuation joined with a single space.
    EXPECT_EQ(contact(QStringLiteral("Ann")).reason,
              QStringLiteral("550 5.1.1 <ann@example.com>: Recipient address rejected: User unknown"));
    EXPECT_EQ(contact(QStringLiteral("Carol")), State{}) << "named only in returned copies";
    EXPECT_EQ(box->names().size(), 9) << "nothing is deleted without the option";

    // A second run reads nothing again and changes nothing.
    const QList<State> before = everyone();
    // Commands are cleared so that the RETR check below sees only the second run.
    box->clearCommands();
    const MailboxSummary second = run();
    // All 9 messages count as read before, because mailseen already holds their names.
    EXPECT_EQ(second.text(), QStringLiteral("0 bounces (0 hard, 0 soft), 0 unsubscribes, 0 left alone, 9 read before"));
    EXPECT_EQ(everyone(), before);
    EXPECT_TRUE(box->commands().filter(QStringLiteral("RETR")).isEmpty()) << "nothing is read again";

    // With deletion, only the processed messages go, the others stay on the server.
    const MailboxSummary third = run(true);
    // 6 is the four hard bounces, the one soft bounce and the one unsubscribe. The three left
    // alone stay on the server even with deletion on.
    EXPECT_EQ(third.deleted, 6);
    EXPECT_EQ(box->names(), (QStringList{QStringLiteral("07-forged"), QStringLiteral("08-ordinary-reply"),
                                         QStringLiteral("09-delivered")}));
    EXPECT_EQ(everyone(), before);
}

TEST_F(MailboxTest, AnImapMailboxIsReadAndCleanedTheSameWay)
{
    // Set before run, because options() reads this field each time a job is built.
    imap = true;
    ASSERT_TRUE(startMailbox(true));
    const MailboxSummary first = run(true);
    EXPECT_EQ(first.end, MailboxSummary::End::Completed) << first.error.toStdString();
    EXPECT_EQ(first.text(), QStringLiteral("5 bounces (4 hard, 1 soft), 1 unsubscribe, 3 left alone; 6 messages "
                                           "deleted from the server"));
    EXPECT_EQ(box->names(), (QStringList{QStringLiteral("07-forged"), QStringLiteral("08-ordinary-reply"),
                                         QStringLiteral("09-delivered")}));
    EXPECT_TRUE(contact(QStringLiteral("Erin")).bounced);
    EXPECT_FALSE(contact(QStringLiteral("Grace")).consent);
    box->clearCommands();
    // Only the 3 messages left alone remain after deletion, all read before, so no UID FETCH is
    // sent for them.
    EXPECT_EQ(run().text(), QStringLiteral("0 bounces (0 hard, 0 soft), 0 unsubscribes, 0 left alone, 3 read before"));
    EXPECT_TRUE(box->commands().filter(QStringLiteral("UID FETCH")).isEmpty()) << "nothing is read again";
}

// Soft bounces count within a 30-day window. The first two reports are 34 days apart, so the count
// restarts at 1. The third comes 15 days after the second, giving 2. The fourth comes 25 days
// after the second, making three within 30 days, so the contact becomes bounced and the count
// resets to 0.
TEST_F(MailboxTest, ThreeSoftBouncesWithinThirtyDaysMakeAHardOne)
{
    const QDate days[] = {QDate(2026, 11, 1), QDate(2026, 12, 5), QDate(2026, 12, 20), QDate(2026, 12, 30)};
    // The first falls out of the window: the next three count together.
    const int counts[] = {1, 1, 2, 0};
    const bool bounced[] = {false, false, false, true};
    // The server starts empty. Each loop step adds one delay report under a new name, so each run
    // reads only that report.
    box = std::make_unique<Pop3Mailbox>(QDir(scratch.path()).filePath(QStringLiteral("inbox")));
    ASSERT_TRUE(box->start());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The clock is pinned to each report's day so the window uses it. It is reset after the
        // loop so that later code sees real time.
        Clock::setNowForTesting([d = days[i]] { return QDateTime(d, QTime(9, 0)); });
        box->add(QStringLiteral("delay-%1").arg(i), kDelay);
        run();
        const State s = contact(QStringLiteral("Frank"));
        EXPECT_EQ(s.soft, counts[i]);
        EXPECT_EQ(s.bounced, bounced[i]);
    }
    Clock::setNowForTesting({});
    EXPECT_TRUE(contact(QStringLiteral("Frank")).reason.startsWith(QStringLiteral("3 soft bounces within 30 days")));
}

// After one mailbox run, four contacts are hard-bounced and one has lost consent. The campaign to
// all selected contacts therefore reaches only the other four, including the soft-bounced contact
// and the one named in the forged report.
TEST_F(MailboxTest, ACampaignAfterwardsLeavesBouncedAndUnsubscribedOut)
{
    ASSERT_TRUE(startMailbox());
    ASSERT_EQ(run().end, MailboxSummary::End::Completed);

    LocalMailServers smtp;
    LocalMailServers::RecordingOptions ro;
    ro.dir = QDir(scratch.path()).filePath(QStringLiteral("sent"));
    ASSERT_TRUE(smtp.startRecordingSmtp(ro));
    MessageTemplate t;
    t.subject = QStringLiteral("January offers");
    t.message = QStringLiteral("Dear ^name^");
    EmailCampaignOptions o;
    o.dataDir = dir.path();
    // Saves the template and loads it back through the value save returns, so the campaign gets
    // the stored form.
    o.message = TemplateStore(TemplateKind::Email).load(TemplateStore(TemplateKind::Email).save(t));
    o.server.host = QStringLiteral("127.0.0.1");
    o.server.smtpPort = smtp.smtpPort();
    o.server.connectTimeoutSecs = 5;
    o.server.timeoutSecs = 10;
    o.from = QStringLiteral("news@zephra.test");
    o.pauseCount = 0;
    EmailCampaign job(o);
    QStringList status;
    QObject::connect(&job, &LongJob::logLine, [&status](const QString& line) { status << line; });
    const SendOutcome out = job.run();

    QStringList sentTo;
    // Each recorded message is a JSON object whose first rcpt entry is the recipient. The list is
    // sorted so the sending order does not matter.
    for (const QJsonValue& m : smtp.recordedMessages())
        sentTo << m.toObject().value(QStringLiteral("rcpt")).toArray().at(0).toString();
    sentTo.sort();
    EXPECT_EQ(sentTo, (QStringList{QStringLiteral("carol@example.com"), QStringLiteral("frank@slow.test"),
                                   QStringLiteral("henry@example.com"), QStringLiteral("ivy@example.com")}));
    EXPECT_EQ(out.accepted, 4);
    EXPECT_TRUE(status.contains(QStringLiteral("1 selected contact left out: does not accept e-mail"))) << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("4 selected contacts left out: e-mail address bounced")))
        << status.join('\n').toStdString();
}

// Three oversized or malformed messages. Deep nesting must end as Other, a huge body must still be
// classified from its headers, and a malformed recipient field must yield no address.
TEST_F(MailboxTest, HostileMessagesAreCappedAndLeftAlone)
{
    const MailClassifier classifier(QStringLiteral("unsub@zephra.test"));
    // A report whose recipient field tries to smuggle a second line, one that nests parts
    // beyond any reason, and a huge one: none is acted on beyond what it plainly says.
    QByteArray nested = "From: x@evil.test\r\nSubject: Undeliverable: x\r\nMIME-Version: 1.0\r\n";
    // Makes 200 levels, each declaring a new boundary and opening it at once.
    for (int i = 0; i < 200; ++i)
        nested += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" +
                  QByteArray::number(i) + "\r\n";
    EXPECT_EQ(classifier.classify(nested).kind, ClassifiedMail::Kind::Other);
    QByteArray huge = "From: a@b.test\r\nTo: unsub@zephra.test\r\nSubject: hello\r\n\r\n";
    // 8 * 1024 * 1024 bytes of filler follow the headers. The message is still taken as an
    // unsubscribe request, with the sender as its only address.
    huge += QByteArray(8 * 1024 * 1024, 'x');
    const ClassifiedMail m = classifier.classify(huge);
    EXPECT_EQ(m.kind, ClassifiedMail::Kind::Unsubscribe);
    EXPECT_EQ(m.addresses, QStringList{QStringLiteral("a@b.test")});
    // The Final-Recipient value carries SQL-like text after the address, and the diagnostic holds
    // control bytes and 1000 filler characters. That field is not read as an address, so the
    // report is Other.
    const ClassifiedMail injected = classifier.classify(
        "From: MAILER-DAEMON@evil.test\r\nSubject: Undelivered Mail Returned to Sender\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"Z\"\r\n\r\n--Z\r\n"
        "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; evil.test\r\n\r\n"
        "Final-Recipient: rfc822; ann@example.com'; DELETE FROM contact; --\r\nAction: failed\r\nStatus: 5.1.1\r\n"
        "Diagnostic-Code: smtp; 550\x01\x02 gone " +
        QByteArray(1000, 'y') + "\r\n\r\n--Z--\r\n");
    EXPECT_EQ(injected.kind, ClassifiedMail::Kind::Other) << "no address in that field";
}

// Marks are set directly in SQL, and then the contact is loaded and saved through ContactStore.
// Only a changed address, or consent turned from off to on, clears emailbounced, bouncereason and
// the soft count.
TEST_F(MailboxTest, ANewAddressOrConsentGivenAgainClearsTheMark)
{
    const struct {
        const char* what;
        bool consentBefore;
        const char* email;
        bool consent;
        bool cleared;
    } cases[] = {
        {"saved unchanged", true, "Ann Lee <ann@example.com>", true, false},
        {"consent stays off", false, "Ann Lee <ann@example.com>", false, false},
        {"consent given again", false, "Ann Lee <ann@example.com>", true, true},
        {"a new address", true, "ann.lee@example.com", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same marked row: bounced, with a reason, two soft bounces and
        // the case's starting consent.
        SqlQuery(QStringLiteral("UPDATE contact SET email = 'Ann Lee <ann@example.com>', procemail = :p, "
                                "emailbounced = :d, bouncereason = 'gone', softbounces = 2 WHERE record = 1"))
            .bind(QStringLiteral(":p"), QVariant(c.consentBefore))
            .bind(QStringLiteral(":d"), QDate(2026, 12, 1))
            .exec();
        QVariantMap row = ContactStore::load(1);
        // The unchanged case writes the same display-form string back, which must not count as a
        // new address.
        row.insert(QStringLiteral("email"), QString::fromLatin1(c.email));
        row.insert(QStringLiteral("procemail"), c.consent);
        ContactStore::save(row, {});
        const State s = contact(QStringLiteral("Ann"));
        EXPECT_EQ(s.bounced, !c.cleared);
        EXPECT_EQ(s.soft, c.cleared ? 0 : 2);
        EXPECT_EQ(s.reason.isEmpty(), c.cleared);
    }
}
