#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace zephra::test {

// A POP3 server on 127.0.0.1 (a Python child process, stopped with the object) serving the
// messages of a folder: each NAME.eml is a message whose UIDL is NAME, in name order. It
// speaks CAPA (offering PIPELINING: commands may come ahead of their replies), USER/PASS
// (LocalMailServers' login), STAT, LIST, UIDL, RETR, DELE, RSET, NOOP and QUIT; messages deleted in a conversation are removed from the folder at its QUIT. Several
// conversations may run at once (each sees the folder as it was at its login). Every command it
// is given is written to commands.log beside the folder (passwords hidden).
class Pop3Mailbox {
public:
    // With imap the folder is served over IMAP instead (see kImapMailboxScript).
    explicit Pop3Mailbox(QString folder, bool imap = false);
    ~Pop3Mailbox();
    // Before start(): the first RETR of the message `name` is never answered (the client
    // waits until it is killed); every RETR is answered only after `ms` milliseconds.
    void holdFirstRetrOf(const QString& name) { m_hold = name; }
    void setRetrDelay(int ms) { m_delayMs = ms; }
    bool start();
    int port() const { return m_port; }
    const QString& folder() const { return m_folder; }
    // Writes a message into the folder (line ends made CR LF).
    void add(const QString& name, const QByteArray& message) const;
    // The names (without .eml) of the messages in the folder, in order.
    QStringList names() const;
    // The commands given so far, as logged ("RETR 3"; IMAP: the command words, "UID FETCH").
    QStringList commands() const;
    void clearCommands() const;

private:
    QString m_folder;
    bool m_imap = false;
    QString m_hold;
    int m_delayMs = 0;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace zephra::test
