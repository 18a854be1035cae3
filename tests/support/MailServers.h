#pragma once
#include <QProcess>
#include <QString>
#include <memory>

namespace zephra::test {

// Mail servers on 127.0.0.1 for the tests, each a child process stopped with the object:
// an SMTP server (python3-aiosmtpd) and a small POP3 responder that knows one mailbox
// (USER/PASS/QUIT). Ports are free ones chosen at start.
class LocalMailServers {
public:
    static QString pop3User() { return QStringLiteral("alice"); }
    static QString pop3Password() { return QStringLiteral("s3cret"); }

    LocalMailServers();
    ~LocalMailServers();
    // With a certificate and key the SMTP server offers STARTTLS.
    bool startSmtp(const QString& certFile = {}, const QString& keyFile = {});
    bool startPop3();
    int smtpPort() const { return m_smtpPort; }
    int pop3Port() const { return m_pop3Port; }
    // A port on which nothing listens.
    static int closedPort();
    // Waits until something accepts connections on the port.
    static bool waitForPort(int port, int msecs = 10000);

private:
    std::unique_ptr<QProcess> m_smtp;
    std::unique_ptr<QProcess> m_pop3;
    int m_smtpPort = 0;
    int m_pop3Port = 0;
};

} // namespace zephra::test
