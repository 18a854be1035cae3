// A register on a database server whose connection is lost under an open session: a server
// restart ("pg_ctl stop -m immediate", then start), a server that stays away a while, and a
// connection the server ends in the middle of a save.
#include "core/contacts/ContactStore.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "support/PrivateCluster.h"
#include "support/StderrCapture.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace zephra;
using zephra::test::PrivateCluster;
using zephra::test::ServerRegister;
using zephra::test::StderrCapture;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {

int lossCount(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

int companiesNamed(const QString& name)
{
    SqlQuery q(QStringLiteral("SELECT count(*) FROM company WHERE name = :n"));
    q.bind(QStringLiteral(":n"), name);
    return q.scalar().toInt();
}

// The window's side of a wait, as a test sees it: counts the calls and answers as told.
struct LossRecordingWait : BusyWaitHandler {
    bool waiting(int) override
    {
        ++busyCalls;
        return true;
    }
    bool waitingForServer(int) override
    {
        ++serverCalls;
        if (onWait)
            onWait();
        return !cancel;
    }
    void finished() override { ++finishedCalls; }
    int busyCalls = 0;
    int serverCalls = 0;
    int finishedCalls = 0;
    bool cancel = false;
    std::function<void()> onWait;
};

struct LossHandlerScope {
    explicit LossHandlerScope(BusyWaitHandler* h) { BusyWait::setHandler(h); }
    ~LossHandlerScope() { BusyWait::setHandler(nullptr); }
};

struct LossWaitLimitScope {
    explicit LossWaitLimitScope(int ms) { ConnectionLoss::setWaitLimitMs(ms); }
    ~LossWaitLimitScope() { ConnectionLoss::setWaitLimitMs(60000); }
};

// The reason and message of a statement that fails; empty when it does not.
std::pair<DbError::Reason, QString> lossFailureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DbError& e) {
        return {e.reason(), e.userText()};
    }
    return {DbError::Reason::Other, QString()};
}

} // namespace

TEST(ConnectionLoss, AServerRestartUnderAnOpenSessionIsRecoveredReadsRunAgainAndACutChangeIsReported)
{
    ZEPHRA_SERVER_ONLY();
    ZEPHRA_REQUIRE_TEST_SERVER();
    ServerRegister reg;
    ASSERT_TRUE(reg.ok()) << reg.cluster.error().toStdString();
    PrivateCluster& cluster = reg.cluster;
    TestDataDir& dir = *reg.dir;
    const int company =
        PostNumberedRecord(QStringLiteral("company"), {{QStringLiteral("name"), QStringLiteral("Harbour Ltd")}});
    // The session's own state: a temporary table with a row, a read prepared once and run again.
    SqlQuery(dir.store().dialect().createTempTableSql(QStringLiteral("ncsrch_kept"), QStringLiteral("record INTEGER")))
        .exec();
    SqlQuery(QStringLiteral("INSERT INTO ncsrch_kept (record) VALUES (1)")).exec();
    SqlQuery names(QStringLiteral("SELECT name FROM company WHERE name LIKE :n"));
    names.bind(QStringLiteral(":n"), QStringLiteral("Harbour%")).exec();
    ASSERT_TRUE(names.next());

    StderrCapture stderrText;
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    // "Refresh Data" after the restart: the read runs again on a new connection.
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM company")), 1);
    names.exec();
    ASSERT_TRUE(names.next()) << "a statement prepared before the restart runs on the new connection";
    EXPECT_EQ(names.value(0).toString(), "Harbour Ltd");
    // The session is as it was: its settings, and its temporary table (empty: its rows went with the server).
    EXPECT_EQ(SqlQuery(QStringLiteral("SHOW client_min_messages")).scalar().toString(), "error");
    EXPECT_EQ(SqlQuery(QStringLiteral("SHOW DateStyle")).scalar().toString(), "ISO, YMD");
    EXPECT_EQ(lossCount(TestServer::tempTableCountSql()), 1);
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM ncsrch_kept")), 0);

    // Making a temporary table, or emptying one, as the first statement after a restart: done
    // on the new session, which needs nothing of the old one for it (a new search in an open
    // search window starts so).
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    SqlQuery(dir.store().dialect().createTempTableSql(QStringLiteral("ncsrch_next"), QStringLiteral("record INTEGER")))
        .exec();
    EXPECT_EQ(lossCount(TestServer::tempTableCountSql()), 2);
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    SqlQuery(QStringLiteral("DELETE FROM ncsrch_next")).exec();
    EXPECT_EQ(lossCount(TestServer::tempTableCountSql()), 2);
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    SqlQuery(dir.store().dialect().emptyScratchSql(QStringLiteral("ncsrch_next"))).exec(); // as a search empties it
    EXPECT_EQ(lossCount(TestServer::tempTableCountSql()), 2);

    // A read of the temporary table when the connection is lost cannot simply run again: its
    // rows are gone, and the work says so rather than going on with none.
    SqlQuery(QStringLiteral("INSERT INTO ncsrch_kept (record) VALUES (2)")).exec();
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    const auto stopped = lossFailureOf([] { lossCount(QStringLiteral("SELECT count(*) FROM ncsrch_kept")); });
    EXPECT_EQ(stopped.first, DbError::Reason::ConnectionLost);
    EXPECT_EQ(stopped.second, "The connection to the database server was lost; the work was stopped before it was "
                              "done. Start it again.");

    // A server restart in the middle of a save: the change is reported as not saved, nothing
    // of it stays, and the same save goes through when tried again.
    const auto cut = lossFailureOf([&] {
        Transaction tx;
        PostNumberedRecord(QStringLiteral("company"), {{QStringLiteral("name"), QStringLiteral("Half Co")}});
        ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
        PostNumberedRecord(QStringLiteral("company"), {{QStringLiteral("name"), QStringLiteral("Rest Co")}});
        tx.commit();
    });
    EXPECT_EQ(cut.first, DbError::Reason::ConnectionLost);
    EXPECT_EQ(cut.second, ConnectionLoss::nothingSavedText());
    EXPECT_EQ(cut.second, "The connection to the database server was lost; nothing was saved.");
    EXPECT_EQ(companiesNamed(QStringLiteral("Half Co")) + companiesNamed(QStringLiteral("Rest Co")), 0);
    // A save begun after the loss runs on the new connection: nothing of it had reached the server.
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    const QVariantMap row{{QStringLiteral("corecno"), company}, {QStringLiteral("name"), QStringLiteral("Ann Smith")}};
    EXPECT_GT(ContactStore::save(row, {}), 0);
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM contact")), 1);

    // Nothing on stderr: no "database not open", no driver or server chatter.
    EXPECT_EQ(stderrText.text(), "");
}

