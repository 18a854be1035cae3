// Statements against a register another workstation is writing: a second connection holds
// the write lock (BEGIN IMMEDIATE) as the other workstation would, or another process does.
#include "core/contacts/ContactStore.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/imports/ImportJob.h"
#include "core/imports/ImportVcardReader.h"
#include "core/selection/AdvancedSearch.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/datastore/Transaction.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
    // A second named SQLite connection to the same file runs BEGIN IMMEDIATE, which takes the
    // write lock, and leaves an insert uncommitted until release. The static counter gives each
    // instance a fresh area record from 900 up, so repeated holders do not collide on the key.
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
    // Commits if still held, then closes and removes the named connection so the next instance can
    // add it again.
    ~OtherWorkstation()
    {
        release();
        QSqlDatabase::database("other-workstation", false).close();
        QSqlDatabase::removeDatabase("other-workstation");
    }
    void release()
    {
        // Guard so that release and then the destructor commit only once.
        if (!m_held)
            return;
        QSqlQuery q(QSqlDatabase::database("other-workstation", false));
        EXPECT_TRUE(q.exec("COMMIT"));
        m_held = false;
    }

private:
    bool m_held = true;
};

// waiting counts each look and returns onWait's answer, where false cancels the wait and true is
// the default. finished counts how often the wait was closed.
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

// Installs a handler and time limit for one scope, then sets them to no handler and 30000 ms on
// exit so later tests start from that.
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

// The insert inside the transaction meets the held lock. The handler releases it on the third
// look, so the write completes after at least three looks, with one finished call and both rows
// present.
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
    // Cancelling through the handler with a 20-second limit, and a 600 ms limit with no handler,
    // must both end in the same Busy error.
    for (const Case& c : {Case{"cancelled", true, 20000}, Case{"time limit", false, 600}}) {
        TestDataDir dir;
        dir.initialise();
        OtherWorkstation other(dir.store().databasePath());
        ScriptedWait wait;
        // Returns true on the first look and false on the second.
        wait.onWait = [&](int) { return wait.calls < 2; }; // Cancel at the second look
        HandlerScope scope(c.withHandler ? &wait : nullptr, c.limitMs);
        QElapsedTimer timer;
        timer.start();
        try {
            // Reaching the next line would mean the write ignored the lock.
            SqlQuery("UPDATE prefer SET coname = 'X'").exec();
            ADD_FAILURE() << c.name << ": the write went through a held lock";
        } catch (const DbError& e) {
            EXPECT_EQ(e.reason(), DbError::Reason::Busy) << c.name;
            EXPECT_EQ(e.userText(), "The data files are in use by another workstation") << c.name;
            EXPECT_FALSE(e.userText().contains("locked")) << c.name;
        }
        // Under 10 seconds shows the cancel ended the wait well before the 20-second limit.
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
        if (c.withHandler) {
            EXPECT_EQ(wait.calls, 2);
            EXPECT_EQ(wait.finishedCalls, 1);
        } else {
            // Without a handler, nearly all of the 600 ms limit is waited out first.
            EXPECT_GE(timer.elapsed(), 550);
        }
        // Reading is not blocked by the other workstation's write lock.
        EXPECT_EQ(SqlQuery("SELECT count(*) FROM area WHERE name = 'OTHER'").scalar().toInt(), 0);
    }
}

// Opening tables with everything up to date must only read, so it succeeds under another
// connection's lock. A contact missing its salutation number makes opening write, and so fail Busy
// under a 500 ms limit with no handler.
TEST(BusyRegister, OpeningEveryTableReadsOnlyWhenNothingNeedsChanging)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    dir.initialise();
    // The alphabetically first company has no contacts; every contact already has its number.
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'AAA Empty'), (2, 'BBB Full')").exec();
    // Contact 1 already has saluterecno 8, which opening must keep rather than derive again from
    // "Dr.".
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation, saluterecno) VALUES (1, 2, 'Ann', 'Dr.', 8)").exec();
    // The first opening, without a lock, does any one-off writes, so the next one has nothing to
    // change.
    OpenTables(dir.store(), "all");
    OtherWorkstation other(dir.store().databasePath());
    HandlerScope scope(nullptr, 500);
    EXPECT_NO_THROW(OpenTables(dir.store(), "all"));

    // A contact that does need its number makes the opening write, and so wait.
    other.release();
    // Bob has a salutation but no saluterecno, so opening has something to write.
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation) VALUES (2, 2, 'Bob', 'Mr.')").exec();
    OtherWorkstation again(dir.store().databasePath());
    try {
        OpenTables(dir.store(), "contact");
        ADD_FAILURE() << "the back-fill ran without the write lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.reason(), DbError::Reason::Busy);
    }
    again.release();
    // Once the lock is released, opening fills saluterecno from the salute row named "Mr.".
    OpenTables(dir.store(), "contact");
    EXPECT_EQ(SqlQuery("SELECT saluterecno FROM contact WHERE record = 2").scalar().toInt(),
              SqlQuery("SELECT record FROM salute WHERE name = 'Mr.'").scalar().toInt());
    EXPECT_EQ(SqlQuery("SELECT saluterecno FROM contact WHERE record = 1").scalar().toInt(), 8);
}

