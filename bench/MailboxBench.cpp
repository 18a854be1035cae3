// Reading a mailbox of waiting messages from a local POP3 server (a third delivery reports, a
// third unsubscribe requests, a third ordinary replies, about the contacts of the register),
// every message classified, each bounce and request stored in its own transaction (the replies
// left alone remembered in batches); beside Python's
// poplib fetching the same mailbox (UIDL, then RETR of each message) over one connection.
// Target: within twice the time of the plain fetch.
//   ZEPHRA_BENCH_MESSAGES (default 10000) sets the number of messages.
#include "../tests/support/Pop3MailboxScript.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/MailboxJob.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The variable is read on each call. A value that isn't a number gives 0, so no messages are made.
int boxbenchMessages()
{
    const QByteArray env = qgetenv("ZEPHRA_BENCH_MESSAGES");
    return env.isEmpty() ? 10000 : env.toInt();
}

// i % 3 picks the kind. 0 is a multipart delivery report naming contact i and its message id, 1 is
// an unsubscribe request from contact i, and 2 is an ordinary reply. For example, i = 4 gives an
// unsubscribe request.
QByteArray boxbenchMessage(int i)
{
    const QByteArray who = "contact" + QByteArray::number(i) + "@example.com";
    switch (i % 3) {
    case 0:
        // The returned headers carry the same message id as the delivery recorded for contact i
        // below.
        return "From: MAILER-DAEMON@mail.zephra.test (Mail Delivery System)\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\nTo: sales@zephra.test\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B\"\r\n\r\n--B\r\n"
               "Content-Type: text/plain\r\n\r\nI'm sorry to have to inform you that your message could not be "
               "delivered.\r\n\r\n<" + who + ">: host mx.example.com said: 550 5.1.1 User unknown\r\n\r\n--B\r\n"
               "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mail.zephra.test\r\n\r\n"
               "Final-Recipient: rfc822; " + who + "\r\nAction: failed\r\nStatus: 5.1.1\r\n"
               "Diagnostic-Code: smtp; 550 5.1.1 User unknown\r\n\r\n--B\r\nContent-Type: text/rfc822-headers\r\n\r\n"
               "From: Sales <sales@zephra.test>\r\nTo: " + who + "\r\nSubject: Our new range\r\n"
               "Message-ID: <m" + QByteArray::number(i) + "@zephra.test>\r\n\r\n--B--\r\n";
    case 1:
        return "From: Contact <" + who + ">\r\nTo: unsub@zephra.test\r\nSubject: UNSUB: " + who +
               "\r\n\r\nPlease take me off the list.\r\n";
    default:
        return "From: Contact <" + who + ">\r\nTo: sales@zephra.test\r\nSubject: Re: Our new range\r\n\r\n" +
               QByteArray("Thank you for the offer; please call me next week about the prices. ").repeated(8) + "\r\n";
    }
}

struct BoxbenchData {
    // dir holds the register and box holds one message file per index; the server's first output
    // line gives its port.
    QTemporaryDir dir;
    QTemporaryDir box;
    std::unique_ptr<QProcess> server;
    int port = 0;
};

// Kept global so main can stop the server after all benchmarks have run and before the temporary
// directories are removed.
std::unique_ptr<BoxbenchData> g_boxbench;

