// zephra-cli copy-to-postgres, run as a process: a data directory's SQLite register copied
// into a database on the throw-away test cluster, and the directory moved onto it.
#include "CliRun.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/BuildStamp.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::CliResult;
using zephra::test::runCli;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened; the
// main test compares these hashes to tell whether the SQLite register file was written to.
QByteArray pgCopyFileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Each test gets a freshly initialised data directory holding 30 companies and 30 contacts, plus
// its own empty database on the test server, which TearDown drops again.
class CliCopyToPostgresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEPHRA_REQUIRE_TEST_SERVER();
        dir.initialise();
        ASSERT_TRUE(BuildStamp::write(dir.path()));
        // Records run from 1 to 30, which gives the per-table count of 30 that the output must
        // show. The birth day is i % 28 + 1, so it stays a valid January day: record 3 gets 4
        // January 1980, as checked after the copy.
        for (int i = 1; i <= 30; ++i) {
            SqlQuery("INSERT INTO company (record, name) VALUES (:r, :n)").bind(":r", i).bind(":n", QString("Firm %1").arg(i)).exec();
            // The same :r value fills both record and corecno, so contact i points at company i.
            SqlQuery("INSERT INTO contact (record, corecno, name, bdate, procexp) VALUES (:r, :r, :n, :d, :t)")
                .bind(":r", i).bind(":n", QString("Person %1").arg(i)).bind(":d", QDate(1980, 1, i % 28 + 1)).bind(":t", true).exec();
        }
        target = TestServer::createDatabase();
        // The server as the command line names it: socket directory or host, port, user.
        serverArgs = {"--host", target.host(), "--port", QString::number(target.port()), "--database",
                      target.databaseName(), "--db-user", target.user()};
    }
    void TearDown() override
    {
        // Skips the drop when target never got a database name, as when SetUp ended before
        // createDatabase.
        if (!target.databaseName().isEmpty())
            TestServer::dropDatabase(target.databaseName());
    }
    // Runs copy-to-postgres on the fixture directory with the fixture's server arguments, followed
    // by any extra flags, with the directory itself as the working directory.
    CliResult copy(const QStringList& extra = {})
    {
        return runCli(QStringList{"copy-to-postgres", "-d", dir.path()} + serverArgs + extra, dir.path());
    }

    TestDataDir dir;
    DatabaseSettings target;
    QStringList serverArgs;
};

} // namespace

TEST_F(CliCopyToPostgresTest, UsageErrorsExitWithTwo)
{
    // Each case must end with exit code 2, a message on stderr and nothing on stdout. The cases
    // are: no arguments, no database, no server, port 99999 (above 65535), a port that is not a
    // number, a stray positional word, and a --password option.
    const std::vector<QStringList> cases{
        {"copy-to-postgres"},
        {"copy-to-postgres", "--host", "db.lan"},                                        // no database
        {"copy-to-postgres", "--database", "zephra"},                                    // no server
        {"copy-to-postgres", "--host", "db.lan", "--database", "z", "--port", "99999"},
        {"copy-to-postgres", "--host", "db.lan", "--database", "z", "--port", "five"},
        {"copy-to-postgres", "--host", "db.lan", "--database", "z", "extra"},
        {"copy-to-postgres", "--host", "db.lan", "--database", "z", "--password", "secret"},
    };
    for (const QStringList& args : cases) {
        const CliResult r = runCli(args, dir.path());
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Help is the only successful outcome in this test: it exits 0, prints the usage on stdout
    // naming --write-settings, and the top-level help lists the command.
    const CliResult help = runCli({"copy-to-postgres", "--help"}, dir.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: zephra-cli copy-to-postgres")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--write-settings"));
    EXPECT_TRUE(runCli({"--help"}, dir.path()).out.contains("copy-to-postgres"));
}