namespace {
// The other workstation as a process of its own holding the register's write lock for `ms`, as
// an import, a search or a duplicate check does while it writes.
class BusyHolder {
public:
    // Starts the tool with the data directory, --hold and the milliseconds. It waits up to 60
    // seconds for the tool to print "held", so the lock is taken before the test goes on.
    BusyHolder(const QString& dataDir, int ms)
    {
        m_process.start(QStringLiteral(ZEPHRA_TOOLS_DIR "/zephra_alloc_tool"),
                        {dataDir, QStringLiteral("--hold"), QString::number(ms)});
        EXPECT_TRUE(m_process.waitForReadyRead(60000));
        EXPECT_EQ(m_process.readLine().trimmed(), "held");
    }
    ~BusyHolder() { end(); }
    // Copying is deleted because the holder owns its running process.
    BusyHolder(const BusyHolder&) = delete;
    BusyHolder& operator=(const BusyHolder&) = delete;
    // Kills the holder and waits for it, so the lock is not left to the hold time; the destructor
    // also calls this.
    void end()
    {
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
};
} // namespace

TEST(BusyRegister, ASaveWhileAnotherProcessHoldsTheWriteLockWaitsVisiblyAndCanBeCancelled)
{
    // On the file and on a server alike.
    struct Case {
        const char* name;
        int holdMs;
        bool cancelAtSecondLook;
    };
    // A 60-second hold cancelled on the second look, and a 1.5-second hold waited out under a
    // 30-second limit.
    for (const Case& c : {Case{"cancelled", 60000, true}, Case{"waited for", 1500, false}}) {
        TestDataDir dir;
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
        BusyHolder other(dir.path(), c.holdMs);
        ScriptedWait wait;
        // Keeps waiting, except in the cancel case from the second look on.
        wait.onWait = [&](int) { return !(c.cancelAtSecondLook && wait.calls >= 2); };
        HandlerScope scope(&wait, 30000);
        const QVariantMap row{{"corecno", 1}, {"name", "Saved While Busy"}};
        if (c.cancelAtSecondLook) {
            try {
                ContactStore::save(row, {});
                ADD_FAILURE() << c.name << ": the save went through a held lock";
            } catch (const DbError& e) {
                EXPECT_EQ(e.reason(), DbError::Reason::Busy) << c.name;
                EXPECT_EQ(e.userText(), DbError::busyMessage()) << c.name;
            }
            // Exactly two looks: the cancel ends the wait at once.
            EXPECT_EQ(wait.calls, 2) << c.name;
            other.end();
        } else {
            EXPECT_GT(ContactStore::save(row, {}), 0) << c.name;
            EXPECT_GE(wait.calls, 1) << c.name << ": the wait was not shown";
        }
        // finished is called once, whether the wait was cancelled or outlasted.
        EXPECT_EQ(wait.finishedCalls, 1) << c.name;
        EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact WHERE name = 'Saved While Busy'").scalar().toInt(),
                  c.cancelAtSecondLook ? 0 : 1)
            << c.name;
    }
}

// Each job runs while another process holds the lock for 1.5 seconds. It must show the wait at
// least once and still produce its full result.
TEST(BusyRegister, JobsThatReplaceSharedRowsWaitForAnotherWorkstationsWriteLock)
{
    // What two of them at once would otherwise both change: the duplicate check's results, the
    // selection, the companies an import decides are new.
    struct Case {
        const char* name;
        std::function<void(TestDataDir&)> run;
        const char* check;
        int expected;
    };
    // Both seeded contacts share hphone "0123". The duplicate check is expected to leave two
    // spamchek rows, the default search with extract to mark both contacts selected, and the
    // import to add one contact.
    const Case cases[] = {
        {"duplicate check", [](TestDataDir& dir) { DuplicateCheck(dir.path(), {"info"}, {}).run(); },
         "SELECT count(*) FROM spamchek", 2},
        {"search",
         [](TestDataDir& dir) {
             SearchCriteria c = SearchCriteria::defaults();
             c.extract = true;
             AdvancedSearch(dir.store().db()).run(c);
         },
         "SELECT count(*) FROM contact WHERE selected = TRUE", 2},
        {"import",
         [](TestDataDir& dir) {
             QFile cards(dir.file("busy.vcf"));
             ASSERT_TRUE(cards.open(QIODevice::WriteOnly));
             // One card for Ann Lee whose ORG names the existing company Acme.
             cards.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nORG:Acme\r\nEND:VCARD\r\n");
             cards.close();
             ImportVcardReader reader(cards.fileName());
             // "BUSY" is the value the check then counts in impsrce.
             const ImportJob::Summary s = ImportJob(dir.store(), reader, {"BUSY", false}).run();
             EXPECT_TRUE(s.ok) << s.fault.toStdString();
         },
         "SELECT count(*) FROM contact WHERE impsrce = 'BUSY'", 1},
    };
    for (const Case& c : cases) {
        TestDataDir dir;
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
        SqlQuery("INSERT INTO contact (record, corecno, name, hphone) VALUES (1, 1, 'Bo', '0123'), (2, 1, 'Cy', '0123')")
            .exec();
        // 1.5 seconds is far under the 30-second limit, so each job has to wait and then finish.
        BusyHolder other(dir.path(), 1500);
        ScriptedWait wait;
        HandlerScope scope(&wait, 30000);
        c.run(dir);
        EXPECT_GE(wait.calls, 1) << c.name << ": it wrote without waiting for the lock";
        EXPECT_EQ(SqlQuery(QLatin1String(c.check)).scalar().toInt(), c.expected) << c.name;
    }
}
