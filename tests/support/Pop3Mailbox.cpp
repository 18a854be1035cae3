/*
 * Runs one of the Python mailbox scripts over a folder, and gives tests access to that folder and
 * the command log beside it. The hold and delay settings reach the script only on the command
 * line, so they must be set before start(). start reads the port the script prints first, then
 * waits until the port accepts a connection. The other methods use the files directly, so they
 * work before or during serving.
 */
#include "support/Pop3Mailbox.h"
#include "support/MailServers.h"
#include "support/Pop3MailboxScript.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace zephra::test {

Pop3Mailbox::Pop3Mailbox(QString folder, bool imap) : m_folder(std::move(folder)), m_imap(imap)
{
    QDir().mkpath(m_folder);
}

Pop3Mailbox::~Pop3Mailbox()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool Pop3Mailbox::start()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("-u"), QStringLiteral("-c"),
                     QLatin1String(m_imap ? kImapMailboxScript : kPop3MailboxScript), m_folder,
                     m_folder + QStringLiteral(".commands.log")};
    // Only the POP3 script takes these, and always as a pair. The delay goes in seconds, for
    // example 1500 ms becomes "1.5". An empty hold name is passed as "", which the script treats
    // as holding nothing.
    if (!m_imap && (!m_hold.isEmpty() || m_delayMs > 0))
        args << m_hold << QString::number(m_delayMs / 1000.0);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    while (!m_process->canReadLine() && t.elapsed() < 10000)
        m_process->waitForReadyRead(200);
    m_port = QString::fromLatin1(m_process->readLine()).trimmed().toInt();
    return m_port > 0 && LocalMailServers::waitForPort(m_port);
}

void Pop3Mailbox::add(const QString& name, const QByteArray& message) const
{
    QFile f(QDir(m_folder).filePath(name + QStringLiteral(".eml")));
    if (f.open(QIODevice::WriteOnly)) {
        QByteArray crlf = message;
        // Turning CR LF into LF first keeps existing pairs from becoming CR CR LF in the next
        // step.
        crlf.replace("\r\n", "\n");
        crlf.replace("\n", "\r\n");
        f.write(crlf);
    }
}

QStringList Pop3Mailbox::names() const
{
    QStringList out;
    // The names are sorted the same way as the script's sorted(), so the order matches the message
    // numbers the server gives.
    for (const QString& n : QDir(m_folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        out << QFileInfo(n).completeBaseName();
    return out;
}

QStringList Pop3Mailbox::commands() const
{
    QFile f(m_folder + QStringLiteral(".commands.log"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.trimmed());
    return out;
}

void Pop3Mailbox::clearCommands() const
{
    // Removing the log starts a fresh one: each new conversation reopens it for appending.
    QFile::remove(m_folder + QStringLiteral(".commands.log"));
}

} // namespace zephra::test