TEST(ConnectionLoss, WhileTheServerIsAwayTheWindowWaitsWithCancelAndABackgroundJobFailsWithAMessage)
{
    ZEPHRA_SERVER_ONLY();
    ZEPHRA_REQUIRE_TEST_SERVER();
    ServerRegister reg;
    ASSERT_TRUE(reg.ok()) << reg.cluster.error().toStdString();
    PrivateCluster& cluster = reg.cluster;
    TestDataDir& dir = *reg.dir;
    const QString coname = SqlQuery(QStringLiteral("SELECT coname FROM prefer")).scalar().toString();
    LossRecordingWait wait;
    LossHandlerScope handler(&wait);

    // The server comes back while the window waits: the read then runs, the box goes away.
    ASSERT_TRUE(cluster.stopImmediately());
    bool startedAgain = false;
    wait.onWait = [&] {
        if (wait.serverCalls == 5)
            startedAgain = cluster.start();
    };
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM mnpsmain")), 2);
    EXPECT_TRUE(startedAgain);
    EXPECT_GE(wait.serverCalls, 5);
    EXPECT_EQ(wait.busyCalls, 0) << "the wait is for the server, not for another workstation";
    EXPECT_EQ(wait.finishedCalls, 1);
    wait.onWait = nullptr;

    // Cancel gives up the wait with a plain message; the next statement tries again.
    ASSERT_TRUE(cluster.stopImmediately());
    wait.cancel = true;
    const auto cancelled = lossFailureOf([] { lossCount(QStringLiteral("SELECT count(*) FROM mnpsmain")); });
    EXPECT_EQ(cancelled.first, DbError::Reason::ConnectionLost);
    EXPECT_TRUE(cancelled.second.startsWith("The connection to the database server was lost (the database \"office\" "
                                            "on the PostgreSQL server 127.0.0.1:"))
        << cancelled.second.toStdString();
    EXPECT_TRUE(cancelled.second.endsWith("and waiting for it to answer again was cancelled."))
        << cancelled.second.toStdString();

    // A save while the server stays away past the limit: the message names the server and
    // says that nothing was saved.
    wait.cancel = false;
    {
        LossWaitLimitScope limit(1000);
        const auto gaveUp = lossFailureOf([] {
            Transaction tx;
            SqlQuery(QStringLiteral("UPDATE prefer SET coname = 'Away'")).exec();
            tx.commit();
        });
        EXPECT_EQ(gaveUp.first, DbError::Reason::ConnectionLost);
        EXPECT_TRUE(gaveUp.second.contains("did not answer again within 1 second: connection to server at \"127.0.0.1\"")) << gaveUp.second.toStdString();
        EXPECT_TRUE(gaveUp.second.endsWith("\nNothing was saved.")) << gaveUp.second.toStdString();
    }

    // A background job of the window (its own connection, on its own thread) does not wait
    // for the server: it fails with the message, and the window's wait brings the server back.
    ASSERT_TRUE(cluster.start());
    DbError::Reason jobReason = DbError::Reason::Other;
    QString jobText;
    std::thread job([&] {
        DataStore store(dir.path(), QStringLiteral("connection-loss-job"));
        store.open();
        ASSERT_TRUE(cluster.stopImmediately());
        const auto failed = lossFailureOf([&] { SqlQuery(store.db(), QStringLiteral("SELECT count(*) FROM company")).scalar(); });
        jobReason = failed.first;
        jobText = failed.second;
    });
    job.join();
    EXPECT_EQ(jobReason, DbError::Reason::ConnectionLost);
    EXPECT_TRUE(jobText.startsWith("The connection to the database server was lost (the database \"office\"")) << jobText.toStdString();
    ASSERT_TRUE(cluster.start());
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM mnpsmain")), 2) << "the window's connection is made again";
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT coname FROM prefer")).scalar().toString(), coname)
        << "the change given up was not saved";
}