// Built on first call only; later calls return the same mailbox, register and server.
BoxbenchData& boxbenchData()
{
    std::unique_ptr<BoxbenchData>& data = g_boxbench;
    if (data)
        return *data;
    data = std::make_unique<BoxbenchData>();
    zephra::bench::GeneratorOptions o;
    // 100 companies. The contacts below use company records 1 + i % 100.
    o.companies = 100;
    zephra::bench::GenerateDataDirectory(data->dir.path(), o);
    {
        zephra::DataStore store(data->dir.path(), QStringLiteral("boxbench-fill"));
        store.open();
        QSqlDatabase db = store.db();
        // All contact inserts and the delivery records go into one transaction committed at the
        // end.
        zephra::Transaction tx(db);
        // New contacts take records from max + 1 upward, so contact i is record first + i.
        const int first =
            zephra::SqlQuery(db, QStringLiteral("SELECT COALESCE(MAX(record), 0) + 1 FROM contact")).scalar().toInt();
        zephra::SqlQuery add(db, QStringLiteral("INSERT INTO contact (record, corecno, name, email, processed, procemail) "
                                                "VALUES (:r, :c, :n, :e, :y, :y)"));
        QList<zephra::Delivery> sent;
        // Contact i gets the same address that message i is sent from, so each message can be tied
        // to a contact.
        for (int i = 0; i < boxbenchMessages(); ++i) {
            add.bind(QStringLiteral(":r"), first + i)
                .bind(QStringLiteral(":c"), 1 + i % 100)
                .bind(QStringLiteral(":n"), QStringLiteral("Contact %1").arg(i, 6, 10, QLatin1Char('0')))
                .bind(QStringLiteral(":e"), QStringLiteral("contact%1@example.com").arg(i))
                .bind(QStringLiteral(":y"), QVariant(true))
                .exec();
            zephra::Delivery d;
            d.contact = first + i;
            d.address = QStringLiteral("contact%1@example.com").arg(i);
            d.subject = QStringLiteral("Our new range");
            d.messageId = QStringLiteral("m%1@zephra.test").arg(i);
            d.outcome = zephra::DeliveryRecords::accepted();
            d.at = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
            sent << d;
        }
        // All sends are recorded in one call under one delivery key.
        zephra::DeliveryRecords::record(db, zephra::DeliveryKey::email(1), sent);
        tx.commit();
    }
    for (int i = 0; i < boxbenchMessages(); ++i) {
        // Names are padded to six digits, so lexical order follows i up to 999999.
        QFile f(QDir(data->box.path()).filePath(QStringLiteral("m%1.eml").arg(i, 6, 10, QLatin1Char('0'))));
        if (f.open(QIODevice::WriteOnly))
            f.write(boxbenchMessage(i));
    }
    data->server = std::make_unique<QProcess>();
    // -u keeps Python's output unbuffered, so the port line arrives at once. The script gets the
    // mailbox directory and /dev/null as arguments.
    data->server->start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(zephra::test::kPop3MailboxScript),
                         data->box.path(), QStringLiteral("/dev/null")});
    data->server->waitForStarted(5000);
    // Waits up to 100 × 100 ms = 10 s for the first line.
    for (int i = 0; i < 100 && !data->server->canReadLine(); ++i)
        data->server->waitForReadyRead(100);
    // The port is the first output line; a missing or non-numeric line gives 0.
    data->port = QString::fromLatin1(data->server->readLine()).trimmed().toInt();
    return *data;
}

void BM_MailboxProcess(benchmark::State& state)
{
    BoxbenchData& data = boxbenchData();
    zephra::MailboxOptions o;
    o.dataDir = data.dir.path();
    o.server.host = QStringLiteral("127.0.0.1");
    o.server.pop3Port = data.port;
    o.server.userName = QStringLiteral("alice");
    o.server.password = QStringLiteral("s3cret");
    o.unsubscribe = QStringLiteral("unsub@zephra.test");
    zephra::MailboxSummary out;
    for (auto _ : state) {
        state.PauseTiming();
        {
            zephra::DataStore store(data.dir.path(), QStringLiteral("boxbench-reset"));
            store.open();
            zephra::SqlQuery(store.db(), QStringLiteral("DELETE FROM mailseen")).exec();
            zephra::SqlQuery(store.db(), QStringLiteral("UPDATE delivery SET outcome = 'accepted'")).exec();
            zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET emailbounced = NULL, procemail = :y"))
                .bind(QStringLiteral(":y"), QVariant(true))
                .exec();
        }
        // The job is built before timing resumes, so only run() is timed.
        zephra::MailboxJob job(o);
        state.ResumeTiming();
        out = job.run();
    }
    const int n = boxbenchMessages();
    // Only the last run is checked. Bounces are the indices with i % 3 == 0, which is (n + 2) / 3,
    // and requests those with i % 3 == 1, which is (n + 1) / 3. For n = 10000 that is 3334 and
    // 3333.
    if (out.end != zephra::MailboxSummary::End::Completed || out.hard != (n + 2) / 3 || out.unsubscribes != (n + 1) / 3)
        state.SkipWithError(out.text().toUtf8().constData());
    state.counters["messages_per_s"] = benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hard"] = out.hard;
    state.counters["unsubscribes"] = out.unsubscribes;
}
// MeasureProcessCPUTime counts CPU over all threads of the process next to real time.
BENCHMARK(BM_MailboxProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The baseline: Python's poplib reading the same mailbox, one connection, nothing stored.
void BM_PythonPoplibFetchBaseline(benchmark::State& state)
{
    BoxbenchData& data = boxbenchData();
    // Logs in, lists UIDL, fetches each message by number and sums the line lengths, then prints
    // the total; nothing is stored.
    const QString script = QStringLiteral(R"PY(
import poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]))
p.user('alice')
p.pass_('s3cret')
total = 0
for line in p.uidl()[1]:
    n = int(line.split()[0])
    total += sum(len(l) for l in p.retr(n)[1])
p.quit()
print(total)
)PY");
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QString::number(data.port)});
        // Allows up to 10 minutes; a timeout or a non-zero exit skips the benchmark.
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
    state.counters["messages_per_s"] =
        benchmark::Counter(double(boxbenchMessages()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PythonPoplibFetchBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server runs until it is killed, so it is stopped after the benchmarks with up to 5 s to
    // exit. The reset then removes the temporary directories.
    if (g_boxbench && g_boxbench->server) {
        g_boxbench->server->kill();
        g_boxbench->server->waitForFinished(5000);
    }
    g_boxbench.reset();
    return 0;
}
