/*
 * Runs a small Python HTTP server as a child process and talks to it only through a folder of this
 * object's own. A test writes settings.json with set(), the script rereads it at every POST, and
 * each request is appended as one JSON line to requests.jsonl, which requests() parses back.
 * start() launches python3 with the script inline, reads the port the script prints as its first
 * line, then waits for that port. The destructor kills the process and removes the folder, and
 * port() stays 0 until start() succeeds.
 */
#include "support/SmsGatewayServer.h"
#include "support/MailServers.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

namespace zephra::test {
namespace {
// The script takes the folder as sys.argv[1] and binds port 0 so the system picks a free port,
// which it prints and flushes for start() to read. Only POST is handled, and a repeated query or
// form field keeps its first value. The /send count is read after the current request is logged,
// so the first /send counts as 1: with send_fail_at 2 the first send answers ok and every later
// one fails. The transaction counter lives in the process, so clearRequests() does not reset it.
const char* const kSmsGatewayScript = R"PY(
import http.server, json, os, sys, time, urllib.parse
folder = sys.argv[1]
state = {'tran': 0}
def settings():
    try:
        with open(os.path.join(folder, 'settings.json'), encoding='utf-8') as f:
            return json.load(f)
    except Exception:
        return {}
def first(d):
    return {k: v[0] for k, v in d.items()}
class Gateway(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length).decode('utf-8', 'replace')
        parsed = urllib.parse.urlsplit(self.path)
        query = first(urllib.parse.parse_qs(parsed.query, keep_blank_values=True))
        form = first(urllib.parse.parse_qs(body, keep_blank_values=True))
        with open(os.path.join(folder, 'requests.jsonl'), 'a', encoding='utf-8') as f:
            f.write(json.dumps({'path': self.path, 'body': body, 'ua': self.headers.get('User-Agent', ''),
                                'ctype': self.headers.get('Content-Type', ''), 'query': query, 'form': form}) + '\n')
        s = settings()
        if s.get('delay_ms'):
            time.sleep(s['delay_ms'] / 1000.0)
        p = parsed.path
        if p.startswith('/credit'):
            reply = s.get('credit', '1,0.00')
        elif p.startswith('/znaps'):
            state['tran'] += 1
            if s.get('znaps_long'):
                reply = 'ERROR: the message could not be queued at all'
            else:
                phone = s.get('znaps_phone', query.get('phoneno', ''))
                reply = '%s,T%d,%s' % (phone, state['tran'], s.get('znaps_result', '200'))
        elif p.startswith('/plain'):
            reply = s.get('plain', '200')
        elif p.startswith('/login'):
            reply = '<?xml version="1.0"?><Response><Status>%s</Status><SessionId>S123</SessionId></Response>' % s.get('login', 'ok')
        elif p.startswith('/send'):
            with open(os.path.join(folder, 'requests.jsonl'), encoding='utf-8') as f:
                batch = sum(1 for line in f if json.loads(line)['path'].startswith('/send'))
            fail_at = s.get('send_fail_at', 0)
            status = 'fail' if fail_at and batch >= fail_at else 'ok'
            reply = '<Response status="%s"><Count>1</Count></Response>' % status
        else:
            self.send_response(404)
            self.end_headers()
            return
        data = reply.encode('utf-8')
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Gateway)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
} // namespace

SmsGatewayServer::SmsGatewayServer()
{
    // A UUID in the name keeps the folders of servers in parallel tests apart, and the folder
    // exists before start() so set() can write settings first.
    m_dir = QDir::temp().filePath(QStringLiteral("zephra-smsgw-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(m_dir);
}

SmsGatewayServer::~SmsGatewayServer()
{
    // m_process is null when start() was never called; waiting for the kill keeps the folder from
    // being removed while the script could still append to it.
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    QDir(m_dir).removeRecursively();
}

bool SmsGatewayServer::start()
{
    m_process = std::make_unique<QProcess>();
    // The script's tracebacks go to the test's own standard error, while standard output stays
    // free for the port line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // "-u" leaves the script's output unbuffered, "-c" runs the script text, and m_dir becomes its
    // sys.argv[1].
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kSmsGatewayScript), m_dir});
    if (!m_process->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    // Waits up to about 10 s, in 200 ms steps, for a whole first line; when none comes, readLine
    // gives empty text, toInt gives 0 and start() fails.
    while (!m_process->canReadLine() && t.elapsed() < 10000)
        m_process->waitForReadyRead(200);
    m_port = QString::fromLatin1(m_process->readLine()).trimmed().toInt();
    // The port check short-circuits, so waitForPort runs only for a port the script actually
    // reported.
    return m_port > 0 && LocalMailServers::waitForPort(m_port);
}

QString SmsGatewayServer::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString SmsGatewayServer::url(const QString& path) const
{
    return QStringLiteral("http://") + hostPort() + path;
}

void SmsGatewayServer::set(const QJsonObject& settings)
{
    // Truncate replaces the whole settings, so a key left out of a later set() falls back to the
    // script's default; the change takes effect from the next request, and nothing is written when
    // the file cannot be opened.
    QFile f(QDir(m_dir).filePath(QStringLiteral("settings.json")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

QList<SmsGatewayServer::Request> SmsGatewayServer::requests() const
{
    QList<Request> list;
    QFile f(QDir(m_dir).filePath(QStringLiteral("requests.jsonl")));
    // No log file yet (no request since start() or clearRequests()) gives an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return list;
    while (!f.atEnd()) {
        // A line that is not a JSON object, such as a half-written last line, parses to an empty
        // object and is skipped.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.isEmpty())
            continue;
        // Values go in the Request field order: path, body, userAgent, contentType, query, form.
        list << Request{o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("body")).toString(),
                        o.value(QStringLiteral("ua")).toString(), o.value(QStringLiteral("ctype")).toString(),
                        o.value(QStringLiteral("query")).toObject(), o.value(QStringLiteral("form")).toObject()};
    }
    return list;
}

void SmsGatewayServer::clearRequests()
{
    // Removing the log also restarts the /send count the script derives from it; the script
    // creates the file again at the next request.
    QFile::remove(QDir(m_dir).filePath(QStringLiteral("requests.jsonl")));
}

} // namespace zephra::test