TEST_F(CliCopyToPostgresTest, CopiesAndMovesTheDirectoryOntoTheServer)
{
    const QString file = dir.file(DataStore::fileName());
    // --write-settings makes the run rewrite database.ini; the --options text must come back from
    // that file unchanged.
    const CliResult r = copy({"--write-settings", "--options", "sslmode=disable application_name=zephra-copy"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Piped: the per-table counts on stdout, no progress line anywhere.
    EXPECT_TRUE(r.out.contains("company\t30\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("contact\t30\n")) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains('\r'));
    EXPECT_FALSE(r.out.contains('\r'));
    EXPECT_TRUE(r.err.contains("rows of")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("database.ini now names")) << r.err.toStdString();

    // The directory now works on the server; its SQLite file stays, no longer used.
    ASSERT_TRUE(QFileInfo::exists(dir.file("database.ini")));
    // Reading database.ini back shows that the directory now names the server, with the same
    // database and user as target.
    const DatabaseSettings written = DatabaseSettings::load(dir.path());
    EXPECT_TRUE(written.isServer());
    EXPECT_EQ(written.databaseName(), target.databaseName());
    EXPECT_EQ(written.user(), target.user());
    EXPECT_EQ(written.options(), "sslmode=disable application_name=zephra-copy");
    ASSERT_TRUE(QFileInfo::exists(file));
    // The update goes through the store the fixture still has open on the SQLite file, so after
    // closing it the hash differs, as checked below with before != changed.
    const QByteArray before = pgCopyFileHash(file);
    SqlQuery("UPDATE company SET name = 'Only in the old file' WHERE record = 1").exec();
    dir.store().close();
    const QByteArray changed = pgCopyFileHash(file);

    // From here on the file's hash must stay at changed: neither check nor the server open below
    // alter the SQLite file, and the server still has "Firm 1" for record 1.
    const CliResult check = runCli({"check", "-d", dir.path()}, dir.path());
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    {
        // Scoped so that this store closes before the file is hashed again.
        DataStore server(dir.path(), "clicopy-server");
        server.open();
        EXPECT_TRUE(server.isServer());
        EXPECT_EQ(SqlQuery(server.db(), "SELECT count(*) FROM contact").scalar().toInt(), 30);
        EXPECT_EQ(SqlQuery(server.db(), "SELECT name FROM company WHERE record = 1").scalar().toString(), "Firm 1");
        EXPECT_EQ(SqlQuery(server.db(), "SELECT bdate FROM contact WHERE record = 3").scalar().toDate(), QDate(1980, 1, 4));
    }
    EXPECT_EQ(pgCopyFileHash(file), changed);
    EXPECT_NE(before, changed);

    // A second workstation's own directory naming the same server: its first check finds the
    // register's tables there and says so.
    QTemporaryDir second;
    // Only database.ini is copied, into an otherwise empty directory; the check there must report
    // the tables as existing and upgraded, not created.
    ASSERT_TRUE(QFile::copy(dir.file("database.ini"), QDir(second.path()).filePath("database.ini")));
    const CliResult secondCheck = runCli({"check", "-d", second.path()}, second.path());
    EXPECT_EQ(secondCheck.code, 0) << secondCheck.err.toStdString();
    EXPECT_TRUE(secondCheck.out.contains("The existing tables were checked and upgraded for this build."))
        << secondCheck.out.toStdString();
    EXPECT_FALSE(secondCheck.out.contains("Tables created")) << secondCheck.out.toStdString();

    // A second run finds the directory on the server already.
    const CliResult again = copy();
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("keeps its register on the PostgreSQL server already")) << again.err.toStdString();
}

TEST_F(CliCopyToPostgresTest, RefusesADatabaseThatHoldsARegisterAndAnUnreachableOne)
{
    // A plain copy succeeds. Repeating it into the same database, even with --write-settings,
    // exits 1 with nothing on stdout and leaves no database.ini behind.
    ASSERT_EQ(copy().code, 0);
    const CliResult twice = copy({"--write-settings"});
    EXPECT_EQ(twice.code, 1);
    EXPECT_TRUE(twice.err.contains("already holds companies or contacts")) << twice.err.toStdString();
    EXPECT_TRUE(twice.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file("database.ini")));

    // A database name that does not exist on the reachable server gives exit 1; the connect error
    // names that database, and no "still in use" text appears.
    const CliResult missing = runCli({"copy-to-postgres", "-d", dir.path(), "--host", target.host(), "--port",
                                         QString::number(target.port()), "--database", "zt_no_such_database",
                                         "--db-user", target.user()},
                                        dir.path());
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("Unable to connect to the database \"zt_no_such_database\"")) << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains("still in use")) << missing.err.toStdString();
}