TEST(ConnectionLoss, AConnectionEndedInTheMiddleOfASaveLeavesNothingOfItAndTheSameSaveWorksAgain)
{
    ZEPHRA_SERVER_ONLY();
    TestDataDir dir;
    dir.initialise();
    const int company = PostNumberedRecord(QStringLiteral("company"), {{QStringLiteral("name"), QStringLiteral("Quay Co")}});
    // The server ends this session at the first link of a special occasion, after the contact
    // and its record number were written in the same transaction: once only.
    for (const QString& sql : TestServer::endSessionOnceSql(QStringLiteral("confest")))
        SqlQuery(sql).exec();
    const int before = lossCount(QStringLiteral("SELECT lastno FROM nextnum WHERE tablename = 'contact'"));
    const QVariantMap row{{QStringLiteral("corecno"), company}, {QStringLiteral("name"), QStringLiteral("Bo Lind")}};
    const QStringList occasions{zephra::test::JoinedRows(QStringLiteral("SELECT name FROM festival ORDER BY record LIMIT 1"))};

    StderrCapture stderrText;
    const auto cut = lossFailureOf([&] { ContactStore::save(row, occasions); });
    EXPECT_EQ(cut.first, DbError::Reason::ConnectionLost);
    EXPECT_EQ(cut.second, ConnectionLoss::nothingSavedText());
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM contact")), 0) << "nothing half-saved";
    EXPECT_EQ(lossCount(QStringLiteral("SELECT lastno FROM nextnum WHERE tablename = 'contact'")), before);

    // A caller that goes on inside the transaction the loss ended saves nothing either.
    const QString coname = SqlQuery(QStringLiteral("SELECT coname FROM prefer")).scalar().toString();
    const auto inside = lossFailureOf([&] {
        Transaction tx;
        try {
            Transaction part;
            SqlQuery(QStringLiteral("UPDATE prefer SET coname = 'Half'")).exec();
            SqlQuery(QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())")).exec();
        } catch (const DbError&) {
            // ignored, as careless code might
        }
        SqlQuery(QStringLiteral("UPDATE prefer SET coname = 'Rest'")).exec();
        tx.commit();
    });
    EXPECT_EQ(inside.first, DbError::Reason::ConnectionLost);
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT coname FROM prefer")).scalar().toString(), coname);

    const int saved = ContactStore::save(row, occasions);
    EXPECT_GT(saved, 0);
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM contact")), 1);
    EXPECT_EQ(lossCount(QStringLiteral("SELECT count(*) FROM confest")), 1);
    EXPECT_EQ(stderrText.text(), "");
}

TEST(ConnectionLoss, StatementsAreToldApartByWhetherTheyMayRunAgain)
{
    const struct {
        const char* sql;
        bool repeatable;
    } cases[] = {
        {"SELECT count(*) FROM company", true},
        {"  select name from contact", true},
        {"BEGIN", true},
        {"SET DateStyle = 'ISO, YMD'", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"WITH x AS (DELETE FROM company RETURNING record) SELECT count(*) FROM x", false},
        {"INSERT INTO company (name) VALUES ('x')", false},
        {"UPDATE prefer SET coname = 'x'", false},
        {"DELETE FROM contact", false},
        {"COMMIT", false},
        {"CREATE TEMP TABLE x (a INTEGER)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionLoss::isRepeatable(QString::fromLatin1(c.sql)), c.repeatable) << c.sql;
}
