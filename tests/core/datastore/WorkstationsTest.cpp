// Several workstations on one register at the same moment, each a process of its own (the
// tests' helper tools), on the SQLite file and, with ZEPHRA_TEST_ENGINE=postgres, on a server
// database: what one writer at a time guarantees on the file holds on the server as well.
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/StatementCancel.h"
#include "core/base/AppSettings.h"
#include "support/TestDataDir.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Runs a statement on the current connection and reads its single value as an int. A NULL would
// read as 0.
int wsCount(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

// Workstation processes started together on one data directory; finished() waits for all.
class WsProcesses {
public:
    // Starts the process without waiting for it, so all processes started on one WsProcesses run
    // at the same moment.
    void start(const QString& tool, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        // The tool's path is the build's tools directory joined with the tool name.
        p->start(QStringLiteral(ZEPHRA_TOOLS_DIR "/") + tool, args);
        // The QProcess is kept in the list, because destroying a QProcess ends its child.
        m_list.push_back(std::move(p));
    }
    // Every process ended well; their standard outputs, in the order started.
    QList<QByteArray> finished()
    {
        QList<QByteArray> outputs;
        for (auto& p : m_list) {
            // Each process gets up to 240000 ms, counted from when its own wait begins.
            EXPECT_TRUE(p->waitForFinished(240000));
            const QByteArray out = p->readAllStandardOutput();
            // Non-fatal checks let every process be waited for, and put its output and error text
            // into the message.
            EXPECT_EQ(p->exitCode(), 0) << out.toStdString() << p->readAllStandardError().toStdString();
            outputs << out;
        }
        return outputs;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_list;
};

// An address book of `people` cards, one per company "Shared Company N" (N from 0), the
// people named after the file's tag.
void wsWriteCards(const QString& path, const QString& tag, int people)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < people; ++i) {
        f.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1 %2;Pat;;;\r\nFN:Pat %1 %2\r\nORG:Shared Company %2\r\n"
                               "EMAIL;TYPE=INTERNET:pat.%2@%1.example\r\nEND:VCARD\r\n")
                    .arg(tag)
                    .arg(i)
                    .toUtf8());
    }
}

} // namespace

// Imports run at the same time as separate processes. Afterwards each shared company must exist
// once and still hold contacts.
TEST(Workstations, ImportsAtTheSameMomentAddEachNewCompanyOnce)
{
    struct Case {
        const char* name;
        QStringList tags; // one import per tag; a tag twice imports the same file twice
        int contacts;
    };
    // 500 cards per file, so 500 shared company names, whatever the number of files.
    const int names = 500;
    // Four different files add 4 × 500 = 2000 contacts. The same file imported twice must still
    // end with 500, so the second import's cards may not add people again.
    const Case cases[] = {{"four files sharing the company names", {"a", "b", "c", "d"}, 4 * names},
                          {"the same file from two workstations", {"a", "a"}, names}};
    for (const Case& c : cases) {
        TestDataDir dir;
        dir.initialise();
        // The test's own connection is closed, so only the tool processes use the register during
        // the imports; reopen then reads their result.
        dir.store().close();
        WsProcesses imports;
        for (const QString& tag : c.tags) {
            const QString file = dir.file(tag + QStringLiteral(".vcf"));
            // A repeated tag writes its file only once.
            if (!QFile::exists(file))
                wsWriteCards(file, tag, names);
            imports.start(QStringLiteral("zephra_alloc_tool"), {dir.path(), QStringLiteral("--import"), file});
        }
        imports.finished();
        dir.reopen();
        // Exactly 500 shared companies: none missing, none made twice.
        EXPECT_EQ(wsCount("SELECT count(*) FROM company WHERE name LIKE 'Shared Company %'"), names) << c.name;
        // No company name appears more than once in the whole table.
        EXPECT_EQ(wsCount("SELECT count(*) FROM (SELECT name FROM company GROUP BY name HAVING count(*) > 1) AS twice"), 0)
            << c.name;
        // Every shared company has at least one contact linked through contact.corecno.
        EXPECT_EQ(wsCount("SELECT count(*) FROM company c WHERE NOT EXISTS (SELECT 1 FROM contact k WHERE k.corecno = "
                          "c.record) AND c.name LIKE 'Shared%'"),
                  0)
            << c.name << ": a company without its contacts";
        EXPECT_EQ(wsCount("SELECT count(*) FROM contact"), c.contacts) << c.name;
    }
}

