/*
 * Starts local mail servers as python3 child processes for the tests and reads back what they
 * recorded. The plain and recording SMTP servers get a port picked by mailFreePort before they
 * start. The POP3 responder binds port 0 itself and prints its port as its first line of output.
 * The recording server shares state with this object only through files in m_recordDir
 * (envelopes.jsonl, commands.jsonl, connections, holding), and the reading methods open these
 * files afresh on each call. stopSmtp and the destructor end the processes through mailStop.
 */
#include "support/MailServers.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zephra::test {
namespace {

// Serves one connection at a time on a port the system picks, and prints that port first, with a
// flush, so startPop3 can read it. PASS succeeds only for the pair pop3User()/pop3Password()
// return. Anything other than USER, PASS and QUIT gets -ERR. An exception only drops that
// connection, and the server goes back to accept.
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

// The recording SMTP server: argv outdir port refuse(comma list) dropAfter sink(0/1)
// holdAt(comma list of MAIL numbers).
const char* const kRecordingSmtp = R"PY(
import asyncio, json, os, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

outdir, port = sys.argv[1], int(sys.argv[2])
refuse = set(a.lower() for a in sys.argv[3].split(',') if a)
drop_after = int(sys.argv[4])
sink = sys.argv[5] == '1'
hold_at = set(int(n) for n in sys.argv[6].split(',') if n)
state = {'conn': 0, 'msgs': 0, 'mails': 0}

def note_connection():
    state['conn'] += 1
    with open(os.path.join(outdir, 'connections'), 'w') as f:
        f.write(str(state['conn']))
    return state['conn']

class CountingSMTP(SMTP):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # Every command the client gives, as the server parsed it.
        for name, method in list(self._smtp_methods.items()):
            self._smtp_methods[name] = self._logged(name, method)

    def _logged(self, name, method):
        async def call(arg):
            if not sink:
                with open(os.path.join(outdir, 'commands.jsonl'), 'a') as f:
                    f.write(json.dumps([name, arg or '']) + '\n')
            return await method(arg)
        return call

    def connection_made(self, transport):
        self.conn_id = note_connection()
        super().connection_made(transport)

class Recorder:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        state['mails'] += 1
        if state['mails'] in hold_at:
            # The client is under way with this message: the test may kill it now.
            with open(os.path.join(outdir, 'holding'), 'w') as f:
                f.write(str(state['mails']))
            await asyncio.sleep(30)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return '250 OK'

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in refuse:
            return '550 5.1.1 <%s>: mailbox unavailable' % address
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        if drop_after >= 0 and state['msgs'] >= drop_after:
            server.transport.abort()
            return '421 gone'
        state['msgs'] += 1
        if sink:
            return '250 OK'
        n = state['msgs']
        name = 'msg-%05d.eml' % n
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(envelope.original_content)
        with open(os.path.join(outdir, 'envelopes.jsonl'), 'a') as f:
            f.write(json.dumps({'n': n, 'conn': server.conn_id, 'from': envelope.mail_from,
                                'rcpt': envelope.rcpt_tos, 'file': name}) + '\n')
        return '250 OK'

class RecordingController(Controller):
    def factory(self):
        return CountingSMTP(self.handler, **self.SMTP_kwargs)

controller = RecordingController(Recorder(), hostname='127.0.0.1', port=port, decode_data=False)
controller.start()
state['conn'] = -1
note_connection()  # the controller's own readiness check does not count
print('ready', flush=True)
while True:
    time.sleep(3600)
)PY";

// Reads the recorded messages back with Python's email package; argv: outdir.
const char* const kReadRecorded = R"PY(
import base64, email, json, os, sys
from email import policy
outdir = sys.argv[1]
out = []
path = os.path.join(outdir, 'envelopes.jsonl')
if os.path.exists(path):
    for line in open(path):
        env = json.loads(line)
        with open(os.path.join(outdir, env['file']), 'rb') as f:
            msg = email.message_from_binary_file(f, policy=policy.default)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            item = {'type': part.get_content_type(), 'filename': part.get_filename() or ''}
            if part.get_content_maintype() == 'text' and not item['filename']:
                item['text'] = part.get_content()
            else:
                item['base64'] = base64.b64encode(part.get_payload(decode=True)).decode()
            parts.append(item)
        to = msg['to'].addresses if msg['to'] else []
        out.append({'conn': env['conn'], 'from': env['from'], 'rcpt': env['rcpt'],
                    'subject': str(msg['subject'] or ''), 'to': str(msg['to'] or ''),
                    'toName': to[0].display_name if to else '', 'toAddress': to[0].addr_spec if to else '',
                    'headers': [[k, v] for k, v in msg.raw_items()],
                    'multipart': msg.get_content_type(), 'parts': parts})
print(json.dumps(out))
)PY";

