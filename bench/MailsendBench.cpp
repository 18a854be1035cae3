// Personalised e-mail sending to a local server that takes and forgets every message
// (aiosmtpd's Sink handler), pauses off, every message marked processed in the register;
// beside Python's smtplib sending the same number of messages of the same size over one
// connection in the same run. Target: at least 300 messages per second, memory flat (the
// resident size is sampled after a tenth of the messages and at the end).
//   ZEPHRA_BENCH_MESSAGES (default 10000) sets the number of messages.
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/messaging/EmailCampaign.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int mbenchMessages()
{
    // An unset or empty variable gives 10000; QByteArray::toInt yields 0 for text that is not a
    // number. The variable is read again on every call, including each pass of the fill loop.
    const QByteArray env = qgetenv("ZEPHRA_BENCH_MESSAGES");
    return env.isEmpty() ? 10000 : env.toInt();
}

const QString& mbenchBody()
{
    // The body is built once per process. The Python baseline replaces ^salutation^ with 'Mr' and
    // ^name^ with "Contact %06d", which are the values the fill writes, so both senders send
    // messages of about the same size.
    static const QString body = QStringLiteral("Dear ^salutation^ ^name^,\n\n") +
                                QStringLiteral("We are pleased to tell you about our new range of products. ").repeated(12) +
                                QStringLiteral("\n\nKind regards,\nThe Sales Team\n");
    return body;
}

int mbenchFreePort()
{
    // Binding loopback port 0 makes the kernel choose a free port, and getsockname reads that port
    // back. The result is 0 if either call fails. The socket is closed so the sink can bind the
    // number.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool mbenchPortOpen(int port)
{
    // Used only to poll for readiness: this is true once something on loopback accepts a TCP
    // connection on the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::unique_ptr<QProcess>& mbenchSink()
{
    // This is the only owner of the sink process. mbenchSinkPort starts it, and main stops it
    // after all benchmarks.
    static std::unique_ptr<QProcess> server;
    return server;
}

// The sink server for the whole run.
int mbenchSinkPort()
{
    std::unique_ptr<QProcess>& server = mbenchSink();
    static int port = 0;
    // A live server pointer means the sink was already started, so both benchmarks share one
    // server and its cached port.
    if (server)
        return port;
    port = mbenchFreePort();
    server = std::make_unique<QProcess>();
    server->start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-c"),
                   QStringLiteral("aiosmtpd.handlers.Sink"), QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(port)});
    server->waitForStarted(5000);
    // Polls up to 200 times, 50 ms apart (about 10 s), until the sink accepts connections. The
    // port is returned whether or not the sink came up.
    for (int i = 0; i < 200 && !mbenchPortOpen(port); ++i)
        QThread::msleep(50);
    return port;
}

// A small register with `mbenchMessages()` selected contacts that accept e-mail, and one
// unsent template.
struct MbenchData {
    // Holds the generated data directory. QTemporaryDir deletes it when the struct is destroyed.
    QTemporaryDir dir;
    // Record number of the template row in the email table. It stays 0 until the fill has run.
    int record = 0;
};

MbenchData& mbenchData()
{
    // Built on the first call and kept for the process, so the register is filled once no matter
    // how many benchmarks use it.
    static std::unique_ptr<MbenchData> data;
    if (data)
        return *data;
    data = std::make_unique<MbenchData>();
    zephra::bench::GeneratorOptions o;
    o.companies = 100;
    zephra::bench::GenerateDataDirectory(data->dir.path(), o);
    zephra::DataStore store(data->dir.path(), QStringLiteral("mbench-fill"));
    store.open();
    QSqlDatabase db = store.db();
    zephra::Transaction tx(db);
    // Deselects every generated contact so that only the contacts added below are selected for the
    // campaign.
    zephra::SqlQuery(db, QStringLiteral("UPDATE contact SET selected = :b")).bind(QStringLiteral(":b"), QVariant(false)).exec();
    // First free record number: one above the highest. COALESCE makes it 1 when the contact table
    // is empty.
    const int first = zephra::SqlQuery(db, QStringLiteral("SELECT COALESCE(MAX(record), 0) + 1 FROM contact")).scalar().toInt();
    zephra::SqlQuery add(db, QStringLiteral("INSERT INTO contact (record, corecno, name, email, salutation, shortname, "
                                            "selected, processed, procemail) VALUES (:r, :c, :n, :e, 'Mr', :s, :y, :no, :y)"));
    for (int i = 0; i < mbenchMessages(); ++i) {
        add.bind(QStringLiteral(":r"), first + i)
            .bind(QStringLiteral(":c"), 1 + i % 100)
            .bind(QStringLiteral(":n"), QStringLiteral("Contact %1").arg(i, 6, 10, QLatin1Char('0')))
            .bind(QStringLiteral(":e"), QStringLiteral("contact%1@example.com").arg(i))
            .bind(QStringLiteral(":s"), QStringLiteral("C%1").arg(i))
            .bind(QStringLiteral(":y"), QVariant(true))
            .bind(QStringLiteral(":no"), QVariant(false))
            .exec();
    }
    zephra::SqlQuery(db, QStringLiteral("INSERT INTO email (emailsubject, emailmess, emailfile, html) "
                                        "VALUES ('Our new range', :m, '', :no)"))
        .bind(QStringLiteral(":m"), mbenchBody())
        .bind(QStringLiteral(":no"), QVariant(false))
        .exec();
    // Read inside the same transaction, so MAX(record) is the template just inserted.
    data->record = zephra::SqlQuery(db, QStringLiteral("SELECT MAX(record) FROM email")).scalar().toInt();
    // Commits all contacts and the template together.
    tx.commit();
    return *data;
}

