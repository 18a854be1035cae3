// Statements against a register another workstation is writing: a second connection holds
// the write lock (BEGIN IMMEDIATE) as the other workstation would.
#include "core/datastore/BusyWait.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/datastore/Transaction.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// The other workstation: its own connection to the same file, holding the write lock.
class OtherWorkstation {
public:
    explicit OtherWorkstation(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-workstation");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("BEGIN IMMEDIATE"));
        static int next = 900;
        EXPECT_TRUE(q.exec(QString("INSERT INTO area (record, name) VALUES (%1, 'OTHER')").arg(next++)));
    }
    ~OtherWorkstation()
    {
        release();
        QSqlDatabase::database("other-workstation", false).close();
        QSqlDatabase::removeDatabase("other-workstation");
    }
    void release()
    {
        if (!m_held)
            return;
        QSqlQuery q(QSqlDatabase::database("other-workstation", false));
        EXPECT_TRUE(q.exec("COMMIT"));
        m_held = false;
    }

private:
    bool m_held = true;
};

struct ScriptedWait : BusyWaitHandler {
    std::function<bool(int)> onWait;
    int calls = 0;
    int finishedCalls = 0;
    bool waiting(int elapsedMs) override
    {
        ++calls;
        return onWait ? onWait(elapsedMs) : true;
    }
    void finished() override { ++finishedCalls; }
};

struct HandlerScope {
    explicit HandlerScope(BusyWaitHandler* h, int limitMs)
    {
        BusyWait::setHandler(h);
        BusyWait::setLimitMs(limitMs);
    }
    ~HandlerScope()
    {
        BusyWait::setHandler(nullptr);
        BusyWait::setLimitMs(30000);
    }
};

} // namespace

TEST(BusyRegister, WriteWaitsWithTheHandlerAndRunsOnceTheOtherCommits)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    dir.initialise();
    OtherWorkstation other(dir.store().databasePath());
    ScriptedWait wait;
    wait.onWait = [&](int) {
        if (wait.calls == 3)
            other.release();
        return true;
    };
    HandlerScope scope(&wait, 20000);
    Transaction tx;
    SqlQuery("INSERT INTO area (record, name) VALUES (9901, 'MINE')").exec();
    tx.commit();
    EXPECT_GE(wait.calls, 3);
    EXPECT_EQ(wait.finishedCalls, 1);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM area WHERE name IN ('OTHER', 'MINE')").scalar().toInt(), 2);
}

TEST(BusyRegister, CancelOrTimeLimitGivesAPlainMessageNotTheEngineText)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    struct Case {
        const char* name;
        bool withHandler;
        int limitMs;
    };
    for (const Case& c : {Case{"cancelled", true, 20000}, Case{"time limit", false, 600}}) {
        TestDataDir dir;
        dir.initialise();
        OtherWorkstation other(dir.store().databasePath());
        ScriptedWait wait;
        wait.onWait = [&](int) { return wait.calls < 2; }; // Cancel at the second look
        HandlerScope scope(c.withHandler ? &wait : nullptr, c.limitMs);
        QElapsedTimer timer;
        timer.start();
        try {
            SqlQuery("UPDATE prefer SET coname = 'X'").exec();
            ADD_FAILURE() << c.name << ": the write went through a held lock";
        } catch (const DbError& e) {
            EXPECT_EQ(e.reason(), DbError::Reason::Busy) << c.name;
            EXPECT_EQ(e.userText(), "The data files are in use by another workstation") << c.name;
            EXPECT_FALSE(e.userText().contains("locked")) << c.name;
        }
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
        if (c.withHandler) {
            EXPECT_EQ(wait.calls, 2);
            EXPECT_EQ(wait.finishedCalls, 1);
        } else {
            EXPECT_GE(timer.elapsed(), 550);
        }
        // Reading is not blocked by the other workstation's write lock.
        EXPECT_EQ(SqlQuery("SELECT count(*) FROM area WHERE name = 'OTHER'").scalar().toInt(), 0);
    }
}

TEST(BusyRegister, OpeningEveryTableReadsOnlyWhenNothingNeedsChanging)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    dir.initialise();
    // The alphabetically first company has no contacts; every contact already has its number.
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'AAA Empty'), (2, 'BBB Full')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation, saluterecno) VALUES (1, 2, 'Ann', 'Dr.', 8)").exec();
    OpenTables(dir.store(), "all");
    OtherWorkstation other(dir.store().databasePath());
    HandlerScope scope(nullptr, 500);
    EXPECT_NO_THROW(OpenTables(dir.store(), "all"));

    // A contact that does need its number makes the opening write, and so wait.
    other.release();
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation) VALUES (2, 2, 'Bob', 'Mr.')").exec();
    OtherWorkstation again(dir.store().databasePath());
    try {
        OpenTables(dir.store(), "contact");
        ADD_FAILURE() << "the back-fill ran without the write lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.reason(), DbError::Reason::Busy);
    }
    again.release();
    OpenTables(dir.store(), "contact");
    EXPECT_EQ(SqlQuery("SELECT saluterecno FROM contact WHERE record = 2").scalar().toInt(),
              SqlQuery("SELECT record FROM salute WHERE name = 'Mr.'").scalar().toInt());
    EXPECT_EQ(SqlQuery("SELECT saluterecno FROM contact WHERE record = 1").scalar().toInt(), 8);
}