// Four first starts on a directory with no register yet; the seeded rows must appear exactly once.
TEST(Workstations, FourFirstStartsAtOnceSeedTheRegisterOnce)
{
    TestDataDir dir; // nothing made yet: the first start creates and seeds
    dir.store().close();
    WsProcesses starts;
    for (int i = 0; i < 4; ++i)
        starts.start(QStringLiteral("zephra_startup_tool"), {dir.path()});
    starts.finished();
    dir.reopen();
    // mnpsmain holds just the supervisor and the maintenance names, in record order; a second
    // seeding would add rows.
    EXPECT_EQ(zephra::test::JoinedRows("SELECT name FROM mnpsmain ORDER BY record"),
              AppSettings::supervisorName() + QLatin1Char(',') + AppSettings::maintenanceName());
    // One prefer row and two towns, the counts a single seeding gives.
    EXPECT_EQ(wsCount("SELECT count(*) FROM prefer"), 1);
    EXPECT_EQ(wsCount("SELECT count(*) FROM town"), 2);
    // Row count equal to the distinct code count means no smsgate code was seeded twice.
    EXPECT_EQ(wsCount("SELECT count(*) FROM smsgate"), wsCount("SELECT count(DISTINCT code) FROM smsgate"));
    // mdaccess must end with as many rows as mnmodcod.
    EXPECT_EQ(wsCount("SELECT count(*) FROM mnmodcod"), wsCount("SELECT count(*) FROM mdaccess"));
}

TEST(Workstations, DuplicateChecksAtTheSameMomentLeaveOneSetOfResults)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Shared Ltd')").exec();
    // Pairs sharing a handphone, pairs sharing an address, and role addresses.
    for (int i = 1; i <= 900; ++i) {
        SqlQuery add("INSERT INTO contact (record, corecno, name, hphone, email) VALUES (:r, 1, :n, :h, :e)");
        add.bind(":r", i).bind(":n", QStringLiteral("Person %1").arg(i));
        // i / 2 gives contacts 2k and 2k+1 the same handphone, for example 4 and 5 both get 012-2.
        // Contact 1 (012-0) and contact 900 (012-450) share theirs with no one.
        add.bind(":h", QStringLiteral("012-%1").arg(i / 2));
        // Every third contact gets an info@ address on its own firm's domain; the others get a
        // personal address.
        add.bind(":e", i % 3 == 0 ? QStringLiteral("info@firm%1.example").arg(i) : QStringLiteral("p%1@own%1.example").arg(i));
        add.exec();
    }
    // Closed so the three checks have the register to themselves.
    dir.store().close();
    WsProcesses checks;
    for (int i = 0; i < 3; ++i)
        checks.start(QStringLiteral("zephra_alloc_tool"), {dir.path(), QStringLiteral("--dupcheck"), QStringLiteral("6")});
    QSet<QByteArray> found;
    // Each run's non-empty output lines are gathered in one set, so identical output from all runs
    // collapses to a single entry.
    for (const QByteArray& out : checks.finished()) {
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty())
                found.insert(line);
    }
    // One distinct line across the three runs: they all reported the same result.
    ASSERT_EQ(found.size(), 1) << "every run found the same rows";
    dir.reopen();
    // That line, read as a number, equals the rows in spamchek, so the concurrent runs left one
    // set of results rather than several.
    EXPECT_EQ(wsCount("SELECT count(*) FROM spamchek"), found.begin()->toInt());
    // No contact appears twice in spamchek.
    EXPECT_EQ(wsCount("SELECT count(*) FROM spamchek"), wsCount("SELECT count(DISTINCT conrecno) FROM spamchek"));
}

