#pragma once
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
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

    // An SMTP server that writes every message it takes into `dir` (msg-00001.eml, ...) with
    // its envelope and the number of the connection it came on (envelopes.jsonl), counts the
    // connections, refuses the `refuse` addresses at RCPT with 550 and, when dropAfter is 0
    // or more, closes the connection instead of answering the message after that many
    // messages. sink: takes and forgets every message (nothing written). holdAt: the numbers
    // (from 1, over the server's life) of the MAIL commands whose reply waits 30 s, the client
    // being then in the middle of that message (heldMail() tells which one is held).
    struct RecordingOptions {
        QString dir;
        QStringList refuse;
        int dropAfter = -1;
        bool sink = false;
        QList<int> holdAt;
    };
    bool startRecordingSmtp(const RecordingOptions& options);
    // The messages recorded so far, read back by Python's email package: for each an object
    // with "conn", "from", "rcpt" (envelope), "subject" and "to" (decoded), "toName" and
    // "toAddress" (of the first To address), "headers" (raw
    // name/value pairs), "parts" (each "type", "filename", "text" for text parts, "base64"
    // of the decoded bytes for the others).
    QJsonArray recordedMessages() const;
    // The number of connections the recording server has accepted.
    int recordedConnections() const;
    // Every command the recording server was given, as it parsed it ("RCPT TO:<a@b.com>").
    QStringList recordedCommands() const;
    // The number of the MAIL command last held (0 when none yet).
    int heldMail() const;
    void stopSmtp();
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
    QString m_recordDir;
};

} // namespace zephra::test
