/*
 * Runs e-mail, label and SMS deliveries over seeded contacts and checks the delivery rows and
 * per-template marks that DeliveryRecords keeps. Each test gets a fresh data directory and an SMTP
 * server that records every message it takes into a scratch directory. The fixture's helpers read
 * back envelope recipients and Message-IDs from those recordings for comparison with the delivery
 * table. The SMS tests first point the stored gateway at a local gateway server. A test that fixes
 * the clock has it restored in TearDown.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/RecipientListModel.h"
#include "core/messaging/SmsCampaign.h"
#include "core/messaging/SmsGatewayStore.h"
#include "core/messaging/TemplateStore.h"
#include "core/selection/IndividualSelection.h"
#include "core/base/Clock.h"
#include "core/base/WorkerThread.h"
#include "support/MailServers.h"
#include "support/SmsGatewayServer.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::LocalMailServers;
using zephra::test::SmsGatewayServer;
using zephra::test::TestDataDir;

namespace {

// A register of `n` selected contacts "P01".. at companies of the same names, each with an
// address, a handphone number and every consent; `noEmail` of them (from the first) do not
// accept e-mail.
class DeliveryRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        LocalMailServers::RecordingOptions o;
        // Recorded messages go under the scratch directory, which is removed along with the
        // fixture.
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        ASSERT_TRUE(mail.startRecordingSmtp(o));
    }
    // This undoes the fixed clock of the stopped-run test so later tests see real time.
    void TearDown() override { Clock::setNowForTesting(nullptr); }

    // With n = 6 and noEmail = 1, only P01 declines e-mail, so five contacts accept it while all
    // six accept SMS and labels. Every contact starts selected and not processed.
    void addPeople(int n, int noEmail = 0)
    {
        for (int i = 1; i <= n; ++i) {
            const QString id = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (:r, :n)"))
                .bind(QStringLiteral(":r"), 100 + i)
                .bind(QStringLiteral(":n"), QStringLiteral("Co ") + id)
                .exec();
            SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, hphone, selected, processed, "
                                    "procemail, procsms, proclabel) VALUES (:r, :c, :n, :e, :h, :s, :p, :pe, :ps, :pl)"))
                .bind(QStringLiteral(":r"), i)
                .bind(QStringLiteral(":c"), 100 + i)
                .bind(QStringLiteral(":n"), QStringLiteral("P") + id)
                .bind(QStringLiteral(":e"), QStringLiteral("p") + id + QStringLiteral("@example.com"))
                .bind(QStringLiteral(":h"), QStringLiteral("012-34000") + id)
                .bind(QStringLiteral(":s"), QVariant(true))
                .bind(QStringLiteral(":p"), QVariant(false))
                .bind(QStringLiteral(":pe"), QVariant(i > noEmail))
                .bind(QStringLiteral(":ps"), QVariant(true))
                .bind(QStringLiteral(":pl"), QVariant(true))
                .exec();
        }
    }
    int emailTemplate(const QString& subject)
    {
        MessageTemplate t;
        t.subject = subject;
        t.message = QStringLiteral("Hello ^name^");
        return TemplateStore(TemplateKind::Email).save(t);
    }
    // pauseCount 0 sends without pausing. skipSent decides whether contacts already marked for
    // this template are passed over.
    EmailCampaignOptions options(int record, bool skipSent)
    {
        EmailCampaignOptions o;
        o.dataDir = dir.path();
        o.message = TemplateStore(TemplateKind::Email).load(record);
        o.server.host = QStringLiteral("127.0.0.1");
        o.server.smtpPort = mail.smtpPort();
        o.server.connectTimeoutSecs = 5;
        o.server.timeoutSecs = 10;
        o.from = QStringLiteral("news@zephra.test");
        o.bccTo = QStringLiteral("list@zephra.test");
        o.pauseCount = 0;
        o.skipSent = skipSent;
        return o;
    }
    // As the sending form runs it: the outcome is stored with the template afterwards.
    SendOutcome sendEmail(EmailCampaign& job, int record)
    {
        // The outcome is stored against the template after the run, which is where the stopped-run
        // test reads the template's part text.
        const SendOutcome out = job.run();
        SendingJob::storeOutcome(TemplateKind::Email, record, out);
        return out;
    }
    SendOutcome sendEmail(int record, bool skipSent)
    {
        EmailCampaign job(options(record, skipSent));
        return sendEmail(job, record);
    }
    // Every envelope recipient the SMTP server took, in order.
    QStringList recipientsTaken() const
    {
        QStringList out;
        for (const QJsonValue& m : mail.recordedMessages())
            for (const QJsonValue& r : m.toObject().value(QStringLiteral("rcpt")).toArray())
                out << r.toString();
        return out;
    }
    // The Message-ID headers the server received, without their angle brackets.
    QStringList messageIdsTaken() const
    {
        QStringList out;
        for (const QJsonValue& m : mail.recordedMessages())
            for (const QJsonValue& h : m.toObject().value(QStringLiteral("headers")).toArray())
                if (h.toArray().at(0).toString().compare(QStringLiteral("Message-ID"), Qt::CaseInsensitive) == 0)
                    out << h.toArray().at(1).toString().trimmed().remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        return out;
    }
    QStringList column(const QString& sql)
    {
        QStringList out;
        SqlQuery q(sql);
        q.exec();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Points the znaps gateway at a local stand-in.
    void useSmsGateway()
    {
        ASSERT_TRUE(gateway.start());
        // The gateway is given a credit balance to report.
        gateway.set({{QStringLiteral("credit"), QStringLiteral("1,500.00")}});
        SmsGateway g = SmsGatewayStore::load(1);
        g.userId = QStringLiteral("user");
        g.server = gateway.hostPort();
        g.creditUrl = QStringLiteral("/credit?username=[smsuserid]&password=[smsuserpass]");
        g.withoutAliasUrl = QStringLiteral("/znaps?username=[smsuserid]&password=[smsuserpass]&text=[text]&phoneno=[hphone]");
        g.alias.clear();
        // The gateway is saved with password "pw" and its existing error codes, then made the
        // gateway the preferences use.
        const int record = SmsGatewayStore::save(g, QStringLiteral("pw"), SmsGatewayStore::errorCodes(g.record));
        SqlQuery(QStringLiteral("UPDATE prefer SET smsgaterecno = :g")).bind(QStringLiteral(":g"), record).exec();
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    LocalMailServers mail;
    SmsGatewayServer gateway;
};

} // namespace

// Each channel and template keeps its own marks: an e-mail run, a label print and an SMS run
// on one selection each reach everybody who accepts their channel, and "Skip Sent" passes
// over only those the same template (or label format) has dealt with.
TEST_F(DeliveryRun, EmailThenLabelsThenSmsSkipNobodyAnotherChannelServed)
{
    addPeople(6, 1);
    useSmsGateway();
    QSqlDatabase db = DataStore::current().db();
    const int news = emailTemplate(QStringLiteral("News"));

    // Five are accepted because P01 declines e-mail.
    SendOutcome out = sendEmail(news, true);
    EXPECT_EQ(out.accepted, 5);
    EXPECT_EQ(recipientsTaken().size(), 5);
    // One delivery row a message, carrying the Message-ID the server received.
    EXPECT_EQ(column(QStringLiteral("SELECT messageid FROM delivery WHERE channel = 'email' AND outcome = 'accepted' "
                                    "ORDER BY record")),
              messageIdsTaken());
    // The first e-mail delivery row is for P02, since P01 was never sent one.
    EXPECT_EQ(column(QStringLiteral("SELECT address FROM delivery WHERE channel = 'email' ORDER BY record")).first(),
              QStringLiteral("p02@example.com"));

    // Labels: everyone with label consent, also those e-mailed; printing marks the format.
    const DeliveryKey labels = DeliveryKey::label(QStringLiteral("repMail2.rtm"));
    // Label consent is all that counts here, so all six rows come back, including the five just
    // e-mailed.
    MailingLabelRows rows = MailingLabelRows::read(db, true, labels);
    EXPECT_EQ(rows.rows.size(), 6);
    EXPECT_EQ(rows.alreadyPrinted, 0);
    QList<Delivery> printed;
    for (const QVariantMap& row : rows.rows)
        printed << Delivery{row.value(QStringLiteral("record")).toInt(), {}, {}, {}, DeliveryRecords::printed(), {},
                            Clock::now()};
    DeliveryRecords::record(db, labels, printed);
    rows = MailingLabelRows::read(db, true, labels);
    EXPECT_TRUE(rows.rows.isEmpty());
    // After printing, all six are reported as already printed for this format and none are offered
    // again.
    EXPECT_EQ(rows.alreadyPrinted, 6);

    // SMS with "Skip Sent": the e-mail and the labels leave nobody out.
    MessageTemplate sms;
    sms.subject = QStringLiteral("Sale");
    sms.message = QStringLiteral("Sale today");
    const int smsRecord = TemplateStore(TemplateKind::Sms).save(sms);
    SmsCampaign smsRun(dir.path(), smsRecord, true);
    SmsCampaign::Result smsOut;
    // The SMS run is done on a worker thread. Skip Sent leaves nobody out, because the e-mail and
    // label marks are kept under other keys.
    RunOnWorkerThread([&] { smsOut = smsRun.run(); });
    EXPECT_EQ(smsOut.sent, 6);
    EXPECT_EQ(smsOut.skippedSent, 0);
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM delivery WHERE channel = 'sms' AND outcome = 'accepted'")),
              QStringList{QStringLiteral("6")});

    // Another e-mail template reaches everyone again; the same one with "Skip Sent" nobody,
    // and says why.
    out = sendEmail(emailTemplate(QStringLiteral("More news")), true);
    EXPECT_EQ(out.accepted, 5);
    EXPECT_EQ(out.alreadySent, 0);
    // The earlier template's e-mail date is cleared before it runs again. The five left out below
    // are then reported as already sent through Skip Sent, per the log line checked.
    SqlQuery(QStringLiteral("UPDATE email SET emaildate = NULL WHERE record = :r")).bind(QStringLiteral(":r"), news).exec();
    out = sendEmail(news, true);
    EXPECT_EQ(out.accepted, 0);
    EXPECT_EQ(out.alreadySent, 5);
    EXPECT_TRUE(out.log.contains(QStringLiteral("5 contacts left out: already sent this message (Skip Sent)"))) << out.log.join(QLatin1Char('\n')).toStdString();
    // The server has taken 10 recipients in all: 5 from the first run, 5 from the second template
    // and none from the skipped run.
    EXPECT_EQ(recipientsTaken().size(), 10);
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM contact WHERE processed = TRUE")), QStringList{QStringLiteral("6")})
        << "processed: some run has dealt with the contact";

    // A new selection clears every channel's marks; the delivery rows stay.
    const int deliveries = column(QStringLiteral("SELECT count(*) FROM delivery")).first().toInt();
    // Selecting records 1 to 3 again clears every channel's marks and the processed flags, while
    // the delivery history is kept.
    IndividualSelection(db, dir.path()).process({1, 2, 3}, {});
    EXPECT_TRUE(DeliveryRecords::marked(db, DeliveryKey::email(news)).isEmpty());
    EXPECT_TRUE(DeliveryRecords::marked(db, labels).isEmpty());
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM contact WHERE processed = TRUE")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM delivery")).first().toInt(), deliveries);
}

// Stop leaves the template offered, noted as partly sent; "Skip Sent" continues it: every
// recipient gets the message exactly once and the template is stamped at the end.
TEST_F(DeliveryRun, AStoppedRunIsContinuedWithSkipSentAndStampedAtTheEnd)
{
    // The fixed clock makes the stop time written into the template's part text predictable.
    Clock::setNowForTesting([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 4, 30)); });
    addPeople(27);
    const int record = emailTemplate(QStringLiteral("Autumn offer"));

    EmailCampaign first(options(record, true));
    int sending = 0;
    // The run is cancelled on the ninth "Sending e-mail message to" line. The nine accepted below
    // show that the message already being sent is still delivered and counted.
    QObject::connect(&first, &LongJob::logLine, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Sending e-mail message to")) && ++sending == 9)
            first.cancel();
    });
    SendOutcome out = sendEmail(first, record);
    EXPECT_EQ(out.end, SendOutcome::End::Aborted);
    EXPECT_EQ(out.accepted, 9);
    MessageTemplate stored = TemplateStore(TemplateKind::Email).load(record);
    EXPECT_FALSE(stored.isSent()) << "a stopped run leaves the template unsent";
    // The part text gives the count sent, the total and the stop time from the fixed clock.
    EXPECT_EQ(stored.partText(), QStringLiteral("9 of 27 sent, stopped 14/12 10:04"));
    bool offered = false;
    for (const MessageTemplate& t : TemplateStore(TemplateKind::Email).unsent())
        offered = offered || t.record == record;
    EXPECT_TRUE(offered);

    // The second run with Skip Sent passes over the 9 already marked and sends the other 18, 27 in
    // all. Only then is the template stamped as sent.
    out = sendEmail(record, true);
    EXPECT_EQ(out.end, SendOutcome::End::Completed);
    EXPECT_EQ(out.accepted, 18);
    EXPECT_EQ(out.alreadySent, 9);
    stored = TemplateStore(TemplateKind::Email).load(record);
    EXPECT_TRUE(stored.isSent());
    EXPECT_TRUE(stored.partText().isEmpty());

    QStringList taken = recipientsTaken();
    EXPECT_EQ(taken.size(), 27);
    taken.removeDuplicates();
    EXPECT_EQ(taken.size(), 27) << "nobody got the message twice";
    QStringList ids = column(QStringLiteral("SELECT messageid FROM delivery WHERE outcome = 'accepted' ORDER BY record"));
    EXPECT_EQ(ids, messageIdsTaken());
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 27);
}

// A refused address gets a delivery row with the server's reply and no mark.
TEST_F(DeliveryRun, ARefusedAddressIsRecordedWithTheServersReplyAndLeftUnmarked)
{
    // A second recording server that refuses p02 is used instead of the fixture's server.
    LocalMailServers refusing;
    LocalMailServers::RecordingOptions o;
    o.dir = QDir(scratch.path()).filePath(QStringLiteral("refusing"));
    o.refuse = QStringList{QStringLiteral("p02@example.com")};
    ASSERT_TRUE(refusing.startRecordingSmtp(o));
    addPeople(3);
    const int record = emailTemplate(QStringLiteral("Hi"));
    for (const bool personalised : {true, false}) {
        SCOPED_TRACE(personalised ? "personalised" : "bcc");
        // Both passes start with no delivery rows and no marks, so each pass's rows can be checked
        // alone.
        SqlQuery(QStringLiteral("DELETE FROM delivery")).exec();
        SqlQuery(QStringLiteral("DELETE FROM sendmark")).exec();
        EmailCampaignOptions opts = options(record, false);
        opts.server.smtpPort = refusing.smtpPort();
        opts.personalised = personalised;
        EmailCampaign job(opts);
        job.run();
        EXPECT_EQ(column(QStringLiteral("SELECT address || ' ' || outcome FROM delivery ORDER BY conrecno")),
                  (QStringList{QStringLiteral("p01@example.com accepted"), QStringLiteral("p02@example.com refused"),
                               QStringLiteral("p03@example.com accepted")}));
        EXPECT_TRUE(column(QStringLiteral("SELECT reply FROM delivery WHERE outcome = 'refused'")).first().contains(
            QStringLiteral("550")));
        // Only the accepted contacts 1 and 3 are marked, so a later Skip Sent run would still
        // offer p02.
        EXPECT_EQ(DeliveryRecords::marked(DataStore::current().db(), DeliveryKey::email(record)), (QSet<int>{1, 3}));
    }
}
