/*
 * Tests SMS campaigns in two layers. The first covers pure SmsProtocol rules: number
 * normalisation, text encoding, reply parsing, digests and secret masking. The second runs whole
 * SmsCampaign jobs against a local HTTP gateway server whose replies each test sets through
 * server.set(). The SmsCampaignRun fixture points one of three stored gateways at that server,
 * seeds one company and contact per entry, and runs the job on a worker thread while collecting
 * every logged line. Tests then check the requests the server saw, the result's counts and
 * messages, the contacts' processed marks, and the log and sent stamp stored on the template.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/SmsCampaign.h"
#include "core/messaging/SmsGatewayStore.h"
#include "core/messaging/SmsProtocol.h"
#include "core/messaging/TemplateStore.h"
#include "core/base/WorkerThread.h"
#include "support/MailServers.h"
#include "support/SmsGatewayServer.h"
#include "support/TestDataDir.h"
#include <QElapsedTimer>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::SmsGatewayServer;
using zephra::test::TestDataDir;

namespace {
// The password contains "&", a blank and "#", so a check fails if it is sent unencoded in a URL or
// left unmasked in a log.
const QString kSmsPassword = QStringLiteral("p&ss word#1");

// `consent` is written to the procsms column and `processed` to the contact's processed column. By
// default a contact consents and has not yet been processed.
struct SmsContact {
    QString name;
    QString hphone;
    bool consent = true;
    bool processed = false;
};

// Companies "Co 01".. with one selected contact each, in the order given.
void smsAddContacts(const QList<SmsContact>& contacts)
{
    // `n` counts from 1. Company 5000+n is named "Co 01", "Co 02" and so on, and contact 7000+n
    // belongs to it, so the first contact listed is record 7001.
    int n = 0;
    for (const SmsContact& c : contacts) {
        ++n;
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (:r, :n)"))
            .bind(QStringLiteral(":r"), 5000 + n)
            .bind(QStringLiteral(":n"), QStringLiteral("Co %1").arg(n, 2, 10, QLatin1Char('0')))
            .exec();
        // Every contact is selected and has salutation "Mr"; its shortname is the first word of
        // its name.
        SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, salutation, shortname, hphone, selected, "
                                "procsms, processed) VALUES (:r, :c, :n, 'Mr', :s, :h, :bTrue, :consent, :done)"))
            .bind(QStringLiteral(":r"), 7000 + n)
            .bind(QStringLiteral(":c"), 5000 + n)
            .bind(QStringLiteral(":n"), c.name)
            .bind(QStringLiteral(":s"), c.name.section(QLatin1Char(' '), 0, 0))
            .bind(QStringLiteral(":h"), c.hphone)
            .bind(QStringLiteral(":bTrue"), QVariant(true))
            .bind(QStringLiteral(":consent"), QVariant(c.consent))
            .bind(QStringLiteral(":done"), QVariant(c.processed))
            .exec();
    }
}

// Names run "Person 01", "Person 02" and so on, and every shortname is "Person". Numbers are
// "012-34" plus a five-digit zero-padded index: i=0 gives "012-3400000", which normalises to
// 60123400000 and reads locally as 0123400000.
QList<SmsContact> smsNumbered(int count)
{
    QList<SmsContact> list;
    for (int i = 0; i < count; ++i)
        list << SmsContact{QStringLiteral("Person %1").arg(i + 1, 2, 10, QLatin1Char('0')),
                           QStringLiteral("012-34%1").arg(i, 5, 10, QLatin1Char('0'))};
    return list;
}

// The lookup is by name, so names must be unique among the seeded contacts.
bool smsProcessed(const QString& name)
{
    return SqlQuery(QStringLiteral("SELECT processed FROM contact WHERE name = :n"))
        .bind(QStringLiteral(":n"), name)
        .scalar()
        .toBool();
}

// Saves an SMS template with a fixed subject and returns its record.
int smsTemplate(const QString& text)
{
    MessageTemplate t;
    t.subject = QStringLiteral("Promotion");
    t.message = text;
    return TemplateStore(TemplateKind::Sms).save(t);
}
} // namespace

// ---- Pure rules -------------------------------------------------------------------------

TEST(SmsProtocolRules, HandphoneNumbers)
{
    // The cases show the rules. Blanks and "-" are removed. "+" is allowed only at the front and
    // must be followed by "60". Ten digits starting "01" gain a leading "6", eleven digits
    // starting "601" are kept, and anything else gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"012-3456789", "60123456789"},      // local form with "-": a "6" in front
        {" 0123456789 ", "60123456789"},     // trimmed
        {"60123456789", "60123456789"},      // the 11-digit form as it is
        {"6012-345-6789", "60123456789"},
        {"+60 12-345 6789", "60123456789"},  // international, with blanks and "-"
        {"+60123456789", "60123456789"},
        {"012 345 6789", "60123456789"},     // inner blanks
        {"+0123456789", ""},                 // "+" needs the country code
        {"6012345678", ""},                  // 10 digits starting "60"
        {"0223456789", ""},                  // 10 digits, no "01"
        {"61123456789", ""},                 // 11 digits, no "601"
        {"01234567890", ""},                 // 11 digits starting "01"
        {"012345678", ""},                   // too short
        {"012-345678a", ""},                 // a letter
        {"01+23456789", ""},                 // "+" inside
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SmsProtocol::normaliseNumber(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // Dropping the leading "6" turns the stored form back into the local one.
    EXPECT_EQ(SmsProtocol::localNumber(QStringLiteral("60123456789")), "0123456789");
}

TEST(SmsProtocolRules, RepliesTextsAndDigests)
{
    // Each UTF-8 byte outside the unreserved set is percent-encoded, so "é" becomes two escapes
    // while "~" stays as it is. Blanks take the separator passed in.
    EXPECT_EQ(SmsProtocol::encodeText(QStringLiteral("A&B #1 +5% é~"), QStringLiteral("%20")),
              "A%26B%20%231%20%2B5%25%20%C3%A9~");
    EXPECT_EQ(SmsProtocol::encodeText(QStringLiteral("a b"), QStringLiteral("+")), "a+b");
    // The balance is read after the first comma, so "1,1250.50" gives 1250.5. A missing number,
    // non-numeric text or a reply without a comma all give 0.
    EXPECT_DOUBLE_EQ(SmsProtocol::parseBalance(QStringLiteral("1,1250.50")), 1250.5);
    EXPECT_DOUBLE_EQ(SmsProtocol::parseBalance(QStringLiteral("1,")), 0.0);
    EXPECT_DOUBLE_EQ(SmsProtocol::parseBalance(QStringLiteral("1,abc")), 0.0);
    EXPECT_DOUBLE_EQ(SmsProtocol::parseBalance(QStringLiteral("Error: 401 unauthorised user")), 0.0);
    // Thousands are grouped with commas and two decimals are kept. The same figure appears later
    // as the balance shown when a gateway has no credit check.
    EXPECT_EQ(SmsProtocol::formatAmount(999999.99), "999,999.99");
    // After the phone and the transaction, the remaining fields join into the result, so "2,00"
    // reads as "200".
    const auto z = SmsProtocol::parseZnaps(QStringLiteral("60123456789,T9,2,00"));
    EXPECT_EQ(z.phone, "60123456789");
    EXPECT_EQ(z.transaction, "T9");
    EXPECT_EQ(z.result, "200");
    // This reply is 25 characters long, over the 20-character limit, so no result is read from it.
    EXPECT_TRUE(SmsProtocol::parseZnaps(QStringLiteral("60123456789,T12345678,200")).result.isEmpty())
        << "longer than 20 characters";
    // The reply is trimmed, its fraction dropped and its commas removed, so "1,200" gives 1200.
    // Text without digits gives 0.
    for (const auto& [reply, code] : std::initializer_list<std::pair<const char*, int>>{
             {" 200 ", 200}, {"200.7", 200}, {"1,200", 1200}, {"-", 0}, {"", 0}, {"OK", 0}})
        EXPECT_EQ(SmsProtocol::parsePlainCode(QString::fromUtf8(reply)), code) << reply;
    // The status comes from the Status attribute. Lookups like "sessionid" match element names
    // regardless of case, and text that is not XML yields pairs whose status is not OK.
    const auto pairs = SmsProtocol::readXmlPairs(
        QStringLiteral("<Response Status=\"OK\"><SessionID>abc</SessionID></Response>"));
    EXPECT_TRUE(SmsProtocol::statusOk(pairs));
    EXPECT_EQ(SmsProtocol::pairValue(pairs, QStringLiteral("sessionid")), "abc");
    EXPECT_FALSE(SmsProtocol::statusOk(SmsProtocol::readXmlPairs(QStringLiteral("not xml at all"))));
    // sha1Hex returns the digest as lowercase hex.
    EXPECT_EQ(SmsProtocol::sha1Hex(QStringLiteral("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Both the URL-encoded and the raw form of the password are replaced by "****".
    EXPECT_EQ(SmsProtocol::maskSecret(QStringLiteral("u=x&p=p%26ss%20word%231&q=p&ss word#1"), kSmsPassword),
              "u=x&p=****&q=****");
}

// ---- Runs against a local gateway -------------------------------------------------------

class SmsCampaignRun : public ::testing::Test {
protected:
    // server.set({}) resets the gateway's replies to their defaults for each test.
    void SetUp() override
    {
        dir.initialise();
        ASSERT_TRUE(server.start());
        server.set({});
    }

    // Points a gateway at the local server: `kind` "znaps", "plain" or "login".
    int useGateway(const QString& kind, const QString& alias = {}, bool credit = true)
    {
        // Kind selects a stored gateway: "znaps" is record 1, "plain" record 2 and any other kind
        // record 3. Cost 0.15 per message feeds the balance check. An empty credit URL turns the
        // credit check off.
        SmsGateway g = SmsGatewayStore::load(kind == QLatin1String("znaps") ? 1 : kind == QLatin1String("plain") ? 2 : 3);
        g.userId = QStringLiteral("user one");
        g.alias = alias;
        g.cost = 0.15;
        g.server = server.hostPort();
        g.creditUrl = credit ? QStringLiteral("/credit?username=[smsuserid]&password=[smsuserpass]") : QString();
        // The URL templates carry placeholders that the job fills in. The alias form only adds
        // sendname.
        const QString path = QLatin1Char('/') + kind + QStringLiteral("?username=[smsuserid]&password=[smsuserpass]"
                                                                      "&text=[text]&phoneno=[hphone]");
        g.withAliasUrl = path + QStringLiteral("&sendname=[sendname]");
        g.withoutAliasUrl = path;
        // Saves the gateway with the shared password and its existing error codes, and keeps the
        // returned record.
        const int record = SmsGatewayStore::save(g, kSmsPassword, SmsGatewayStore::errorCodes(g.record));
        // The login and send URLs are full URLs on the local server, so they are written straight
        // into smsgate.
        SqlQuery(QStringLiteral("UPDATE smsgate SET loginurl = :l, sendsmsurl = :s WHERE record = :r"))
            .bind(QStringLiteral(":l"), server.url(QStringLiteral("/login")))
            .bind(QStringLiteral(":s"), server.url(QStringLiteral("/send")))
            .bind(QStringLiteral(":r"), record)
            .exec();
        // Makes this gateway the preferred one, which is the one a run then uses.
        SqlQuery(QStringLiteral("UPDATE prefer SET smsgaterecno = :g")).bind(QStringLiteral(":g"), record).exec();
        return record;
    }

    // The request timeout of 1500 ms is below the 3000 ms delay used in the slow-reply test, so
    // that row fails within that test's 2900 ms limit. `lines` is cleared so checks see only this
    // run's log. `during` lets a test hook the job before it starts, and the result is read after
    // the worker finishes.
    SmsCampaign::Result send(int tpl, bool skipSent = false, const std::function<void(SmsCampaign&)>& during = {})
    {
        SmsCampaign job(dir.path(), tpl, skipSent);
        SmsCampaign::Options o;
        o.connectTimeoutMs = 2000;
        o.requestTimeoutMs = 1500;
        o.loginTimeoutMs = 1500;
        job.setOptions(o);
        lines.clear();
        QObject::connect(&job, &LongJob::logLine, [this](const QString& l) { lines << l; });
        if (during)
            during(job);
        SmsCampaign::Result r;
        RunOnWorkerThread([&] { r = job.run(); });
        return r;
    }

    // URL protocols carry the text in the query's "text" field and the login protocol in the
    // form's "message" field. Credit checks are skipped.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const auto& q : server.requests()) {
            if (!q.path.startsWith(QLatin1String("/credit")))
                texts << (q.query.contains(QStringLiteral("text")) ? q.query.value(QStringLiteral("text")).toString()
                                                                   : q.form.value(QStringLiteral("message")).toString());
        }
        return texts;
    }

    MessageTemplate storedTemplate(int record) const { return TemplateStore(TemplateKind::Sms).load(record); }

    TestDataDir dir;
    SmsGatewayServer server;
    QStringList lines;
};

TEST_F(SmsCampaignRun, UrlProtocolSendsEncodedTextAndMarksWhatTheGatewayAccepted)
{
    // The alias contains "&" to check its encoding. The credit reply gives a balance of 100.00.
    // Ann and Bob have valid numbers in two forms, Cat's number is invalid, and Dan has not
    // consented.
    useGateway(QStringLiteral("znaps"), QStringLiteral("Shop & Co"));
    server.set({{QStringLiteral("credit"), QStringLiteral("1,100.00")}});
    smsAddContacts({{QStringLiteral("Ann Lee"), QStringLiteral("012-3456789")},
                    {QStringLiteral("Bob Tan"), QStringLiteral("+60 13-222 3333")},
                    {QStringLiteral("Cat Ng"), QStringLiteral("12345")},
                    {QStringLiteral("Dan Ong"), QStringLiteral("0134445555"), false}});
    const QString text = QStringLiteral("Fish & chips #1: 50% off, café ^name^!");
    const int tpl = smsTemplate(text);
    const auto r = send(tpl);

    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Completed);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.withoutConsent, 1);
    const auto reqs = server.requests();
    // Cat gets no request because her number fails normalisation.
    ASSERT_EQ(reqs.size(), 3) << "credit check, then one request a valid number; nothing for Dan (no consent)";
    EXPECT_EQ(reqs[0].query.value(QStringLiteral("password")).toString(), kSmsPassword);
    EXPECT_EQ(reqs[0].query.value(QStringLiteral("username")).toString(), "user one");
    EXPECT_EQ(reqs[1].query.value(QStringLiteral("text")).toString(), "Fish & chips #1: 50% off, café Ann Lee!");
    EXPECT_EQ(reqs[1].query.value(QStringLiteral("sendname")).toString(), "Shop & Co");
    EXPECT_EQ(reqs[1].query.value(QStringLiteral("phoneno")).toString(), "60123456789");
    EXPECT_EQ(reqs[2].query.value(QStringLiteral("phoneno")).toString(), "60132223333");
    // The raw path shows that blanks become %20 and "#" becomes %23, even though the decoded query
    // reads as plain text.
    EXPECT_TRUE(reqs[1].path.contains(QLatin1String("%20chips%20%231"))) << "blanks take the gateway's separator";
    EXPECT_EQ(reqs[1].userAgent, "ZEPHRA Contacts");
    EXPECT_EQ(reqs[1].contentType, "application/x-www-form-urlencoded");
    EXPECT_TRUE(reqs[1].body.isEmpty());

    EXPECT_TRUE(smsProcessed(QStringLiteral("Ann Lee")));
    EXPECT_TRUE(smsProcessed(QStringLiteral("Bob Tan")));
    EXPECT_FALSE(smsProcessed(QStringLiteral("Cat Ng")));
    EXPECT_FALSE(smsProcessed(QStringLiteral("Dan Ong")));
    EXPECT_TRUE(lines.contains(QStringLiteral("1 contact left out: no consent to receive SMS")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Current Balance: 100.00")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Handphone # 12345 for Cat Ng not valid")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending SMS to Ann Lee (60123456789) ... TranID: T1, Result: OK")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // The run's log ends with the completion time and then the count.
    EXPECT_EQ(lines.last(), "2 SMS messages sent");
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QLatin1String("Job completed at ")));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0], qMakePair(QStringLiteral("info"), QStringLiteral("2 SMS messages sent")));

    // The template stores exactly the logged lines, and the password never reaches them.
    const MessageTemplate stored = storedTemplate(tpl);
    EXPECT_TRUE(stored.isSent());
    EXPECT_EQ(stored.log, lines.join(QLatin1Char('\n')));
    EXPECT_FALSE(stored.log.contains(kSmsPassword));
}

TEST_F(SmsCampaignRun, ZnapsRepliesOtherPhoneAndLongReply)
{
    useGateway(QStringLiteral("znaps"));
    // With znaps_phone the gateway's reply names another phone. Per the check below, the run logs
    // "Not OK" for that row yet still counts it and marks the contact.
    server.set({{QStringLiteral("credit"), QStringLiteral("1,9.00")}, {QStringLiteral("znaps_phone"), QStringLiteral("60199999999")}});
    smsAddContacts({{QStringLiteral("Ann Lee"), QStringLiteral("0123456789")}});
    auto r = send(smsTemplate(QStringLiteral("Hello")));
    // Result 200 for another phone: "Not OK", yet counted and marked.
    EXPECT_EQ(r.sent, 1);
    EXPECT_TRUE(smsProcessed(QStringLiteral("Ann Lee")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending SMS to Ann Lee (60123456789) ... TranID: T1, Result: Not OK")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // With no alias, the request is built from the template that has no sendname.
    EXPECT_FALSE(server.requests().at(1).query.contains(QStringLiteral("sendname"))) << "no alias: the other template";

    SqlQuery(QStringLiteral("UPDATE contact SET processed = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    // With znaps_long the reply is too long to read, so no transaction is found and the row is
    // neither counted nor marked.
    server.set({{QStringLiteral("credit"), QStringLiteral("1,9.00")}, {QStringLiteral("znaps_long"), true}});
    r = send(smsTemplate(QStringLiteral("Hello again")));
    EXPECT_EQ(r.sent, 0);
    EXPECT_FALSE(smsProcessed(QStringLiteral("Ann Lee")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending SMS to Ann Lee (60123456789) ... TranID: , Result: Not OK")));
}

TEST_F(SmsCampaignRun, PlainRepliesAndNoCreditTemplate)
{
    // No credit URL, so the balance shows as 999,999.99. A 401 reply fails the row. The template
    // gets a log but no sent stamp, because nothing was sent.
    useGateway(QStringLiteral("plain"), {}, false);
    server.set({{QStringLiteral("plain"), QStringLiteral("401")}});
    smsAddContacts({{QStringLiteral("Ann Lee"), QStringLiteral("0123456789")}});
    const int tpl = smsTemplate(QStringLiteral("Hi"));
    auto r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Completed);
    EXPECT_EQ(r.sent, 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("Current Balance: 999,999.99"))) << "no credit check";
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending SMS to Ann Lee (60123456789) ... Result: (401) Not OK")));
    EXPECT_FALSE(storedTemplate(tpl).isSent()) << "nothing sent: no date";
    EXPECT_FALSE(storedTemplate(tpl).log.isEmpty());

    // Sending the same template again after a 200 reply sends the message and stamps the template.
    server.set({{QStringLiteral("plain"), QStringLiteral("200")}});
    r = send(tpl);
    EXPECT_EQ(r.sent, 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending SMS to Ann Lee (60123456789) ... Result: (200) OK")));
    EXPECT_TRUE(storedTemplate(tpl).isSent());
}

TEST_F(SmsCampaignRun, InsufficientBalanceSendsNothing)
{
    useGateway(QStringLiteral("znaps"));
    server.set({{QStringLiteral("credit"), QStringLiteral("1,0.40")}});
    // Three messages at 0.15 cost 0.45, more than the 0.40 balance, so the run stops after the
    // credit check and stores no log on the template.
    smsAddContacts(smsNumbered(3)); // 3 x 0.15 = 0.45
    const int tpl = smsTemplate(QStringLiteral("Hi"));
    const auto r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::InsufficientBalance);
    EXPECT_EQ(server.requests().size(), 1) << "the credit check alone";
    EXPECT_TRUE(lines.contains(QStringLiteral("Insufficient balance to send all SMS")));
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[0].second, "Insufficient balance to send all SMS");
    EXPECT_EQ(r.messages[1].second, "0 SMS messages sent");
    EXPECT_TRUE(storedTemplate(tpl).log.isEmpty());
}

TEST_F(SmsCampaignRun, TransportFailuresAreLoggedPerContactWithOneSummary)
{
    useGateway(QStringLiteral("plain"));
    // Pointing gateway 2 at a closed port makes the credit check fail with Unreachable. The
    // message names host and port plus a reason, which is why it must be longer than the fixed
    // text.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(test::LocalMailServers::closedPort());
    SqlQuery(QStringLiteral("UPDATE smsgate SET smsserver = :s WHERE record = 2")).bind(QStringLiteral(":s"), closed).exec();
    smsAddContacts(smsNumbered(3));
    const int tpl = smsTemplate(QStringLiteral("Hi"));
    // A failed credit check names the address with its password masked, and sends nothing;
    // the user is told that the gateway could not be reached and why, not that the credit is short.
    auto r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Unreachable);
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_TRUE(r.messages[0].second.startsWith(QStringLiteral("The SMS gateway ") + closed +
                                                QStringLiteral(" could not be reached: ")))
        << r.messages[0].second.toStdString();
    EXPECT_GT(r.messages[0].second.size(), QStringLiteral("The SMS gateway  could not be reached: ").size() + closed.size());
    EXPECT_EQ(r.messages[1].second, "0 SMS messages sent");
    EXPECT_FALSE(lines.contains(SmsCampaign::insufficientMessage()));
    EXPECT_EQ(server.requests().size(), 0);
    const QString creditLine = lines.filter(QStringLiteral("Credit check failed - ")).value(0);
    // The logged URL shows the encoded user name and the masked password.
    EXPECT_TRUE(creditLine.endsWith(QStringLiteral("(http://") + closed +
                                    QStringLiteral("/credit?username=user%20one&password=****)")))
        << creditLine.toStdString();

    // With the credit check off, each of the three rows fails on its own. Each failure is logged
    // as "(0) Not OK" followed by the URL, and one warning summarises them all.
    SqlQuery(QStringLiteral("UPDATE smsgate SET smsgetcredit = '' WHERE record = 2")).exec();
    r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Completed);
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.transportFailures, 3);
    int failed = 0;
    for (const QString& l : lines)
        failed += l.contains(QLatin1String("Result: (0) Not OK - ")) && l.endsWith(QStringLiteral("/plain)")) ? 1 : 0;
    EXPECT_EQ(failed, 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("0 SMS messages sent")));
    ASSERT_EQ(r.messages.size(), 2) << "one summary box, then the count";
    EXPECT_EQ(r.messages[0].first, "warning");
    EXPECT_TRUE(r.messages[0].second.startsWith(QLatin1String("3 of 3 SMS requests did not reach the gateway")));
    EXPECT_FALSE(storedTemplate(tpl).isSent());
    EXPECT_FALSE(storedTemplate(tpl).log.contains(kSmsPassword));
}

TEST_F(SmsCampaignRun, SlowReplyPastTheTimeOutIsAFailureOfThatRow)
{
    useGateway(QStringLiteral("plain"), {}, false);
    // A 3000 ms reply delay against the 1500 ms request timeout fails the row, and the run ends in
    // well under the delay.
    server.set({{QStringLiteral("delay_ms"), 3000}});
    smsAddContacts(smsNumbered(1));
    QElapsedTimer t;
    t.start();
    const auto r = send(smsTemplate(QStringLiteral("Hi")));
    EXPECT_LT(t.elapsed(), 2900);
    EXPECT_EQ(r.transportFailures, 1);
    EXPECT_FALSE(smsProcessed(QStringLiteral("Person 01")));
}

TEST_F(SmsCampaignRun, LoginProtocolBatchesOfTenOrOneWhenPersonalised)
{
    // After one login request, numbers go in batches of ten, joined by ", " in local form: 25
    // contacts give batches of 10, 10 and 5, so 4 requests in all. The password is sent as its
    // SHA-1 hex and every batch carries the session ID the login returned.
    useGateway(QStringLiteral("login"));
    smsAddContacts(smsNumbered(25));
    auto r = send(smsTemplate(QStringLiteral("Sale & more #1 é")));
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Completed);
    EXPECT_EQ(r.sent, 25);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 4);
    EXPECT_EQ(reqs[0].form.value(QStringLiteral("username")).toString(), "user one");
    EXPECT_EQ(reqs[0].form.value(QStringLiteral("password")).toString(), SmsProtocol::sha1Hex(kSmsPassword));
    QList<int> sizes;
    for (int i = 1; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].form.value(QStringLiteral("sessionid")).toString(), "S123");
        EXPECT_EQ(reqs[i].form.value(QStringLiteral("msgtype")).toString(), "text");
        EXPECT_EQ(reqs[i].form.value(QStringLiteral("message")).toString(), "Sale & more #1 é");
        sizes << int(reqs[i].form.value(QStringLiteral("to")).toString().split(QStringLiteral(", ")).size());
    }
    EXPECT_EQ(sizes, (QList<int>{10, 10, 5}));
    EXPECT_TRUE(reqs[1].form.value(QStringLiteral("to")).toString().startsWith(QLatin1String("0123400000, 0123400001")));
    EXPECT_TRUE(smsProcessed(QStringLiteral("Person 25")));

    server.clearRequests();
    SqlQuery(QStringLiteral("UPDATE contact SET processed = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    // A template with the ^shortname^ code needs one request per contact, so there are 1 login
    // plus 25 sends, i.e. 26 requests.
    r = send(smsTemplate(QStringLiteral("Dear ^shortname^, hello")));
    EXPECT_EQ(r.sent, 25);
    reqs = server.requests();
    ASSERT_EQ(reqs.size(), 26);
    EXPECT_EQ(reqs[1].form.value(QStringLiteral("message")).toString(), "Dear Person, hello");
    EXPECT_EQ(reqs[25].form.value(QStringLiteral("to")).toString(), "0123400024");
}

TEST_F(SmsCampaignRun, LoginRefusedOrBatchRefusedFailsTheRun)
{
    useGateway(QStringLiteral("login"));
    smsAddContacts(smsNumbered(15));
    // A refused login fails the run after that single request. No count message is shown, yet the
    // log is still stored on the template.
    server.set({{QStringLiteral("login"), QStringLiteral("denied")}});
    const int tpl = smsTemplate(QStringLiteral("Hi"));
    auto r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Failed);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Logging in ... Not OK")));
    EXPECT_EQ(lines.last(), "Job could not be carried out");
    EXPECT_TRUE(r.messages.isEmpty()) << "a failed run shows no count";
    EXPECT_EQ(storedTemplate(tpl).log, lines.join(QLatin1Char('\n')));

    server.clearRequests();
    // With send_fail_at 2, the second batch is refused. The first ten contacts stay marked, the
    // run fails and the template gets no sent stamp.
    server.set({{QStringLiteral("send_fail_at"), 2}});
    r = send(tpl);
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Failed);
    EXPECT_EQ(r.sent, 10);
    EXPECT_EQ(server.requests().size(), 3) << "login, batch 1, the refused batch 2 and no more";
    EXPECT_TRUE(smsProcessed(QStringLiteral("Person 10")));
    EXPECT_FALSE(smsProcessed(QStringLiteral("Person 11")));
    EXPECT_FALSE(storedTemplate(tpl).isSent());
}

TEST_F(SmsCampaignRun, ChecksBeforeSendingAndSkipSent)
{
    useGateway(QStringLiteral("plain"), {}, false);
    // Ann is already processed from another run; Bob is not.
    smsAddContacts({{QStringLiteral("Ann Lee"), QStringLiteral("0123456789"), true, true},
                    {QStringLiteral("Bob Tan"), QStringLiteral("0133456789")}});
    // 160 characters go, 161 are refused.
    auto r = send(smsTemplate(QString(161, QLatin1Char('x'))));
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::Refused);
    EXPECT_EQ(r.messages.value(0).second, "SMS message is more than 160 characters");
    EXPECT_TRUE(server.requests().isEmpty());
    // Ann's "processed" (another run's) does not count; this template's mark does.
    const int full = smsTemplate(QString(160, QLatin1Char('x')));
    // Marks contact 7001, Ann, as delivered for this template's own key, which is what Skip Sent
    // consults.
    DeliveryRecords::setMarks(DataStore::current().db(), DeliveryKey::sms(full), {7001}, true);
    r = send(full, true);
    EXPECT_EQ(r.sent, 1) << "Skip Sent leaves Ann out";
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("1 contact left out: already sent this message (Skip Sent)")));

    // An empty user ID stops the run with a message. A preferred gateway record that does not
    // exist gives NoGateway with no messages.
    SqlQuery(QStringLiteral("UPDATE smsgate SET smsuserid = '' WHERE record = 2")).exec();
    r = send(smsTemplate(QStringLiteral("x")));
    EXPECT_EQ(r.messages.value(0).second, "User ID and/or password has not been entered for the gateway");
    SqlQuery(QStringLiteral("UPDATE prefer SET smsgaterecno = 999")).exec();
    r = send(smsTemplate(QStringLiteral("x")));
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::NoGateway);
    EXPECT_TRUE(r.messages.isEmpty());

    // The gateway is pointed back at the server; with no contact selected the run ends with
    // NoContacts and two messages.
    useGateway(QStringLiteral("plain"), {}, false);
    SqlQuery(QStringLiteral("UPDATE contact SET selected = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    r = send(smsTemplate(QStringLiteral("x")));
    EXPECT_EQ(r.outcome, SmsCampaign::Result::Outcome::NoContacts);
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[0].second, "No contacts with handphone numbers found");
}

TEST_F(SmsCampaignRun, StopEndsAfterTheCurrentRow)
{
    useGateway(QStringLiteral("plain"), {}, false);
    smsAddContacts(smsNumbered(5));
    const int tpl = smsTemplate(QStringLiteral("Hi"));
    // The job is cancelled from the log line that starts Person 02's row; that row still finishes,
    // so two messages are sent.
    const auto r = send(tpl, false, [](SmsCampaign& job) {
        QObject::connect(&job, &LongJob::logLine, [&job](const QString& l) {
            if (l.startsWith(QLatin1String("Sending SMS to Person 02")))
                job.cancel();
        });
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.sent, 2);
    EXPECT_TRUE(lines.contains(QStringLiteral("User aborted process.")));
    EXPECT_EQ(lines.last(), "2 SMS messages sent");
    EXPECT_FALSE(storedTemplate(tpl).isSent()) << "a stopped run leaves the template offered";
    // A stopped run leaves the template unstamped and records its progress in partText.
    EXPECT_TRUE(storedTemplate(tpl).partText().startsWith(QStringLiteral("2 of 5 sent, stopped ")));

    // "Skip Sent" continues it: the other three, then the stamp.
    server.clearRequests();
    // Skip Sent passes over the two contacts already sent, sends the other three, then stamps the
    // template and clears partText.
    const auto rest = send(tpl, true);
    EXPECT_EQ(rest.sent, 3);
    EXPECT_EQ(rest.skippedSent, 2);
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(storedTemplate(tpl).isSent());
    EXPECT_TRUE(storedTemplate(tpl).partText().isEmpty());
}
