/*
 * Runs the e-mail campaign job end to end against a local recording SMTP server and a test data
 * store, then checks what the server received, which contacts were flagged as processed, the run's
 * log and the template stored afterwards. The fixture seeds two companies, and its helpers add
 * contacts and templates, build options aimed at the local server and run a job the way the form
 * does, capturing every logLine signal. startServer must come before options(), because options()
 * reads the server's SMTP port. The JSON helpers read the server's recorded messages, and the
 * final test checks the job's static rules without any server.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/MimeMessage.h"
#include "core/messaging/TemplateStore.h"
#include "support/MailServers.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

// Readable failure messages for the status lines.
inline void PrintTo(const QStringList& lines, std::ostream* os)
{
    *os << '\n' << lines.join(QLatin1Char('\n')).toStdString();
}

using namespace zephra;
using zephra::test::LocalMailServers;
using zephra::test::TestDataDir;

namespace {

// Collects a JSON array into a string list, in order; a value that is not an array gives an empty
// list, and non-string elements become empty strings.
QStringList campaignStrings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// Recorded headers are an array of [name, value] pairs. The name match ignores case and the first
// match wins. An absent header returns an empty string, so the isEmpty checks below cannot tell a
// missing header from an empty one.
QString campaignHeader(const QJsonObject& message, const QString& name)
{
    for (const QJsonValue& h : message.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return {};
}

class EmailCampaignTest : public ::testing::Test {
protected:
    // The data directory must be initialised before any SQL runs. Companies 1 (Acme) and 2 (Beta)
    // are what Who::company points at, and the personalised test relies on Acme's contacts coming
    // before Beta's.
    void SetUp() override
    {
        dir.initialise();
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta')")).exec();
    }

    // Mail is recorded under scratch/mail for this test only; a caller may pass options such as
    // refused recipients or a drop count, and only dir is overwritten here.
    bool startServer(LocalMailServers::RecordingOptions o = {})
    {
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        return servers.startRecordingSmtp(o);
    }

    struct Who {
        QString name;
        QString email;
        bool processed = false;
        bool consent = true;
        QString salutation = QStringLiteral("Mr");
        QString shortname = QStringLiteral("Bo");
        int company = 1;
        bool selected = true;
    };
    // Records are numbered 1, 2, 3 … in insertion order through lastContact, which is why tests
    // compare processed() with literal record lists. Consent is written to the procemail column.
    int addContact(const Who& w)
    {
        const int record = ++lastContact;
        SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, salutation, shortname, selected, "
                                "processed, procemail) VALUES (:r, :c, :n, :e, :s, :h, :sel, :p, :pe)"))
            .bind(QStringLiteral(":r"), record)
            .bind(QStringLiteral(":c"), w.company)
            .bind(QStringLiteral(":n"), w.name)
            .bind(QStringLiteral(":e"), w.email)
            .bind(QStringLiteral(":s"), w.salutation)
            .bind(QStringLiteral(":h"), w.shortname)
            .bind(QStringLiteral(":sel"), QVariant(w.selected))
            .bind(QStringLiteral(":p"), QVariant(w.processed))
            .bind(QStringLiteral(":pe"), QVariant(w.consent))
            .exec();
        return record;
    }
    // n contacts named "C001".. with addresses c001@example.com.. (names sort as numbered).
    void addNumbered(int n)
    {
        for (int i = 1; i <= n; ++i) {
            const QString id = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            addContact({QStringLiteral("C") + id, QStringLiteral("c") + id + QStringLiteral("@example.com")});
        }
    }
    // files holds attachment paths separated by newlines; the returned record is what options()
    // and stored() load.
    int addTemplate(const QString& subject, const QString& body, const QString& files = {})
    {
        MessageTemplate t;
        t.subject = subject;
        t.message = body;
        t.files = files;
        return TemplateStore(TemplateKind::Email).save(t);
    }
    // pauseCount 0 turns pauses off unless a test sets it. bccTo is the visible recipient of
    // blind-copy batches and the first envelope address in them. personalised false switches the
    // run to BCC batches.
    EmailCampaignOptions options(int record, bool personalised = true)
    {
        EmailCampaignOptions o;
        o.dataDir = dir.path();
        o.message = TemplateStore(TemplateKind::Email).load(record);
        o.server.host = QStringLiteral("127.0.0.1");
        o.server.smtpPort = servers.smtpPort();
        o.server.connectTimeoutSecs = 5;
        o.server.timeoutSecs = 10;
        o.from = QStringLiteral("news@zephra.test");
        o.bccTo = QStringLiteral("list@zephra.test");
        o.personalised = personalised;
        o.pauseCount = 0;
        return o;
    }
    // Runs the job as the form does: the outcome is stored with the template afterwards.
    SendOutcome run(EmailCampaign& job, int record)
    {
        shown.clear();
        // Connected before run() so every emitted line is captured; the check at the end compares
        // the captured lines with out.log.
        QObject::connect(&job, &LongJob::logLine, [this](const QString& line) { shown << line; });
        const SendOutcome out = job.run();
        // Storing after the run mirrors the form, so tests can read isSent() and the stored log
        // through stored().
        SendingJob::storeOutcome(TemplateKind::Email, record, out);
        EXPECT_EQ(shown, out.log) << "the status box shows what is stored";
        return out;
    }
    // The job lives only for this call; the template record comes from the loaded message.
    SendOutcome run(const EmailCampaignOptions& o)
    {
        EmailCampaign job(o);
        return run(job, o.message.record);
    }
    // Ordered by record, so the result can be compared directly with an ascending literal list.
    QList<int> processed()
    {
        QList<int> out;
        SqlQuery q(QStringLiteral("SELECT record FROM contact WHERE processed = :b ORDER BY record"));
        q.bind(QStringLiteral(":b"), QVariant(true)).exec();
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    MessageTemplate stored(int record) { return TemplateStore(TemplateKind::Email).load(record); }

    // dir backs the database used by SqlQuery and the templates; scratch holds attachments and
    // recorded mail and is removed with the fixture.
    TestDataDir dir;
    QTemporaryDir scratch;
    LocalMailServers servers;
    QStringList shown;
    // Last contact record handed out; addContact pre-increments it, so the first contact is 1.
    int lastContact = 0;
};

} // namespace

TEST_F(EmailCampaignTest, PersonalisedMessagesCarryCodesAttachmentsAndSafeHeaders)
{
    ASSERT_TRUE(startServer());
    // Ann is in company 1. Jürgen's address carries spaces and a display name, so it must be cut
    // down to the bare address. Eve's name holds quotes and a CRLF followed by a Bcc line, and
    // company 2 puts her last.
    addContact({QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), false, true, QStringLiteral("Ms"),
                QStringLiteral("Ann")});
    addContact({QStringLiteral("Jürgen Müller"), QStringLiteral(" Jürgen <jm@example.de> "), false, true,
                QStringLiteral("Herr"), QStringLiteral("Jü")});
    addContact({QStringLiteral("Eve \"E\"\r\nBcc: victim@evil.test"), QStringLiteral("eve@example.com"), false, true,
                QString(), QString(), 2});
    // A deterministic, non-text pattern of 3000 bytes; it is compared byte for byte after base64
    // decoding.
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary += char((i * 7 + i / 256) & 0xff);
    const QString binPath = QDir(scratch.path()).filePath(QStringLiteral("price.pdf"));
    const QString txtPath = QDir(scratch.path()).filePath(QStringLiteral("Preisliste ä.txt"));
    QFile bin(binPath), txt(txtPath);
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly) && txt.open(QIODevice::WriteOnly));
    bin.write(binary);
    // The lone "." line would end an SMTP DATA section if sent unchanged, so this checks that the
    // attachment arrives intact.
    txt.write("line one\r\n.\r\nline three\r\n");
    bin.close();
    txt.close();
    const QString subject = QStringLiteral("Grüße – an offer for you, with a rather long subject line here");
    // Codes appear more than once and ^name^ twice. A line holding only "." and a line far over 78
    // characters must survive, and the upper-case unsubscribe address checks that the rewrite
    // ignores case.
    const QString body = QStringLiteral("Dear ^salutation^ ^name^ (^shortname^), ^name^!\n.\nA very long line ") +
                         QString(90, QLatin1Char('x')) + QStringLiteral(" ends.\nUnsubscribe: UNSUB@zephra.test\n");
    // The blank line between the two paths must not count as a file: the summary expects 2 files
    // attached.
    const int record = addTemplate(subject, body, binPath + QStringLiteral("\n\n") + txtPath + QStringLiteral("\n"));
    EmailCampaignOptions o = options(record);
    o.unsubscribe = QStringLiteral("unsub@zephra.test");

    const SendOutcome out = run(o);

    EXPECT_EQ(out.end, SendOutcome::End::Completed);
    // Files are counted once per template, not per message: 3 messages each carry both files, yet
    // the summary says 2.
    EXPECT_EQ(out.summary, QStringLiteral("3 e-mail messages, 2 files attached and 0 BCCs sent"));
    EXPECT_EQ(processed(), (QList<int>{1, 2, 3}));
    const QJsonArray messages = servers.recordedMessages();
    ASSERT_EQ(messages.size(), 3);
    // All three personalised messages go over one SMTP connection because pauseCount is 0.
    EXPECT_EQ(servers.recordedConnections(), 1) << "one connection serves the run";
    // Acme's contacts by name, then Beta's.
    const QStringList rcpt[] = {{QStringLiteral("ann@example.com")}, {QStringLiteral("jm@example.de")},
                                {QStringLiteral("eve@example.com")}};
    // The CRLF in Eve's name reaches toName as a single space, so no Bcc header line can form.
    const QString names[] = {QStringLiteral("Ann Lee"), QStringLiteral("Jürgen Müller"), QStringLiteral("Eve \"E\" Bcc: victim@evil.test")};
    // Eve has an empty salutation and shortname, which leaves a double space after "Dear" and
    // empty brackets.
    const QString greetings[] = {QStringLiteral("Dear Ms Ann Lee (Ann), Ann Lee!"),
                                 QStringLiteral("Dear Herr Jürgen Müller (Jü), Jürgen Müller!"),
                                 QStringLiteral("Dear  Eve \"E\" Bcc: victim@evil.test (), Eve \"E\" Bcc: victim@evil.test!")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = messages.at(i).toObject();
        EXPECT_EQ(campaignStrings(m.value(QStringLiteral("rcpt"))), rcpt[i]);
        EXPECT_EQ(m.value(QStringLiteral("from")).toString(), QStringLiteral("news@zephra.test"));
        EXPECT_EQ(m.value(QStringLiteral("subject")).toString(), subject);
        EXPECT_EQ(m.value(QStringLiteral("toName")).toString(), names[i]);
        EXPECT_EQ(m.value(QStringLiteral("toAddress")).toString(), rcpt[i].first());
        EXPECT_EQ(m.value(QStringLiteral("multipart")).toString(), QStringLiteral("multipart/mixed"));
        EXPECT_FALSE(campaignHeader(m, QStringLiteral("Date")).isEmpty());
        EXPECT_TRUE(campaignHeader(m, QStringLiteral("Message-ID")).endsWith(QStringLiteral("@zephra.test>")));
        EXPECT_EQ(campaignHeader(m, QStringLiteral("X-Mailer")), QStringLiteral("ZEPHRA Contacts"));
        EXPECT_TRUE(campaignHeader(m, QStringLiteral("Bcc")).isEmpty()) << "a name cannot add a header";
        // Each message gets its own List-Unsubscribe, with the recipient's address after
        // "UNSUB:%20".
        EXPECT_EQ(campaignHeader(m, QStringLiteral("List-Unsubscribe")),
                  QStringLiteral("<mailto:unsub@zephra.test?subject=UNSUB:%20") + rcpt[i].first() + QLatin1Char('>'));
        const QJsonArray parts = m.value(QStringLiteral("parts")).toArray();
        // One text part, then the attachments in the order the template lists them.
        ASSERT_EQ(parts.size(), 3);
        const QJsonObject text = parts.at(0).toObject();
        EXPECT_EQ(text.value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));
        const QString sentBody = text.value(QStringLiteral("text")).toString();
        // The greeting must be followed directly by the "\n.\n" line, showing the dot line came
        // through unchanged.
        EXPECT_TRUE(sentBody.startsWith(greetings[i] + QStringLiteral("\n.\nA very long line "))) << sentBody.toStdString();
        EXPECT_TRUE(sentBody.contains(QString(90, QLatin1Char('x')) + QStringLiteral(" ends.")));
        EXPECT_TRUE(sentBody.contains(QStringLiteral("Unsubscribe: unsub@zephra.test?subject=UNSUB:%20") + rcpt[i].first()))
            << sentBody.toStdString();
        EXPECT_EQ(parts.at(1).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("price.pdf"));
        EXPECT_EQ(parts.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
        EXPECT_EQ(QByteArray::fromBase64(parts.at(1).toObject().value(QStringLiteral("base64")).toString().toLatin1()), binary);
        EXPECT_EQ(parts.at(2).toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("Preisliste ä.txt"));
        EXPECT_EQ(QByteArray::fromBase64(parts.at(2).toObject().value(QStringLiteral("base64")).toString().toLatin1()),
                  QByteArray("line one\r\n.\r\nline three\r\n"));
    }
    const MessageTemplate t = stored(record);
    EXPECT_TRUE(t.isSent());
    // The stored log is the run's log joined with CRLF.
    EXPECT_EQ(t.log.split(QStringLiteral("\r\n")), out.log);
    EXPECT_TRUE(out.log.contains(QStringLiteral("Sending e-mail message to Eve \"E\" Bcc: victim@evil.test ... ")));
    // The line before the last is the completion line; only its fixed 17-character prefix is
    // compared, since a time follows.
    EXPECT_EQ(out.log.at(out.log.size() - 2).left(17), QStringLiteral("Job completed at "));
}

TEST_F(EmailCampaignTest, BccBatchesGoOutAfterEachLimitWithTheirEnvelopes)
{
    ASSERT_TRUE(startServer());
    // With 120 contacts and maxBcc 50, the batches are 50, 50 and 20: two "limit reached" lines,
    // then one "processing completed" line.
    addNumbered(120);
    const int record = addTemplate(QStringLiteral("News"), QStringLiteral("<html><body><p>Hello all</p></body></html>"));
    EmailCampaignOptions o = options(record, false);
    o.maxBcc = 50;

    const SendOutcome out = run(o);

    const QStringList batchLines = out.log.filter(QStringLiteral("Sending e-mail message(s)"));
    EXPECT_EQ(batchLines, (QStringList{QStringLiteral("BCC limit reached. Sending e-mail message(s) ... "),
                                       QStringLiteral("BCC limit reached. Sending e-mail message(s) ... "),
                                       QStringLiteral("BCC processing completed. Sending e-mail message(s) ... ")}));
    // The summary counts the whole blind-copy run as one message with 120 BCCs, though the server
    // records three messages.
    EXPECT_EQ(out.summary, QStringLiteral("1 e-mail message, 0 files attached and 120 BCCs sent"));
    const QJsonArray messages = servers.recordedMessages();
    ASSERT_EQ(messages.size(), 3);
    const int sizes[] = {50, 50, 20};
    int next = 1;
    for (int b = 0; b < 3; ++b) {
        const QJsonObject m = messages.at(b).toObject();
        // Each envelope starts with bccTo, followed by that batch's contacts in record order.
        QStringList expected{QStringLiteral("list@zephra.test")};
        for (int i = 0; i < sizes[b]; ++i, ++next)
            expected << QStringLiteral("c%1@example.com").arg(next, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(campaignStrings(m.value(QStringLiteral("rcpt"))), expected) << "batch " << b;
        EXPECT_EQ(m.value(QStringLiteral("to")).toString(), QStringLiteral("list@zephra.test"));
        EXPECT_TRUE(campaignHeader(m, QStringLiteral("Bcc")).isEmpty()) << "blind copies stay in the envelope";
        // No unsubscribe address is set in these options, so no List-Unsubscribe header is
        // expected.
        EXPECT_TRUE(campaignHeader(m, QStringLiteral("List-Unsubscribe")).isEmpty());
        const QJsonObject part = m.value(QStringLiteral("parts")).toArray().at(0).toObject();
        // A body starting with <html> goes out as text/html.
        EXPECT_EQ(part.value(QStringLiteral("type")).toString(), QStringLiteral("text/html"));
        EXPECT_TRUE(part.value(QStringLiteral("text")).toString().contains(QStringLiteral("<p>Hello all</p>")));
    }
    EXPECT_EQ(processed().size(), 120);
    EXPECT_TRUE(stored(record).isSent());
}

TEST_F(EmailCampaignTest, SkipSentConsentAndUnusableAddressesLeaveContactsOut)
{
    ASSERT_TRUE(startServer());
    // Six contacts, one per rule: A already processed, B without consent, C with an unusable
    // address, D valid, E with no address, F not selected.
    const int sent = addContact({QStringLiteral("A Sent"), QStringLiteral("a@example.com"), true});
    const int refuses = addContact({QStringLiteral("B NoConsent"), QStringLiteral("b@example.com"), false, false});
    addContact({QStringLiteral("C Bad"), QStringLiteral("not an address")});
    const int d = addContact({QStringLiteral("D Good"), QStringLiteral("d@example.com")});
    addContact({QStringLiteral("E Empty"), QString()});
    addContact({QStringLiteral("F Unselected"), QStringLiteral("f@example.com"), false, true, QString(), QString(), 1, false});
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));

    for (const bool personalised : {true, false}) {
        SCOPED_TRACE(personalised ? "personalised" : "bcc");
        // Resets every flag but A's, so the second pass starts from the same state as the first.
        SqlQuery(QStringLiteral("UPDATE contact SET processed = :b WHERE record <> :r"))
            .bind(QStringLiteral(":b"), QVariant(false))
            .bind(QStringLiteral(":r"), sent)
            .exec();
        const int before = int(servers.recordedMessages().size());
        EmailCampaignOptions o = options(record, personalised);
        o.skipSent = true;
        const SendOutcome out = run(o);

        // Only B is counted as left out: A is skipped by skipSent and F is not selected, so
        // neither appears in this line.
        EXPECT_EQ(out.log.first(), QStringLiteral("1 selected contact left out: does not accept e-mail"));
        EXPECT_TRUE(out.log.contains(QStringLiteral("No valid e-mail address for C Bad")));
        EXPECT_TRUE(out.log.contains(QStringLiteral("No valid e-mail address for E Empty")));
        EXPECT_TRUE(out.log.filter(QStringLiteral("A Sent")).isEmpty());
        EXPECT_TRUE(out.log.filter(QStringLiteral("B NoConsent")).isEmpty());
        // Blind copies: the counter never reaches the rows, so the batch goes at the end.
        EXPECT_EQ(out.log.contains(QStringLiteral("EOF BCC. Sending e-mail message(s) ... ")), !personalised);
        const QJsonArray messages = servers.recordedMessages();
        // Exactly one message per pass, addressed to D alone; in the BCC pass the list address
        // comes first.
        ASSERT_EQ(messages.size(), before + 1);
        QStringList expected{QStringLiteral("d@example.com")};
        if (!personalised)
            expected.prepend(QStringLiteral("list@zephra.test"));
        EXPECT_EQ(campaignStrings(messages.last().toObject().value(QStringLiteral("rcpt"))), expected);
        // C and E are logged but not marked; only A, from before, and D are processed.
        EXPECT_EQ(processed(), (QList<int>{sent, d}));
        EXPECT_FALSE(processed().contains(refuses));
    }
}

TEST_F(EmailCampaignTest, NothingAcceptedLeavesTheTemplateUnsentButKeepsTheLog)
{
    ASSERT_TRUE(startServer());
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));
    // No contacts exist at all, so the run ends as NoRecipients with the warning and an all-zero
    // summary.
    SendOutcome out = run(options(record));
    EXPECT_EQ(out.end, SendOutcome::End::NoRecipients);
    EXPECT_EQ(out.warning, QStringLiteral("No contacts with e-mail addresses found"));
    EXPECT_EQ(out.summary, QStringLiteral("0 e-mail messages, 0 files attached and 0 BCCs sent"));

    // The only contact is already processed and skipSent is on, so the run completes having sent
    // nothing: the template stays unsent, but its log is still stored.
    addContact({QStringLiteral("A"), QStringLiteral("a@example.com"), true});
    EmailCampaignOptions o = options(record);
    o.skipSent = true;
    out = run(o);
    EXPECT_EQ(out.end, SendOutcome::End::Completed);
    EXPECT_EQ(out.summary, QStringLiteral("0 e-mail messages, 0 files attached and 0 BCCs sent"));
    EXPECT_FALSE(stored(record).isSent()) << "a run that sent nothing does not stamp the template";
    EXPECT_TRUE(stored(record).log.contains(QStringLiteral("Job completed at ")));
    EXPECT_TRUE(servers.recordedMessages().isEmpty());
}

TEST_F(EmailCampaignTest, PausesDisconnectAndReconnect)
{
    ASSERT_TRUE(startServer());
    addNumbered(7);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));
    EmailCampaignOptions o = options(record);
    // With 7 contacts, pauseCount 3 and pauseSecs 0, pauses follow messages 3 and 6; each is
    // followed by a reconnect, giving 3 connections.
    o.pauseCount = 3;
    o.pauseSecs = 0;

    const SendOutcome out = run(o);

    EXPECT_EQ(out.log.filter(QStringLiteral("paused")),
              (QStringList{QStringLiteral("Email sending paused after 3 messages sent"),
                           QStringLiteral("Email sending paused after 6 messages sent")}));
    EXPECT_EQ(out.log.filter(QStringLiteral("Attempting to reconnect")).size(), 2);
    EXPECT_TRUE(out.log.filter(QStringLiteral("Attempting to reconnect")).first().endsWith(QStringLiteral("...Done")));
    EXPECT_EQ(servers.recordedConnections(), 3);
    QList<int> conns;
    for (const QJsonValue& m : servers.recordedMessages())
        conns << m.toObject().value(QStringLiteral("conn")).toInt();
    // Connection numbers show the split: three messages on the first connection, three on the
    // second, one on the third.
    EXPECT_EQ(conns, (QList<int>{1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(processed().size(), 7);
}

TEST_F(EmailCampaignTest, StopEndsTheRunAfterTheCurrentMessageAndDuringAPause)
{
    ASSERT_TRUE(startServer());
    addNumbered(10);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));

    EmailCampaign job(options(record));
    int sending = 0;
    // Cancels from inside the logger at the third "Sending" line. The third message is still sent,
    // so records 1 to 3 are processed and the summary counts 3.
    QObject::connect(&job, &LongJob::logLine, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Sending e-mail message to")) && ++sending == 3)
            job.cancel();
    });
    SendOutcome out = run(job, record);
    EXPECT_EQ(out.end, SendOutcome::End::Aborted);
    EXPECT_TRUE(out.log.contains(QStringLiteral("User aborted process.")));
    EXPECT_EQ(out.summary, QStringLiteral("3 e-mail messages, 0 files attached and 0 BCCs sent"));
    EXPECT_EQ(processed(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(stored(record).isSent()) << "a stopped run that sent something is stamped";

    // A long pause: Stop is answered at once, from another thread as the form does.
    const int second = addTemplate(QStringLiteral("Again"), QStringLiteral("Hello ^name^"));
    EmailCampaignOptions o = options(second);
    o.pauseCount = 1;
    o.pauseSecs = 60;
    o.skipSent = true;
    EmailCampaign paused(o);
    QElapsedTimer sinceStop;
    std::thread stopper;
    QObject::connect(&paused, &LongJob::logLine, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Email sending paused"))) {
            // The thread waits 200 ms so the job is surely inside its pause, then starts the timer
            // and cancels.
            stopper = std::thread([&] {
                QThread::msleep(200);
                sinceStop.start();
                paused.cancel();
            });
        }
    });
    out = run(paused, second);
    // Joined before elapsed() is read, so sinceStop has surely been started by the stopper thread.
    stopper.join();
    // Under one second from cancel to the end of the run, where a 60-second pause would otherwise
    // take far longer.
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_EQ(out.end, SendOutcome::End::Aborted);
    EXPECT_EQ(processed(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(EmailCampaignTest, ARefusedRecipientIsLoggedAndPassedOver)
{
    LocalMailServers::RecordingOptions refuse;
    // The server answers c002's RCPT with a 550, so only that recipient fails.
    refuse.refuse = QStringList{QStringLiteral("c002@example.com")};
    ASSERT_TRUE(startServer(refuse));
    addNumbered(4);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));

    SendOutcome out = run(options(record));
    EXPECT_EQ(out.end, SendOutcome::End::Completed);
    const QStringList failures = out.log.filter(QStringLiteral("Unable to send e-mail message - "));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first(), QStringLiteral("Unable to send e-mail message - refused by the mail server: 550 5.1.1 "
                                                "<c002@example.com>: mailbox unavailable"));
    // The refused contact stays unmarked while the run completes; three messages reach the server.
    EXPECT_EQ(processed(), (QList<int>{1, 3, 4}));
    EXPECT_EQ(servers.recordedMessages().size(), 3);

    // In a blind-copy batch the others are taken and only they are marked.
    SqlQuery(QStringLiteral("UPDATE contact SET processed = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    const int bcc = addTemplate(QStringLiteral("Bcc"), QStringLiteral("Hello all"));
    out = run(options(bcc, false));
    EXPECT_TRUE(out.log.contains(QStringLiteral(
        "Recipient refused by the mail server: c002@example.com - 550 5.1.1 <c002@example.com>: mailbox unavailable")));
    // The refused address is logged and left out of the batch; the other 3 count as BCCs and only
    // they are marked.
    EXPECT_EQ(out.summary, QStringLiteral("1 e-mail message, 0 files attached and 3 BCCs sent"));
    EXPECT_EQ(processed(), (QList<int>{1, 3, 4}));
}

// An imported address carrying SMTP commands: the envelope takes checked addresses only, the
// contact is logged and passed over, and the contacts after it still get their message, one
// by one and in a blind-copy batch. The sender written with a display name goes as the
// address in the envelope and as name and address in the header.
TEST_F(EmailCampaignTest, AnAddressCarryingCommandsNeverReachesTheServerAndTheRunGoesOn)
{
    ASSERT_TRUE(startServer());
    const int a = addContact({QStringLiteral("A Good"), QStringLiteral("a@example.com")});
    // Both addresses embed CRLF and SMTP commands, one wrapped in angle brackets and one with
    // unbalanced brackets; each must be rejected as unusable.
    addContact({QStringLiteral("B Eve"), QStringLiteral("<v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.ccc>")});
    addContact({QStringLiteral("B Eve Two"), QStringLiteral("v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.cc")});
    const int c = addContact({QStringLiteral("C After"), QStringLiteral("c@example.com")});
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));

    for (const bool personalised : {true, false}) {
        SCOPED_TRACE(personalised ? "personalised" : "bcc");
        SqlQuery(QStringLiteral("UPDATE contact SET processed = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
        // The server keeps its records across both passes, so only entries after these counts
        // belong to this pass.
        const qsizetype before = servers.recordedMessages().size();
        const qsizetype commandsBefore = servers.recordedCommands().size();
        EmailCampaignOptions o = options(record, personalised);
        o.from = QStringLiteral("Sales Team <sales@zephra.test>");
        o.bccTo = QStringLiteral("The List <list@zephra.test>");
        const SendOutcome out = run(o);

        EXPECT_EQ(out.end, SendOutcome::End::Completed);
        EXPECT_TRUE(out.log.contains(QStringLiteral("No valid e-mail address for B Eve")));
        EXPECT_TRUE(out.log.contains(QStringLiteral("No valid e-mail address for B Eve Two")));
        // accepted counts messages the server took: two personalised messages, or one BCC batch.
        EXPECT_EQ(out.accepted, personalised ? 2 : 1);
        EXPECT_EQ(processed(), (QList<int>{a, c}));
        const QStringList commands = servers.recordedCommands().mid(commandsBefore);
        EXPECT_TRUE(commands.filter(QStringLiteral("ev.il")).isEmpty()) << commands.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(commands.filter(QStringLiteral("bb.cc")).isEmpty());
        // Only RCPT commands are kept; the list must hold the two checked addresses and, for a
        // batch, the list address first.
        QStringList rcpt = commands.filter(QRegularExpression(QStringLiteral("^RCPT ")));
        QStringList expected{QStringLiteral("RCPT TO:<a@example.com>"), QStringLiteral("RCPT TO:<c@example.com>")};
        if (!personalised)
            expected.prepend(QStringLiteral("RCPT TO:<list@zephra.test>"));
        EXPECT_EQ(rcpt, expected);
        for (const QString& mail : commands.filter(QRegularExpression(QStringLiteral("^MAIL "))))
            EXPECT_TRUE(mail.startsWith(QStringLiteral("MAIL FROM:<sales@zephra.test>"))) << mail.toStdString();
        const QJsonArray messages = servers.recordedMessages();
        ASSERT_EQ(messages.size(), before + (personalised ? 2 : 1));
        for (qsizetype i = before; i < messages.size(); ++i) {
            const QJsonObject m = messages.at(i).toObject();
            EXPECT_EQ(m.value(QStringLiteral("from")).toString(), QStringLiteral("sales@zephra.test"));
            // The display name is quoted in the From header, while the envelope sender is the bare
            // address.
            EXPECT_EQ(campaignHeader(m, QStringLiteral("From")), QStringLiteral("\"Sales Team\" <sales@zephra.test>"));
            if (!personalised) {
                EXPECT_EQ(campaignHeader(m, QStringLiteral("To")), QStringLiteral("\"The List\" <list@zephra.test>"));
            }
        }
    }
}

// The sender is checked by the run itself as well: nothing reaches the server.
TEST_F(EmailCampaignTest, ASenderThatIsNoAddressFailsTheRunBeforeConnecting)
{
    ASSERT_TRUE(startServer());
    addNumbered(2);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));
    EmailCampaignOptions o = options(record);
    // A sender holding CRLF and a RCPT command must fail the run before any connection is made.
    o.from = QStringLiteral("news@zephra.test>\r\nRCPT TO:<x@ev.il");
    const SendOutcome out = run(o);
    EXPECT_EQ(out.end, SendOutcome::End::Failed);
    EXPECT_TRUE(out.log.contains(EmailCampaign::badSenderText()));
    EXPECT_EQ(servers.recordedConnections(), 0);
    EXPECT_TRUE(processed().isEmpty());
}

TEST_F(EmailCampaignTest, ALostConnectionFailsAPersonalisedRunAndLeavesABatchUnmarked)
{
    LocalMailServers::RecordingOptions drop;
    // The server drops the connection after two messages, so the third personalised send fails.
    drop.dropAfter = 2;
    ASSERT_TRUE(startServer(drop));
    addNumbered(5);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));

    SendOutcome out = run(options(record));
    // The run fails at the first lost message: one failure line, no summary, only 1 and 2 marked,
    // and the template is not stamped although its log is stored.
    EXPECT_EQ(out.end, SendOutcome::End::Failed);
    EXPECT_EQ(out.log.filter(QStringLiteral("Unable to send e-mail message - ")).size(), 1);
    EXPECT_EQ(out.log.last(), QStringLiteral("Job could not be carried out"));
    EXPECT_TRUE(out.summary.isEmpty());
    EXPECT_EQ(processed(), (QList<int>{1, 2}));
    EXPECT_FALSE(stored(record).isSent());
    EXPECT_EQ(stored(record).log.split(QStringLiteral("\r\n")), out.log);

    // Blind copies: the server took no further message, so the second batch stays unmarked.
    SqlQuery(QStringLiteral("UPDATE contact SET processed = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    servers.stopSmtp();
    // Restarted to drop after one message. With maxBcc 3 the batches hold 3 and 2 contacts: the
    // first is accepted and marked, the second fails, yet the run still completes and is stamped.
    drop.dropAfter = 1;
    ASSERT_TRUE(startServer(drop));
    EmailCampaignOptions o = options(record, false);
    o.maxBcc = 3;
    out = run(o);
    EXPECT_EQ(out.log.filter(QStringLiteral("Unable to send e-mail message - ")).size(), 1);
    EXPECT_EQ(out.end, SendOutcome::End::Completed);
    EXPECT_EQ(processed(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(stored(record).isSent());
}

TEST_F(EmailCampaignTest, AServerThatCannotBeReachedFailsTheRunAndMarksNobody)
{
    addNumbered(2);
    const int record = addTemplate(QStringLiteral("Hi"), QStringLiteral("Hello ^name^"));
    EmailCampaignOptions o = options(record);
    // No server is started; the port is replaced with a closed one, so connecting fails right
    // after the connecting line.
    o.server.smtpPort = LocalMailServers::closedPort();
    const SendOutcome out = run(o);
    EXPECT_EQ(out.end, SendOutcome::End::Failed);
    ASSERT_GE(out.log.size(), 4);
    EXPECT_EQ(out.log.at(1), QStringLiteral("Connecting to mail server ..."));
    EXPECT_EQ(out.log.at(2), QStringLiteral("Could not connect to mail server!"));
    EXPECT_EQ(out.log.last(), QStringLiteral("Job could not be carried out"));
    EXPECT_TRUE(processed().isEmpty());
    EXPECT_FALSE(stored(record).isSent());
}

TEST(EmailCampaignRules, ChecksSummariesAndAddresses)
{
    using C = EmailCampaign::Check;
    // Codes without personalising, or personalising without codes, are flagged; a body starting
    // with <html> is Ready even without codes.
    EXPECT_EQ(EmailCampaign::check(QStringLiteral("Hi ^name^"), false), C::CodesWithoutPersonalising);
    EXPECT_EQ(EmailCampaign::check(QStringLiteral("Hi all"), true), C::NoCodesToPersonalise);
    EXPECT_EQ(EmailCampaign::check(QStringLiteral("<html>Hi all"), true), C::Ready);
    EXPECT_EQ(EmailCampaign::check(QStringLiteral("Hi all"), false), C::Ready);
    EXPECT_EQ(EmailCampaign::summaryText(1, 1, 1), QStringLiteral("1 e-mail message, 1 file attached and 1 BCC sent"));
    // A BCC limit of 0 gives a batch size of 200.
    EXPECT_EQ(EmailCampaign::batchSize(0), 200);
    EXPECT_EQ(EmailCampaign::unsubscribeRewrite(QStringLiteral("Mail Off@X.com or off@x.com."), QStringLiteral("off@x.com"),
                                                QStringLiteral("a@b.com")),
              QStringLiteral("Mail off@x.com?subject=UNSUB:%20a@b.com or off@x.com?subject=UNSUB:%20a@b.com."));
    // An empty expected value means unusable. Surrounding spaces are trimmed and a display name is
    // stripped, while a CRLF, a missing @ or a space inside the address all reject it.
    const std::pair<const char*, const char*> addresses[] = {
        {" ann@example.com ", "ann@example.com"}, {"Ann <ann@example.com>", "ann@example.com"},
        {"ann@example.com\r\nBcc: x@y.com", ""}, {"ann", ""}, {"", ""}, {"a b@example.com", ""}};
    for (const auto& [in, want] : addresses)
        EXPECT_EQ(EmailCampaign::usableAddress(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
    // The CRLF becomes one space and quotes stay as they are, so the text cannot start a new
    // header.
    EXPECT_EQ(MimeMessage::headerText(QStringLiteral("Plain \"quoted\"\r\nX-Evil: 1")),
              QByteArray("Plain \"quoted\" X-Evil: 1"));
    // A name with a comma is quoted and its inner quotes are escaped with backslashes.
    EXPECT_EQ(MimeMessage::mailbox(QStringLiteral("a@b.com"), QStringLiteral("Lee, \"Al\"")),
              QByteArray("\"Lee, \\\"Al\\\"\" <a@b.com>"));
}
