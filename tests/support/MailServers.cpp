#include "support/MailServers.h"
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zephra::test {
namespace {

const char* const kPop3Responder = R"PY(
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(5)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    f = c.makefile('rb')
    user = None
    try:
        c.sendall(b'+OK POP3 test responder ready\r\n')
        for raw in f:
            cmd = raw.decode('utf-8', 'replace').strip()
            up = cmd.upper()
            if up.startswith('USER '):
                user = cmd[5:]
                c.sendall(b'+OK\r\n')
            elif up.startswith('PASS '):
                if user == 'alice' and cmd[5:] == 's3cret':
                    c.sendall(b'+OK mailbox ready\r\n')
                else:
                    c.sendall(b'-ERR invalid login for this mailbox\r\n')
            elif up == 'QUIT':
                c.sendall(b'+OK bye\r\n')
                break
            else:
                c.sendall(b'-ERR unknown command\r\n')
    except Exception:
        pass
    c.close()
)PY";

int mailFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

void mailStop(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished(5000);
    p.reset();
}

} // namespace

LocalMailServers::LocalMailServers() = default;

LocalMailServers::~LocalMailServers()
{
    mailStop(m_smtp);
    mailStop(m_pop3);
}

int LocalMailServers::closedPort()
{
    return mailFreePort();
}

bool LocalMailServers::waitForPort(int port, int msecs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool LocalMailServers::startSmtp(const QString& certFile, const QString& keyFile)
{
    m_smtpPort = mailFreePort();
    m_smtp = std::make_unique<QProcess>();
    m_smtp->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                     QStringLiteral("127.0.0.1:%1").arg(m_smtpPort)};
    if (!certFile.isEmpty())
        args << QStringLiteral("--tlscert") << certFile << QStringLiteral("--tlskey") << keyFile;
    m_smtp->start(QStringLiteral("/usr/bin/python3"), args);
    return m_smtp->waitForStarted(5000) && waitForPort(m_smtpPort);
}

bool LocalMailServers::startPop3()
{
    m_pop3 = std::make_unique<QProcess>();
    m_pop3->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pop3->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kPop3Responder)});
    if (!m_pop3->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    while (!m_pop3->canReadLine() && t.elapsed() < 10000)
        m_pop3->waitForReadyRead(200);
    m_pop3Port = QString::fromLatin1(m_pop3->readLine()).trimmed().toInt();
    return m_pop3Port > 0 && waitForPort(m_pop3Port);
}

} // namespace zephra::test
