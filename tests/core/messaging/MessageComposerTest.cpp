/*
 * Tests how e-mail campaigns build their messages. A fixture seeds one company with two selected
 * contacts and starts a recording SMTP server. Campaign runs, test sends and previews are then
 * checked against the JSON objects the server records, read through three small helpers for part
 * texts, part types and headers. Two fixture-free tests call the composer's unsubscribe rewriting
 * and the HTML-to-text conversion directly. options() saves the template and stores its record, so
 * it has to run before any job or any check that reloads that template.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/HtmlText.h"
#include "core/messaging/MessageComposer.h"
#include "core/messaging/MessagePreview.h"
#include "core/messaging/TemplateStore.h"
#include "core/messaging/TestMailSend.h"
#include "support/MailServers.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace zephra;
using zephra::test::LocalMailServers;
using zephra::test::TestDataDir;

namespace {

// Returns the text of the first part whose type matches exactly, or an empty string when no part
// matches. A missing part therefore shows up as a mismatch against the expected text.
QString composerPartText(const QJsonObject& message, const QString& type)
{
    for (const QJsonValue& p : message.value(QStringLiteral("parts")).toArray())
        if (p.toObject().value(QStringLiteral("type")).toString() == type)
            return p.toObject().value(QStringLiteral("text")).toString();
    return {};
}

// Keeps the recorded order, so comparing against an expected list checks both which parts exist
// and their sequence.
QStringList composerPartTypes(const QJsonObject& message)
{
    QStringList types;
    for (const QJsonValue& p : message.value(QStringLiteral("parts")).toArray())
        types << p.toObject().value(QStringLiteral("type")).toString();
    return types;
}

// Each header entry is a two-element array of name and value. Names are compared without regard to
// case, the first match wins, and an empty string comes back when the header is absent.
QString composerHeader(const QJsonObject& message, const QString& name)
{
    for (const QJsonValue& h : message.value(QStringLiteral("headers")).toArray())
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    return {};
}

// Acme with Ann Lee and Bob Tan, both selected and accepting e-mail; a recording SMTP server.
class MessageComposerTest : public ::testing::Test {
protected:
    // The data directory is set up before the inserts so they have tables to go into. Ann has a
    // bare address and Bob a display-name form with a "+" tag, which lets the tests cover address
    // extraction and the encoding of "+". If the recording server fails to start, ASSERT_TRUE ends
    // SetUp.
    void SetUp() override
    {
        dir.initialise();
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
        addContact(1, QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), QStringLiteral("Ms"));
        addContact(2, QStringLiteral("Bob Tan"), QStringLiteral("Bob <bob+news@example.com>"), QStringLiteral("Mr"));
        LocalMailServers::RecordingOptions o;
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        ASSERT_TRUE(servers.startRecordingSmtp(o));
    }
    // Every contact belongs to company 1, is selected, is not yet processed and accepts e-mail
    // (procemail true). The shortname is the first word of the name, so "Ann Lee" gives "Ann".
    void addContact(int record, const QString& name, const QString& email, const QString& salutation)
    {
        SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, email, salutation, shortname, selected, "
                                "processed, procemail) VALUES (:r, 1, :n, :e, :s, :h, :y, :no, :y)"))
            .bind(QStringLiteral(":r"), record)
            .bind(QStringLiteral(":n"), name)
            .bind(QStringLiteral(":e"), email)
            .bind(QStringLiteral(":s"), salutation)
            .bind(QStringLiteral(":h"), name.section(QLatin1Char(' '), 0, 0))
            .bind(QStringLiteral(":y"), QVariant(true))
            .bind(QStringLiteral(":no"), QVariant(false))
            .exec();
    }
    // Each call saves a fresh template and reloads it through the store, so the options carry the
    // stored form. The record number stays in `record` for later checks. The server settings point
    // at the recording SMTP server on the loopback address.
    EmailCampaignOptions options(const QString& body, const QString& files = {})
    {
        MessageTemplate t;
        t.subject = QStringLiteral("Spring offer");
        t.message = body;
        t.files = files;
        record = TemplateStore(TemplateKind::Email).save(t);
        EmailCampaignOptions o;
        o.dataDir = dir.path();
        o.message = TemplateStore(TemplateKind::Email).load(record);
        o.server.host = QStringLiteral("127.0.0.1");
        o.server.smtpPort = servers.smtpPort();
        o.server.connectTimeoutSecs = 5;
        o.server.timeoutSecs = 10;
        o.from = QStringLiteral("News <news@zephra.test>");
        o.bccTo = QStringLiteral("list@zephra.test");
        o.unsubscribe = QStringLiteral("unsub@zephra.test");
        o.pauseCount = 0;
        return o;
    }
    // Yields -1 when the count query returns no row, a value no expected count can match.
    int processedCount()
    {
        SqlQuery q(QStringLiteral("SELECT count(*) FROM contact WHERE processed = :y"));
        q.bind(QStringLiteral(":y"), QVariant(true)).exec();
        return q.next() ? q.value(0).toInt() : -1;
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    LocalMailServers servers;
    // Record of the template most recently saved by options(); it is 0 until options() runs.
    int record = 0;
};

// The body is built to exercise several things at once: entities, a link, a list, a title and
// style that must stay out of the plain part, the ^salutation^ and ^name^ codes, and the
// unsubscribe address both as bare text and as an upper-case mailto link.
const QString kComposerHtml = QStringLiteral(
    "<html><head><title>Offer</title><style>p { color: red }</style></head><body>"
    "<h1>Spring &amp; summer</h1><p>Dear ^salutation^ ^name^,</p>"
    "<p>See <a href=\"https://shop.example.com/spring\">our offer</a>:</p>"
    "<ul><li>Tea&nbsp;sets</li><li>Caf&eacute; cups &mdash; 20% off</li></ul>"
    "<p>No more mail? Write to unsub@zephra.test or <a href=\"mailto:UNSUB@zephra.test\">click here</a>.</p>"
    "</body></html>");

} // namespace

// An HTML template goes out as multipart/alternative: a readable text/plain part first, the
// HTML after it, each with the contact's codes and unsubscribe request; with attachments the
// pair is the first part of a multipart/mixed message.
TEST_F(MessageComposerTest, HtmlGoesAsAlternativeWithAReadablePlainPart)
{
    // The second case attaches this small PDF; the first case sends without attachments.
    const QString pdf = QDir(scratch.path()).filePath(QStringLiteral("terms.pdf"));
    test::WriteBytes(pdf, QByteArray("%PDF-1.4 terms"));
    struct Case {
        QString files;
        const char* top;
        QStringList types;
    };
    const Case cases[] = {
        {QString(), "multipart/alternative", {QStringLiteral("text/plain"), QStringLiteral("text/html")}},
        {pdf, "multipart/mixed", {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("application/pdf")}},
    };
    // The server keeps every message across runs, and each run adds two, Ann's and then Bob's.
    // `seen` skips the messages that earlier cases recorded.
    int seen = 0;
    for (const Case& c : cases) {
        // A completed run marks both contacts as processed, so the marks are cleared here to let
        // the next case send to both again.
        SqlQuery q(QStringLiteral("UPDATE contact SET processed = :no"));
        q.bind(QStringLiteral(":no"), QVariant(false)).exec();
        EmailCampaign job(options(kComposerHtml, c.files));
        const SendOutcome out = job.run();
        ASSERT_EQ(out.end, SendOutcome::End::Completed) << out.log.join(QLatin1Char('\n')).toStdString();
        const QJsonArray messages = servers.recordedMessages();
        ASSERT_EQ(messages.size(), seen + 2);
        const QJsonObject ann = messages.at(seen).toObject();
        const QJsonObject bob = messages.at(seen + 1).toObject();
        seen += 2;
        EXPECT_EQ(ann.value(QStringLiteral("multipart")).toString(), QLatin1String(c.top));
        EXPECT_EQ(composerPartTypes(ann), c.types);

        // (The line end before a part's boundary belongs to the boundary.)
        const QString plain = composerPartText(ann, QStringLiteral("text/plain"));
        // Headings and paragraphs are separated by blank lines, a link shows its text followed by
        // the URL in angle brackets, list items start with "- " and entities are decoded. The
        // title and style do not appear. The codes fill in as "Ms Ann Lee". The bare address gains
        // the subject to write, and the mailto link gains a subject query while keeping its own
        // case.
        EXPECT_EQ(plain, QStringLiteral("Spring & summer\n\nDear Ms Ann Lee,\n\n"
                                        "See our offer <https://shop.example.com/spring>:\n\n"
                                        "- Tea sets\n- Café cups — 20% off\n\n"
                                        "No more mail? Write to unsub@zephra.test (subject \"UNSUB: ann@example.com\") or "
                                        "click here <mailto:UNSUB@zephra.test?subject=UNSUB:%20ann@example.com>."));
        const QString html = composerPartText(ann, QStringLiteral("text/html"));
        EXPECT_TRUE(html.contains(QStringLiteral("<p>Dear Ms Ann Lee,</p>")));
        EXPECT_TRUE(html.contains(QStringLiteral("Write to <a href=\"mailto:unsub@zephra.test?subject=UNSUB:%20ann@example.com\">"
                                                 "unsub@zephra.test</a> or "
                                                 "<a href=\"mailto:UNSUB@zephra.test?subject=UNSUB:%20ann@example.com\">"
                                                 "click here</a>.")))
            << html.toStdString();
        // The List-Unsubscribe header carries the same request as the body links, built from Ann's
        // address.
        EXPECT_EQ(composerHeader(ann, QStringLiteral("List-Unsubscribe")),
                  QStringLiteral("<mailto:unsub@zephra.test?subject=UNSUB:%20ann@example.com>"));
        // Bob's own request: his address, its "+" encoded in the link.
        EXPECT_TRUE(composerPartText(bob, QStringLiteral("text/html"))
                        .contains(QStringLiteral("mailto:unsub@zephra.test?subject=UNSUB:%20bob%2Bnews@example.com")));
        EXPECT_TRUE(composerPartText(bob, QStringLiteral("text/plain"))
                        .contains(QStringLiteral("unsub@zephra.test (subject \"UNSUB: bob+news@example.com\")")));
    }
}

// The unsubscribe address reads as an address in the body: in plain text followed by the
// subject to write, in HTML as the text of a link that carries the request.
TEST(MessageComposerRules, UnsubscribeRequestsStayReadable)
{
    // `u` is the unsubscribe address and `e` the recipient. The "+" in `e` must appear as %2B
    // inside links but stay as written in plain text.
    const QString u = QStringLiteral("unsub@x.com");
    const QString e = QStringLiteral("a+b@c.com");
    struct Case {
        const char* in;
        const char* plain;
        const char* html;
    };
    // A null field means that form is not checked for the case. The address matches regardless of
    // case. An address with extra characters before or after it, or one already followed by
    // ?subject, is left alone. In HTML, text inside a title, an attribute value or a comment is
    // untouched. An existing mailto link only gains the subject, and a trailing full stop stays
    // outside the new link.
    const Case cases[] = {
        {"Unsubscribe: UNSUB@X.com\n", "Unsubscribe: UNSUB@X.com (subject \"UNSUB: a+b@c.com\")\n",
         "Unsubscribe: <a href=\"mailto:UNSUB@X.com?subject=UNSUB:%20a%2Bb@c.com\">UNSUB@X.com</a>\n"},
        {"<mailto:unsub@x.com>", "<mailto:unsub@x.com?subject=UNSUB:%20a%2Bb@c.com>", nullptr},
        {"not ours: xunsub@x.com, unsub@x.com.my, unsub@x.com?subject=hi", "not ours: xunsub@x.com, unsub@x.com.my, "
                                                                           "unsub@x.com?subject=hi",
         "not ours: xunsub@x.com, unsub@x.com.my, unsub@x.com?subject=hi"},
        {"<a href='mailto:unsub@x.com'>unsub@x.com</a>", nullptr,
         "<a href='mailto:unsub@x.com?subject=UNSUB:%20a%2Bb@c.com'>unsub@x.com</a>"},
        {"<title>unsub@x.com</title><a title=\"unsub@x.com\" href=\"https://x.com/\">unsub@x.com</a>", nullptr,
         "<title>unsub@x.com</title><a title=\"unsub@x.com\" href=\"https://x.com/\">unsub@x.com</a>"},
        {"<!-- unsub@x.com --><b>unsub@x.com.</b>", nullptr,
         "<!-- unsub@x.com --><b><a href=\"mailto:unsub@x.com?subject=UNSUB:%20a%2Bb@c.com\">unsub@x.com</a>.</b>"},
    };
    for (const Case& c : cases) {
        if (c.plain) {
            EXPECT_EQ(MessageComposer::unsubscribePlain(QString::fromUtf8(c.in), u, e), QString::fromUtf8(c.plain)) << c.in;
        }
        if (c.html) {
            EXPECT_EQ(MessageComposer::unsubscribeHtml(QString::fromUtf8(c.in), u, e), QString::fromUtf8(c.html)) << c.in;
        }
    }
    // Without an unsubscribe address the body stays as written.
    EXPECT_EQ(MessageComposer::unsubscribePlain(QStringLiteral("x unsub@x.com"), QString(), e), QStringLiteral("x unsub@x.com"));
}

TEST(MessageComposerRules, HtmlReadsAsPlainText)
{
    // Covered rules: a line break for br and a blank line between paragraphs; numeric entities
    // decoded; ordered lists counting from their start value, with nested unordered items marked
    // "- "; table cells joined by two spaces, one row per line; script content dropped and runs of
    // whitespace collapsed. A link whose text equals its URL shows once, a fragment link shows
    // only its text, and an image becomes its alt text in brackets. Pre text stays as written, an
    // unknown entity is kept, output ends with a newline and empty input stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>One<br>two</p><p>Three &lt;3&gt; &#169; &#x263A;</p>", "One\ntwo\n\nThree <3> \u00a9 \u263a\n"},
        {"<ol start=\"3\"><li>a</li><li>b<ul><li>c</li></ul></li></ol><p>end</p>", "3. a\n4. b\n- c\n\nend\n"},
        {"<table><tr><td>Name</td><td>Town</td></tr><tr><td>Ann</td><td>Ipoh</td></tr></table>", "Name  Town\nAnn  Ipoh\n"},
        {"<script>var x = '<p>';</script><div>Hi   <b>there</b>\n  you</div>", "Hi there you\n"},
        {"<a href=\"https://x.com\">https://x.com</a> <a href=\"#top\">top</a> <img src=\"a.png\" alt=\"Logo\">",
         "https://x.com top [Logo]\n"},
        {"<pre>a  b\n  c</pre>x &unknown; y", "a  b\n  c\n\nx &unknown; y\n"},
        {"", ""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(HtmlText::toPlain(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

// "Send Test": the message filled in for the chosen contact goes to the typed address only;
// nobody is marked and the template keeps no stamp and no log.
TEST_F(MessageComposerTest, TestMessageReachesOnlyTheTypedAddress)
{
    // A plain-text body with the ^name^ code and a bare unsubscribe address on its own line.
    const EmailCampaignOptions o = options(QStringLiteral("Dear ^name^,\nour offer.\nUnsubscribe: unsub@zephra.test\n"));
    // Contacts come back Ann first, then Bob. Bob's email is the bare address taken from his
    // display-name form, and his caption adds the company in parentheses.
    const QList<PreviewContact> contacts = MessagePreview::contacts(dir.store().db());
    ASSERT_EQ(contacts.size(), 2);
    EXPECT_EQ(contacts.at(1).email, QStringLiteral("bob+news@example.com"));
    EXPECT_EQ(contacts.at(1).caption(), QStringLiteral("Bob Tan (Acme)"));

    // The typed address has surrounding blanks and a display name. The recorded toName and
    // toAddress show it is trimmed and split into "Tester" and the address.
    TestMailSend job(o, contacts.at(1), QStringLiteral(" Tester <me@zephra.test> "));
    const TestMailSend::Result r = job.run();
    ASSERT_TRUE(r.ok) << r.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.text, QStringLiteral("Test message sent to me@zephra.test, filled in for Bob Tan"));
    const QJsonArray messages = servers.recordedMessages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages.at(0).toObject();
    // The only recipient is the typed address: neither the blind-copy list nor Bob receives the
    // message. The envelope sender is the bare address taken from "News <…>".
    EXPECT_EQ(m.value(QStringLiteral("rcpt")).toArray(), QJsonArray{QStringLiteral("me@zephra.test")});
    EXPECT_EQ(m.value(QStringLiteral("from")).toString(), QStringLiteral("news@zephra.test"));
    EXPECT_EQ(m.value(QStringLiteral("toAddress")).toString(), QStringLiteral("me@zephra.test"));
    EXPECT_EQ(m.value(QStringLiteral("toName")).toString(), QStringLiteral("Tester"));
    EXPECT_EQ(m.value(QStringLiteral("subject")).toString(), QStringLiteral("Spring offer"));
    EXPECT_EQ(composerPartText(m, QStringLiteral("text/plain")),
              QStringLiteral("Dear Bob Tan,\nour offer.\nUnsubscribe: unsub@zephra.test (subject \"UNSUB: me@zephra.test\")"))
        << "the request names the test address, never the contact's";
    // A test send leaves no contact processed, so the template stays unsent, with no stamp, no
    // log, and a single entry in the unsent list.
    EXPECT_EQ(processedCount(), 0);
    const MessageTemplate t = TemplateStore(TemplateKind::Email).load(record);
    EXPECT_FALSE(t.isSent());
    EXPECT_TRUE(t.log.isEmpty());
    EXPECT_EQ(TemplateStore(TemplateKind::Email).unsent().size(), 1);

    // An address outside the rule is refused before any connection.
    const char* const refused[] = {"", "me@zephra", "me@zephra.test\r\nRCPT TO:<x@evil.test>", "a b@zephra.test",
                                   "me@zephra.test, you@zephra.test"};
    for (const char* typed : refused) {
        EXPECT_FALSE(TestMailSend::addressProblem(QString::fromUtf8(typed)).isEmpty()) << typed;
        TestMailSend bad(o, contacts.at(0), QString::fromUtf8(typed));
        EXPECT_FALSE(bad.run().ok) << typed;
    }
    // A single connection means only the successful send connected, so each refused address failed
    // before any connection was opened.
    EXPECT_EQ(servers.recordedConnections(), 1);
    EXPECT_EQ(servers.recordedMessages().size(), 1);
}

// The preview shows what the contact's mail program shows.
TEST_F(MessageComposerTest, PreviewShowsTheContactsMessage)
{
    // With personalisation left on, the view is addressed to the contact as "Name <address>", its
    // HTML text has the codes filled in, and its plain text carries the unsubscribe subject for
    // that contact.
    EmailCampaignOptions o = options(kComposerHtml);
    const QList<PreviewContact> contacts = MessagePreview::contacts(dir.store().db());
    ASSERT_FALSE(contacts.isEmpty());
    MessageView v = MessagePreview::view(o, contacts.first());
    EXPECT_EQ(v.from, QStringLiteral("News <news@zephra.test>"));
    EXPECT_EQ(v.to, QStringLiteral("Ann Lee <ann@example.com>"));
    EXPECT_TRUE(v.body.html);
    EXPECT_TRUE(v.body.text.contains(QStringLiteral("Dear Ms Ann Lee,")));
    EXPECT_TRUE(v.body.plain.contains(QStringLiteral("(subject \"UNSUB: ann@example.com\")")));
    // As a blind copy: the list address and the body as written.
    o.personalised = false;
    v = MessagePreview::view(o, contacts.first());
    EXPECT_EQ(v.to, QStringLiteral("list@zephra.test"));
    EXPECT_TRUE(v.body.text.contains(QStringLiteral("Dear ^salutation^ ^name^,")));
    EXPECT_EQ(servers.recordedConnections(), 0);
}
