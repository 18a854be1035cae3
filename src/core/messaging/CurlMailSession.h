#pragma once
#include "core/messaging/MailServerSettings.h"
#include "core/messaging/Pop3Stream.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zephra {

// One conversation with the mail server over libcurl, configured from MailServerSettings
// (TLS, certificate checks, timeouts). The SMTP handle is kept between send() calls so that
// a run of messages uses one connection; disconnect() ends it.
// A session belongs to one thread at a time.
class CurlMailSession {
public:
    struct Result {
        bool ok = false;
        int curlCode = 0;
        QString error;       // what failed, in words
        QString serverReply; // the server's last reply line, when it said something
        // Recipients the server refused while others were taken (address, reply line).
        QList<QPair<QString, QString>> refused;
        // error and reply together, for a status line's tooltip or a log.
        QString detail() const;
        // The same on one line.
        QString oneLine() const;
        // The server itself answered "no" (a 4xx or 5xx reply to MAIL, RCPT or the message):
        // the connection was fine and the next message may go. Not for a server closing the
        // conversation (421).
        bool refusedByServer() const;
        // The transfer was stopped by the cancel check.
        bool wasCancelled() const;
    };

    explicit CurlMailSession(MailServerSettings settings);
    ~CurlMailSession();
    CurlMailSession(const CurlMailSession&) = delete;
    CurlMailSession& operator=(const CurlMailSession&) = delete;

    const MailServerSettings& settings() const { return m_settings; }
    // Asked while a transfer runs (from the transfer's thread); true aborts it.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancel = std::move(cancelled); }

    // Connects to the POP3 port and logs in with the user name and password.
    Result testPop3();
    // Connects to the SMTP port and says EHLO (with STARTTLS when offered); no login.
    Result testSmtp();
    // Opens the conversation that send() then uses: connects, says EHLO (STARTTLS when
    // offered), logs in when a user name is set and checks the server answers (NOOP).
    Result connect();
    // Sends one message (headers and body with CRLF line ends) from `from` to `recipients`,
    // logging in when a user name is set. The connection is kept for the next message; one
    // the server closed meanwhile is opened again. A recipient the server refuses does not
    // stop the message while another is taken (Result::refused lists it).
    Result send(const QString& from, const QStringList& recipients, const QByteArray& message);
    void disconnect();
    bool isConnected() const { return m_smtp != nullptr; }

    // The mailbox: POP3, or IMAP (INBOX) when the settings name an imap:// server. One
    // connection serves every call until closeMailbox(); a POP3 server removes the messages
    // deleted meanwhile only when the conversation ends there.
    struct MailboxEntry {
        QString uid;       // the server's lasting name of the message (UIDL; UIDVALIDITY/UID)
        qint64 number = 0; // its number in this conversation (POP3) or its UID (IMAP)
    };
    Result listMailbox(QList<MailboxEntry>& entries);
    // The message, at most `cap` bytes of it: the rest is read and dropped.
    Result fetchMessage(const MailboxEntry& entry, qsizetype cap, QByteArray& message);
    // Each message in turn handed to `take` (at most `cap` bytes of it) until take returns
    // false. Over POP3 the next messages are asked for while take works on one (as many as
    // the server lets a client ask ahead).
    Result fetchEach(const QList<MailboxEntry>& entries, qsizetype cap,
                     const std::function<bool(const MailboxEntry&, const QByteArray&)>& take);
    Result deleteMessage(const MailboxEntry& entry);
    // Deletes the messages (POP3: asked for together); `deleted` counts those the server took.
    Result deleteEach(const QList<MailboxEntry>& entries, int& deleted);
    // Ends the conversation (IMAP: removes the messages marked deleted first).
    Result closeMailbox();
    // The mailbox's URL without a message ("pop3://host:110/", "imaps://host:993/INBOX").
    QString mailboxUrl() const;
    // What names this mailbox among others (URL and user), for remembering what was read.
    QString mailboxKey() const;

    QString pop3Url() const;
    QString smtpUrl() const;

private:
    struct Handle;
    bool isPop3() const { return m_settings.mailbox == MailServerSettings::Mailbox::Pop3; }
    // The POP3 conversation: libcurl connects and logs in, then Pop3Stream speaks.
    Result openPop3();
    Result pop3Result(const Pop3Stream::Reply& reply, const char* command);
    // Reads the replies still owed (to commands asked ahead and no longer wanted); fails when
    // the conversation has ended.
    Result drainPop3();
    void dropMailbox();
    Result perform(Handle& h);
    Handle* newHandle(bool smtp, bool login);

    MailServerSettings m_settings;
    std::function<bool()> m_cancel;
    Handle* m_smtp = nullptr;
    Handle* m_box = nullptr;
    std::unique_ptr<Pop3Stream> m_pop3;
    bool m_boxDeleted = false;
    Handle& mailboxHandle();
    Result mailboxCommand(const QString& url, const char* command, bool noBody);
};

} // namespace zephra
