/*
 * Checks the mail connection test and the mail session against local SMTP and POP3 servers started
 * through LocalMailServers. mailRunTest runs a MailConnectionTest and collects, from its
 * passStarted and passFinished signals, which passes began and how each ended. Pass 0 is the POP3
 * pass and pass 1 the SMTP pass, as the wrong-password case shows. mailSettings points every test
 * at the loopback host with short timeouts. The session tests cover required TLS, two sends on one
 * session, and certificate checks against a freshly made self-signed certificate.
 */
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/MailConnectionTest.h"
#include "support/MailServers.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::LocalMailServers;

namespace {
// Result of one pass. A pass that never reports back keeps ok false and an empty detail.
struct PassResult {
    bool ok = false;
    QString detail;
};

// Runs both passes and collects what each gave.
std::vector<PassResult> mailRunTest(const MailServerSettings& s)
{
    // Two slots indexed by pass number, so the finished handler can assign by index and an
    // unreported pass stays failed.
    std::vector<PassResult> results(2);
    std::vector<int> started;
    MailConnectionTest job(s);
    // Records the order in which the passes start. The check after run expects 0 then 1, so both
    // passes run even when the first one fails.
    QObject::connect(&job, &MailConnectionTest::passStarted, [&](int pass) { started.push_back(pass); });
    QObject::connect(&job, &MailConnectionTest::passFinished, [&](int pass, bool ok, const QString& detail) {
        results[size_t(pass)] = {ok, detail};
    });
    // The results are read right after this call, so run returns only once both passes have
    // reported. The lambdas capture locals by reference, which holds because the job lives in this
    // scope.
    job.run();
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    return results;
}

// A 5 s connect timeout and a 10 s overall timeout keep failing cases short. The caller supplies
// the password so that a wrong one can be tried.
MailServerSettings mailSettings(int pop3, int smtp, const QString& password)
{
    MailServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.pop3Port = pop3;
    s.smtpPort = smtp;
    s.userName = LocalMailServers::pop3User();
    s.password = password;
    s.connectTimeoutSecs = 5;
    s.timeoutSecs = 10;
    return s;
}
} // namespace

// With the right password both passes succeed. With a wrong one the POP3 detail must carry the
// server's refusal but never the password, and the SMTP pass still succeeds.
TEST(MailConnection, PassesAgainstRealServersAndFailsWithTheServersWords)
{
    LocalMailServers servers;
    ASSERT_TRUE(servers.startSmtp());
    ASSERT_TRUE(servers.startPop3());

    auto r = mailRunTest(mailSettings(servers.pop3Port(), servers.smtpPort(), LocalMailServers::pop3Password()));
    EXPECT_TRUE(r[0].ok) << r[0].detail.toStdString();
    EXPECT_TRUE(r[1].ok) << r[1].detail.toStdString();

    // A wrong password fails the POP3 pass with the server's own words; SMTP still runs.
    r = mailRunTest(mailSettings(servers.pop3Port(), servers.smtpPort(), QStringLiteral("wrong")));
    EXPECT_FALSE(r[0].ok);
    EXPECT_TRUE(r[0].detail.contains(QStringLiteral("invalid login for this mailbox"))) << r[0].detail.toStdString();
    EXPECT_FALSE(r[0].detail.contains(QStringLiteral("wrong"))) << "the password is never repeated";
    EXPECT_TRUE(r[1].ok);
}

// Nothing listens on the closed port, so each pass fails on connect. Two passes at a 5 s connect
// timeout would take 10 s, so the 8000 ms bound means at least one refusal comes back without
// waiting out the timeout.
TEST(MailConnection, ClosedPortsFailQuicklyAndEachPassRuns)
{
    const int closed = LocalMailServers::closedPort();
    QElapsedTimer t;
    t.start();
    const auto r = mailRunTest(mailSettings(closed, closed, QString()));
    EXPECT_FALSE(r[0].ok);
    EXPECT_FALSE(r[1].ok);
    EXPECT_FALSE(r[1].detail.isEmpty());
    EXPECT_LT(t.elapsed(), 8000);
    // resultText and waitText are static and give the status line for a protocol and an outcome.
    EXPECT_EQ(MailConnectionTest::resultText(MailConnectionTest::Smtp, false), "Test Connecting SMTP...Fail!");
    EXPECT_EQ(MailConnectionTest::resultText(MailConnectionTest::Pop3, true), "Test Connecting POP3...Successful!");
    EXPECT_EQ(MailConnectionTest::waitText(MailConnectionTest::Pop3), "Test Connecting POP3...Please wait");
}