// Binding to loopback port 0 makes the system pick a free port, and getsockname reads it back. The
// socket is closed before returning, so the caller can bind the port itself. The result is 0 when
// bind or getsockname fails.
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

// Kills the process with no graceful shutdown and waits up to 5 s for it to end. A null pointer is
// left as it is, so a second call (stopSmtp, then the destructor) does nothing.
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

// The probing socket is closed before this returns, so nothing of this object's listens on the
// port.
int LocalMailServers::closedPort()
{
    return mailFreePort();
}

// Opens a fresh TCP connection to loopback on each attempt and closes it at once, so the server
// sees a connection that sends no commands. It returns true on the first connect that succeeds. It
// returns false once msecs have passed; with the default 10000 and 50 ms pauses, that is at most
// about 200 attempts.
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

// Runs aiosmtpd's own command-line server on the chosen loopback port. With a certificate, the key
// file is passed beside it unchecked. It succeeds only if the process starts within 5 s and the
// port then accepts a connection within waitForPort's default time.
bool LocalMailServers::startSmtp(const QString& certFile, const QString& keyFile)
{
    m_smtpPort = mailFreePort();
    m_smtp = std::make_unique<QProcess>();
    // Only stderr goes to the test's own output. stdout stays readable here, and the recording and
    // POP3 starts read their first line from it.
    m_smtp->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                     QStringLiteral("127.0.0.1:%1").arg(m_smtpPort)};
    if (!certFile.isEmpty())
        args << QStringLiteral("--tlscert") << certFile << QStringLiteral("--tlskey") << keyFile;
    m_smtp->start(QStringLiteral("/usr/bin/python3"), args);
    return m_smtp->waitForStarted(5000) && waitForPort(m_smtpPort);
}

// The script gets its settings as positional arguments: outdir, port, refuse and holdAt joined by
// commas, dropAfter, and sink as 1 or 0. For example, holdAt {2, 5} becomes "2,5", while an empty
// list becomes "" and the script's set stays empty. -u keeps stdout unbuffered, so "ready" arrives
// as soon as it is printed.
bool LocalMailServers::startRecordingSmtp(const RecordingOptions& options)
{
    m_recordDir = options.dir;
    // The script writes its connections file right after it starts and does not create the folder,
    // so the folder has to exist first.
    QDir().mkpath(m_recordDir);
    m_smtpPort = mailFreePort();
    QStringList holdAt;
    for (const int n : options.holdAt)
        holdAt << QString::number(n);
    m_smtp = std::make_unique<QProcess>();
    m_smtp->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_smtp->start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kRecordingSmtp), m_recordDir,
                   QString::number(m_smtpPort), options.refuse.join(QLatin1Char(',')), QString::number(options.dropAfter),
                   options.sink ? QStringLiteral("1") : QStringLiteral("0"), holdAt.join(QLatin1Char(','))});
    if (!m_smtp->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    // Waits up to 15 s for a whole line, and stops early if the process exits, since a dead
    // process never writes one. Readiness comes from this line rather than from waitForPort, so no
    // probe connection adds to the connection count. Only the exact line "ready" counts as
    // success.
    while (!m_smtp->canReadLine() && t.elapsed() < 15000 && m_smtp->state() == QProcess::Running)
        m_smtp->waitForReadyRead(200);
    return m_smtp->readLine().trimmed() == "ready";
}

// Runs the reader script to its end and parses the one JSON line it prints. Without
// envelopes.jsonl the script prints [] itself. If the script fails or runs past 60 s, its output
// does not parse as an array and an empty array is returned.
QJsonArray LocalMailServers::recordedMessages() const
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(kReadRecorded), m_recordDir});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList LocalMailServers::recordedCommands() const
{
    QStringList out;
    QFile f(QDir(m_recordDir).filePath(QStringLiteral("commands.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QJsonArray a = QJsonDocument::fromJson(f.readLine()).array();
        out << (a.at(1).toString().isEmpty() ? a.at(0).toString() : a.at(0).toString() + QLatin1Char(' ') + a.at(1).toString());
    }
    return out;
}

// The script overwrites the holding file at each held MAIL, so this is the latest one held. The
// result is 0 while the file is missing.
int LocalMailServers::heldMail() const
{
    QFile f(QDir(m_recordDir).filePath(QStringLiteral("holding")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// The script resets its count after the controller's own start-up connection, so this reads 0 once
// the server is ready and 1 after the first client connects.
int LocalMailServers::recordedConnections() const
{
    QFile f(QDir(m_recordDir).filePath(QStringLiteral("connections")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

void LocalMailServers::stopSmtp()
{
    mailStop(m_smtp);
}

// If no line comes within 10 s, readLine gives an empty string, toInt gives 0, and the start
// fails. A port that was read is then confirmed with a real connection through waitForPort.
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