void BM_EmailCampaignPersonalised(benchmark::State& state)
{
    MbenchData& data = mbenchData();
    const int port = mbenchSinkPort();
    zephra::EmailCampaignOptions o;
    o.dataDir = data.dir.path();
    o.message.record = data.record;
    o.message.subject = QStringLiteral("Our new range");
    o.message.message = mbenchBody();
    o.server.host = QStringLiteral("127.0.0.1");
    o.server.smtpPort = port;
    o.from = QStringLiteral("sales@zephra.test");
    o.unsubscribe = QStringLiteral("unsub@zephra.test");
    o.personalised = true;
    o.pauseCount = 0;
    long rssTenth = 0, rssEnd = 0;
    int accepted = 0;
    for (auto _ : state) {
        // The reset and the progress hook are kept out of the timing.
        state.PauseTiming();
        {
            // Clears processed on every contact so each pass sends to all of them. The block
            // closes this store before the job opens the directory.
            zephra::DataStore store(data.dir.path(), QStringLiteral("mbench-reset"));
            store.open();
            zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET processed = :b"))
                .bind(QStringLiteral(":b"), QVariant(false))
                .exec();
        }
        zephra::EmailCampaign job(o);
        // With the default 10000 messages, tenth is 1000, so resident memory is sampled once, when
        // progress first reports exactly 1000 done.
        const qint64 tenth = mbenchMessages() / 10;
        QObject::connect(&job, &zephra::LongJob::progress, [&](qint64 done, qint64, const QString&) {
            if (done == tenth && rssTenth == 0)
                rssTenth = zephra::bench::ResidentKb();
        });
        state.ResumeTiming();
        const zephra::SendOutcome out = job.run();
        accepted = out.accepted;
        rssEnd = zephra::bench::ResidentKb();
        // If progress never reported exactly the tenth, the end sample stands in for it.
        rssTenth = rssTenth == 0 ? rssEnd : rssTenth;
    }
    // The run only counts if the job reports that the sink accepted every configured message.
    if (accepted != mbenchMessages())
        state.SkipWithError("not every message was taken");
    zephra::DataStore store(data.dir.path(), QStringLiteral("mbench-check"));
    store.open();
    // Counts every contact left processed. The reset cleared all of them, so this shows how many
    // the campaign marked.
    const int marked = zephra::SqlQuery(store.db(), QStringLiteral("SELECT COUNT(*) FROM contact WHERE processed = :b"))
                           .bind(QStringLiteral(":b"), QVariant(true))
                           .scalar()
                           .toInt();
    // kIsRate divides messages × iterations by the measured time, which gives messages per second.
    state.counters["messages_per_s"] =
        benchmark::Counter(double(mbenchMessages()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["marked"] = marked;
    state.counters["rss_tenth_mb"] = double(rssTenth) / 1024.0;
    state.counters["rss_end_mb"] = double(rssEnd) / 1024.0;
}
// A single iteration on wall-clock time, because most of the work happens in sockets and in the
// sink process.
BENCHMARK(BM_EmailCampaignPersonalised)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The baseline: Python's smtplib, one connection, the same number of messages of about the
// same size to the same sink.
void BM_PythonSmtplibBaseline(benchmark::State& state)
{
    // Uses the same sink as the campaign, so both send to one server.
    const int port = mbenchSinkPort();
    const QString script = QStringLiteral(R"PY(
import smtplib, sys, time
from email.message import EmailMessage
n, port, body = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
s = smtplib.SMTP('127.0.0.1', port)
for i in range(n):
    m = EmailMessage()
    m['From'] = 'sales@zephra.test'
    m['To'] = '"Contact %06d" <contact%d@example.com>' % (i, i)
    m['Subject'] = 'Our new range'
    m.set_content(body.replace('^salutation^', 'Mr').replace('^name^', 'Contact %06d' % i))
    s.send_message(m)
s.quit()
)PY");
    for (auto _ : state) {
        QProcess p;
        // The script receives the count, the port and the template body as argv[1] to argv[3].
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), script, QString::number(mbenchMessages()), QString::number(port), mbenchBody()});
        // Waits up to ten minutes. A timeout or a non-zero exit marks the benchmark skipped, with
        // Python's stderr as the message.
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
    // Same rate formula as the campaign, so the two messages_per_s figures can be compared.
    state.counters["messages_per_s"] =
        benchmark::Counter(double(mbenchMessages()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PythonSmtplibBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object lives for the whole run, around every benchmark and the sink
    // shutdown.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sink stays up across benchmarks, so it is killed here and waited for up to 5 s. The
    // QProcess is then destroyed while the application still exists.
    if (mbenchSink()) {
        mbenchSink()->kill();
        mbenchSink()->waitForFinished(5000);
        mbenchSink().reset();
    }
    return 0;
}
