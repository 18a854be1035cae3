#include "support/Pop3Mailbox.h"
#include "support/MailServers.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace zephra::test {
namespace {

// argv: folder log-file
const char* const kPop3Mailbox = R"PY(
import os, re, socket, sys
box, log = sys.argv[1], sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(5)
print(s.getsockname()[1], flush=True)

def names():
    return sorted(n for n in os.listdir(box) if n.endswith('.eml'))

def body(name):
    with open(os.path.join(box, name), 'rb') as f:
        data = f.read()
    data = data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    if not data.endswith(b'\r\n'):
        data += b'\r\n'
    return re.sub(rb'(?m)^\.', b'..', data)

while True:
    c, _ = s.accept()
    f = c.makefile('rb')
    out = open(log, 'a')
    msgs = names()
    deleted = set()
    user = None
    authed = False
    def number(arg):
        n = int(arg)
        if n < 1 or n > len(msgs) or (n - 1) in deleted:
            raise ValueError('no such message')
        return n - 1
    try:
        c.sendall(b'+OK POP3 mailbox ready\r\n')
        for raw in f:
            cmd = raw.decode('utf-8', 'replace').strip()
            word = cmd.split(' ')[0].upper()
            arg = cmd[len(word):].strip()
            out.write(('PASS ***' if word == 'PASS' else cmd) + '\n')
            out.flush()
            try:
                if word == 'CAPA':
                    c.sendall(b'+OK\r\nUSER\r\nUIDL\r\n.\r\n')
                elif word == 'USER':
                    user = arg
                    c.sendall(b'+OK\r\n')
                elif word == 'PASS':
                    authed = user == 'alice' and arg == 's3cret'
                    c.sendall(b'+OK logged in\r\n' if authed else b'-ERR invalid login\r\n')
                elif word == 'QUIT':
                    for i in deleted:
                        os.remove(os.path.join(box, msgs[i]))
                    c.sendall(b'+OK bye\r\n')
                    break
                elif not authed:
                    c.sendall(b'-ERR log in first\r\n')
                elif word == 'NOOP':
                    c.sendall(b'+OK\r\n')
                elif word == 'RSET':
                    deleted.clear()
                    c.sendall(b'+OK\r\n')
                elif word == 'STAT':
                    live = [i for i in range(len(msgs)) if i not in deleted]
                    size = sum(os.path.getsize(os.path.join(box, msgs[i])) for i in live)
                    c.sendall(('+OK %d %d\r\n' % (len(live), size)).encode())
                elif word in ('UIDL', 'LIST'):
                    def line(i):
                        value = msgs[i][:-4] if word == 'UIDL' else str(os.path.getsize(os.path.join(box, msgs[i])))
                        return '%d %s' % (i + 1, value)
                    if arg:
                        c.sendall(('+OK ' + line(number(arg)) + '\r\n').encode())
                    else:
                        text = ''.join(line(i) + '\r\n' for i in range(len(msgs)) if i not in deleted)
                        c.sendall(('+OK\r\n' + text + '.\r\n').encode())
                elif word == 'RETR':
                    c.sendall(b'+OK\r\n' + body(msgs[number(arg)]) + b'.\r\n')
                elif word == 'DELE':
                    deleted.add(number(arg))
                    c.sendall(b'+OK deleted\r\n')
                else:
                    c.sendall(b'-ERR unknown command\r\n')
            except ValueError as e:
                c.sendall(('-ERR %s\r\n' % e).encode())
    except Exception:
        pass
    out.close()
    c.close()
)PY";

} // namespace

Pop3Mailbox::Pop3Mailbox(QString folder) : m_folder(std::move(folder))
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
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kPop3Mailbox), m_folder,
                      m_folder + QStringLiteral(".commands.log")});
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
        crlf.replace("\r\n", "\n");
        crlf.replace("\n", "\r\n");
        f.write(crlf);
    }
}

QStringList Pop3Mailbox::names() const
{
    QStringList out;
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
            out << QString::fromUtf8(line.trimmed()).section(QLatin1Char(' '), 0, 0).toUpper();
    return out;
}

void Pop3Mailbox::clearCommands() const
{
    QFile::remove(m_folder + QStringLiteral(".commands.log"));
}

} // namespace zephra::test