TEST(Workstations, TwoSearchesAtOnceLeaveTheSelectionOfOne)
{
    TestDataDir dir;
    dir.initialise();
    // Records 1 to 200 are Alpha companies and 201 to 400 are Beta companies.
    int record = 0;
    for (const char* prefix : {"Alpha", "Beta"}) {
        for (int i = 0; i < 200; ++i) {
            const int company = ++record;
            SqlQuery co("INSERT INTO company (record, name, selected) VALUES (:r, :n, FALSE)");
            co.bind(":r", company).bind(":n", QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i)).exec();
            for (int k = 0; k < 2; ++k) {
                SqlQuery ct("INSERT INTO contact (record, corecno, name, selected, processed) "
                            "VALUES (:r, :c, :n, FALSE, FALSE)");
                // Contacts get company × 10 + k, for example 10 and 11 for company 1, up to 4001,
                // so contact records never collide.
                ct.bind(":r", company * 10 + k).bind(":c", company).bind(":n", QStringLiteral("Contact %1").arg(k)).exec();
            }
        }
    }
    // Closed so the searches' processes work on the register alone.
    dir.store().close();
    // The second round starts from the selection the first round left.
    for (int round = 0; round < 2; ++round) {
        WsProcesses searches;
        // An Alpha search and a Beta search, each with the argument 8, run at the same moment.
        for (const char* text : {"alpha", "beta"})
            searches.start(QStringLiteral("zephra_alloc_tool"), {dir.path(), QStringLiteral("--search"),
                                                                 QLatin1String(text), QStringLiteral("8")});
        searches.finished();
        dir.reopen();
        const int alpha = wsCount("SELECT count(*) FROM company WHERE selected = TRUE AND name LIKE 'Alpha%'");
        const int beta = wsCount("SELECT count(*) FROM company WHERE selected = TRUE AND name LIKE 'Beta%'");
        // One search must win whole: its 200 companies selected and none of the other's. Any mix
        // means the two interleaved.
        EXPECT_TRUE((alpha == 200 && beta == 0) || (alpha == 0 && beta == 200))
            << "round " << round << ": " << alpha << " Alpha and " << beta << " Beta companies selected";
        // Two contacts per company, so 200 selected companies give 400 selected contacts.
        EXPECT_EQ(wsCount("SELECT count(*) FROM contact WHERE selected = TRUE"), 400) << "round " << round;
        // No selected contact may sit under an unselected company.
        EXPECT_EQ(wsCount("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno "
                          "WHERE k.selected = TRUE AND c.selected = FALSE"),
                  0)
            << "round " << round;
        // Closed again so the next round's tools have the register to themselves.
        dir.store().close();
    }
}

namespace {
// A job whose only work is the statement the test runs for it.
class WsStatementJob : public LongJob {
};
} // namespace

// On a server, cancelling the job must stop the statement already running, not merely the next
// one.
TEST(Workstations, CancellingAJobStopsTheStatementTheServerIsRunning)
{
    TestDataDir dir;
    dir.initialise();
    if (!dir.store().isServer())
        GTEST_SKIP() << "the file's jobs stop between their statements";
    WsStatementJob job;
    // stopOnCancel lives for the whole test, so the cancels sent while the sleep below runs are
    // meant to stop that statement.
    const StatementCancel stopOnCancel(job, dir.store().db());
    std::atomic<bool> ended{false};
    // Cancelled until the statement ends: a cancel that reaches the server before the statement
    // starts is ignored there.
    std::thread user([&] {
        // The job is cancelled again every 200 ms until the main thread sets ended.
        while (!ended.load()) {
            QThread::msleep(200);
            job.cancel();
        }
    });
    try {
        // A sleep of 600 seconds: only a cancel can end it within the test's time.
        SqlQuery("SELECT pg_sleep(600)").exec();
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const DbError& e) {
        // The error text must carry 57014 or the word cancel.
        EXPECT_TRUE(e.message().contains("57014") || e.message().contains("cancel")) << e.message().toStdString();
    }
    // ended is set before join, otherwise the thread would keep cancelling and join would never
    // return.
    ended.store(true);
    user.join();
    // After the cancel, the same connection must still answer a statement.
    EXPECT_EQ(SqlQuery("SELECT 1").scalar().toInt(), 1) << "the connection serves the next statement";
}

TEST(Workstations, TheServerStopsTheStatementOfAProgramThatWasKilled)
{
    TestDataDir dir;
    dir.initialise();
    if (!dir.store().isServer())
        GTEST_SKIP() << "about a server's statements";
    QProcess program;
    // The tool is asked to sleep 600 seconds on its own connection; the query below looks for that
    // statement on the server.
    program.start(QStringLiteral(ZEPHRA_TOOLS_DIR "/zephra_alloc_tool"), {dir.path(), QStringLiteral("--sleep"), "600"});
    // Counts active statements in this database whose text starts with that sleep.
    const QString running = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                           "AND query LIKE 'SELECT pg_sleep(600)%' AND state = 'active'");
    QElapsedTimer waited;
    waited.start();
    // Waits up to one minute, checking every 100 ms, for the program's statement to show up.
    while (wsCount(running) == 0 && waited.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_EQ(wsCount(running), 1) << "the program's statement never started";
    // The program is killed rather than asked to stop, so it gets no chance to cancel its own
    // statement.
    program.kill();
    program.waitForFinished(10000);
    waited.restart();
    // Then waits up to two minutes for the server to end the statement whose client is gone.
    while (wsCount(running) > 0 && waited.elapsed() < 120000)
        QThread::msleep(200);
    EXPECT_EQ(wsCount(running), 0) << "the server still runs the statement of a program that is gone";
}