TEST(MailConnection, RequiredTlsRefusesAServerWithoutStarttls)
{
    LocalMailServers servers;
    ASSERT_TRUE(servers.startSmtp());
    // POP3 port 1 is never contacted, because only testSmtp is called on this session.
    MailServerSettings s = mailSettings(1, servers.smtpPort(), QString());
    // Required TLS must refuse a server that does not offer STARTTLS. The URL still uses the plain
    // smtp scheme, so TLS can only come from upgrading the connection.
    s.tls = MailServerSettings::Tls::Required;
    CurlMailSession session(s);
    const CurlMailSession::Result r = session.testSmtp();
    EXPECT_FALSE(r.ok) << "aiosmtpd without a certificate offers no STARTTLS";
    EXPECT_TRUE(session.smtpUrl().startsWith(QStringLiteral("smtp://127.0.0.1:")));
}

TEST(MailConnection, SendsAMessageOverTheSession)
{
    LocalMailServers servers;
    ASSERT_TRUE(servers.startSmtp());
    MailServerSettings s = mailSettings(1, servers.smtpPort(), QString());
    // The send is made with an empty user name against the local SMTP server.
    s.userName.clear();
    CurlMailSession session(s);
    const QByteArray message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: Hello\r\n\r\nBody\r\n";
    const auto first = session.send(QStringLiteral("a@example.com"), {QStringLiteral("b@example.com")}, message);
    EXPECT_TRUE(first.ok) << first.detail().toStdString();
    // A second send on the same session, to another recipient, must also succeed, so a session
    // stays usable after a send.
    const auto second = session.send(QStringLiteral("a@example.com"), {QStringLiteral("c@example.com")}, message);
    EXPECT_TRUE(second.ok) << second.detail().toStdString();
}

TEST(MailConnection, StarttlsVerifiesTheCertificateUnlessTheHostIsAllowedSelfSigned)
{
    QTemporaryDir tmp;
    // Certificate and key live in a temporary directory that is removed when the test ends.
    const QString cert = tmp.filePath(QStringLiteral("cert.pem"));
    const QString key = tmp.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Makes a one-day self-signed certificate for localhost with a matching subjectAltName. -nodes
    // leaves the key unencrypted, so the server can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    // Allows up to 60 s for key generation. A missing openssl command or a failing run stops the
    // test here.
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    LocalMailServers servers;
    ASSERT_TRUE(servers.startSmtp(cert, key));
    MailServerSettings s = mailSettings(1, servers.smtpPort(), QString());
    // The host now matches the certificate's name, so only trust in its issuer decides each
    // outcome below.
    s.host = QStringLiteral("localhost");

    // There is neither a CA file nor an exemption, so the unknown issuer must be refused.
    const CurlMailSession::Result refused = CurlMailSession(s).testSmtp();
    EXPECT_FALSE(refused.ok) << "STARTTLS is used when offered, and an unknown certificate is refused";

    // The exemption is written in a different case from the host and still applies, so the
    // comparison ignores case.
    s.selfSignedHost = QStringLiteral("LOCALHOST");
    const CurlMailSession::Result allowed = CurlMailSession(s).testSmtp();
    EXPECT_TRUE(allowed.ok) << allowed.detail().toStdString();

    // The exemption now names another host and no longer applies. Trust comes from giving the
    // certificate itself as the CA file, and the connection must succeed even with TLS required.
    s.selfSignedHost = QStringLiteral("mail.example.com");
    s.caFile = cert;
    s.tls = MailServerSettings::Tls::Required;
    const CurlMailSession::Result trusted = CurlMailSession(s).testSmtp();
    EXPECT_TRUE(trusted.ok) << trusted.detail().toStdString();
}
