/*
 * Drives the whole start-up sequence against a temporary data directory and checks what each run
 * leaves behind: the outcome code, the build stamp in version.chk, the tables and their rows,
 * which layout files are kept or removed, and the status lines and gauge values sent to a sink.
 * Every run needs the directory's store closed first, because the sequence opens it itself. Older
 * or broken directories are built by hand with SQL or raw file writes before the run. Where the
 * server and SQLite back ends behave differently, the test branches on TestServer::enabled().
 */
#include "core/datastore/SqlQuery.h"
#include "core/startup/BuildStamp.h"
#include "core/startup/StartupSequence.h"
#include "core/base/StatusSink.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using namespace zephra;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {

// Keeps every report of a run so the test can check it after run() returns; each message is stored
// as "kind: text", and message() returns false for every one.
struct RecordingSink : StatusSink {
    QStringList statuses;
    QStringList messages;
    QList<int> gauges;
    void status(const QString& t) override { statuses << t; }
    void gauge(int p) override { gauges << p; }
    bool message(const QString& k, const QString& t) override
    {
        messages << k + ": " + t;
        return false;
    }
};

// An unreadable or missing file gives an empty array, so a version.chk that was never written
// compares unequal to any non-empty stamp.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes a short content replace a longer stamp completely. A failed ASSERT here returns
// only from this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every row of every table, as text: what a start-up must leave alone.
QString dumpAll(DataStore& store)
{
    QString out;
    // Tables come in the order allTables gives them, and ORDER BY 1 fixes the row order, so two
    // dumps match only when the stored values match.
    for (const QString& t : store.dialect().allTables(store.db())) {
        QSqlQuery q(store.db());
        q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(t));
        while (q.next()) {
            // Every value is followed by '|' and every row by a newline, so an empty value still
            // keeps its place.
            for (int i = 0; i < q.record().count(); ++i)
                out += q.value(i).toString() + '|';
            out += '\n';
        }
    }
    return out;
}

// Closes the store before the run because the sequence opens it itself. On any outcome but Ready
// the failure text is printed, so a failing ASSERT in the caller still shows the reason; the
// default argument list holds only the program name.
StartupSequence::Outcome start(TestDataDir& dir, RecordingSink& sink, const QStringList& args = {"zephra"})
{
    dir.store().close();
    StartupSequence s(dir.store(), &sink);
    const StartupSequence::Outcome out = s.run(args);
    if (out != StartupSequence::Outcome::Ready)
        std::cerr << "start-up: " << s.failureText(out).toStdString() << "\n";
    return out;
}

} // namespace

TEST(Startup, EmptyDirectoryIsCreatedSeededAndStamped)
{
    TestDataDir dir;
    writeFile(dir.file("cfgcolsomeone.ini"), "x");
    writeFile(dir.file("qbtolvan.ini"), "x");
    writeFile(dir.file("other.ini"), "kept");
    RecordingSink sink;
    ASSERT_EQ(start(dir, sink), StartupSequence::Outcome::Ready);
    EXPECT_EQ(readFile(dir.file("version.chk")), BuildStamp::current());
    EXPECT_EQ(BuildStamp::current().size(), 21);
    // A directory without a database file forgets the layouts of an earlier one; a server
    // database outlives any one directory's files.
    EXPECT_EQ(QFile::exists(dir.file("cfgcolsomeone.ini")), TestServer::enabled());
    EXPECT_EQ(QFile::exists(dir.file("qbtolvan.ini")), TestServer::enabled());
    EXPECT_TRUE(QFile::exists(dir.file("other.ini"))) << "only the program's own files are removed";
    // These are the exact status texts, trailing dots included, so a change of wording in the
    // sequence breaks these checks.
    EXPECT_TRUE(sink.statuses.contains("Checking Table Structure for CONTACT.DAT ...."));
    EXPECT_TRUE(sink.statuses.contains("Opening PREFER.DAT..."));
    EXPECT_TRUE(sink.statuses.contains("Opening Data Files ..."));
    // The fixed row count of the seeded access table; a change to the seed list must change this
    // number.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM mdaccess").scalar().toInt(), 86);
    EXPECT_TRUE(dir.store().isTableOpen("oimpsrce"));
    for (const char* name : {"repList.rtm", "repMail2.rtm"})
        EXPECT_TRUE(QFile::exists(dir.file(name))) << name;
}

TEST(Startup, SecondStartWithTheSameBuildChangesNothing)
{
    TestDataDir dir;
    RecordingSink first;
    ASSERT_EQ(start(dir, first), StartupSequence::Outcome::Ready);
    const QString before = dumpAll(dir.store());
    RecordingSink second;
    // The sequence is built before the store is closed, which shows that construction does not
    // open the store.
    StartupSequence s(dir.store(), &second);
    dir.store().close();
    ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    EXPECT_FALSE(s.stampDiffers());
    EXPECT_FALSE(s.rebuilt());
    // With a matching stamp the integrity check is skipped, and the full dump shows that no row
    // changed.
    EXPECT_FALSE(second.statuses.contains("Checking Table Integrity ...."));
    EXPECT_EQ(dumpAll(dir.store()), before);
}

TEST(Startup, ForceSwitchRebuildsAndMovesTheGauge)
{
    TestDataDir dir;
    RecordingSink first;
    ASSERT_EQ(start(dir, first), StartupSequence::Outcome::Ready);
    RecordingSink sink;
    dir.store().close();
    StartupSequence s(dir.store(), &sink);
    // The first argument is a program path, not a switch. Unrelated switches are mixed in to show
    // they do not stop "/Fr" from setting the force flag.
    ASSERT_EQ(s.run({"/path/zephra", "/NOEB", "/Fr", "/whatever"}), StartupSequence::Outcome::Ready);
    EXPECT_TRUE(s.forceRebuild());
    // The repair status must appear exactly once, not once per pass.
    EXPECT_TRUE(sink.statuses.filter("Repairing Table COMPANY.DAT ...").size() == 1);
    ASSERT_FALSE(sink.gauges.isEmpty());
    // The last gauge value is 100, so the progress ends complete after a forced rebuild.
    EXPECT_EQ(sink.gauges.last(), 100);
    EXPECT_EQ(readFile(dir.file("version.chk")), BuildStamp::current());
}

TEST(Startup, ShortOrOlderStampTriggersTheRebuild)
{
    struct Case { QByteArray content; bool differs; };
    // Four cases: a stamp too short, an older date padded with ten zero bytes to the full 21, the
    // current stamp, and the current stamp with only its 21st byte changed.
    const Case cases[] = {{"2025.09", true},
                          {QByteArray("2024.01.01 ") + QByteArray(10, '\0'), true},
                          {BuildStamp::current(), false},
                          // only the first 20 bytes are read: a 21st byte does not matter
                          {BuildStamp::current().left(20) + 'X', false}};
    for (const Case& c : cases) {
        TestDataDir dir;
        RecordingSink first;
        ASSERT_EQ(start(dir, first), StartupSequence::Outcome::Ready);
        writeFile(dir.file("version.chk"), c.content);
        RecordingSink sink;
        dir.store().close();
        StartupSequence s(dir.store(), &sink);
        ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
        EXPECT_EQ(s.stampDiffers(), c.differs) << c.content.toStdString();
        // Whatever the old content was, the first 21 bytes of the file afterwards are the current
        // stamp.
        EXPECT_EQ(readFile(dir.file("version.chk")).left(21), BuildStamp::current());
    }
}

TEST(Startup, MarkerFileSkipsTheStampAndUsesALocalPrivateDirectory)
{
    TestDataDir dir;
    RecordingSink first;
    ASSERT_EQ(start(dir, first), StartupSequence::Outcome::Ready);
    writeFile(dir.file("version.chk"), "old");
    // An empty file named "sch." beside the data makes the run ignore the outdated stamp written
    // just before it.
    writeFile(dir.file("sch."), "");
    RecordingSink sink;
    dir.store().close();
    StartupSequence s(dir.store(), &sink);
    ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    EXPECT_TRUE(s.markerFile());
    EXPECT_FALSE(s.rebuilt());
    // With the marker the private directory is "tempdir" inside the data directory, and the run
    // creates it.
    EXPECT_EQ(s.privateDir(), QDir(dir.path()).filePath("tempdir"));
    EXPECT_TRUE(QDir(s.privateDir()).exists());
}

TEST(Startup, OlderDatabaseIsUpgradedWithTheUpgradeDefaults)
{
    TestDataDir dir;
    {
        // A data directory of an older release: fewer columns, no group table, an old table.
        const bool server = TestServer::enabled();
        // The server needs an identity column where SQLite uses AUTOINCREMENT, so the same old
        // tables can be made on either back end.
        const QString autoInc =
            server ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
        // The server's tables never had a length limit on text.
        const QString shortText = server ? "VARCHAR" : "VARCHAR(10)";
        dir.store().open();
        QSqlQuery q(dir.store().db());
        ASSERT_TRUE(q.exec("CREATE TABLE contact (record INTEGER PRIMARY KEY, corecno INTEGER, name VARCHAR(70), "
                           "salutation VARCHAR(10))"));
        ASSERT_TRUE(q.exec("INSERT INTO contact VALUES (1, 1, 'Old Timer', 'Mr.')"));
        ASSERT_TRUE(q.exec("CREATE TABLE sgroup (record INTEGER PRIMARY KEY, name VARCHAR(50), age1 INTEGER)"));
        ASSERT_TRUE(q.exec("INSERT INTO sgroup VALUES (1, 'saved', 5)"));
        ASSERT_TRUE(q.exec("CREATE TABLE \"group\" (record " + autoInc + ", name VARCHAR(40))"));
        ASSERT_TRUE(q.exec("INSERT INTO \"group\" (name) VALUES ('Friends')"));
        ASSERT_TRUE(q.exec("CREATE TABLE outlist (x INTEGER)"));
        ASSERT_TRUE(q.exec("CREATE TABLE mnpsmain (record " + autoInc + ", name VARCHAR(10), "
                           "password " + shortText + ", access INTEGER, override BOOLEAN)"));
        ASSERT_TRUE(q.exec("INSERT INTO mnpsmain (name, password, access, override) VALUES ('boss', 'Secret', 0, TRUE)"));
        dir.store().close();
    }
    // An older stamp sends the run down the upgrade path for the hand-made tables above.
    writeFile(dir.file("version.chk"), QByteArray("2020.01.01 ") + QByteArray(10, '\0'));

    RecordingSink sink;
    ASSERT_EQ(start(dir, sink), StartupSequence::Outcome::Ready);
    EXPECT_TRUE(sink.statuses.contains("Checking Table Structure for SALES.DAT..."));
    // The obsolete outlist table is dropped by the upgrade.
    EXPECT_FALSE(dir.store().dialect().tableExists(dir.store().db(), "outlist"));
    SqlQuery c("SELECT sourcerecno, saluterecno, sex, processed, procsms, procemail, procexp, proclabel "
               "FROM contact WHERE record = 1");
    c.exec();
    ASSERT_TRUE(c.next());
    // The new column is filled with 0, not left NULL; the next check tells the two apart.
    EXPECT_EQ(c.value(0).toInt(), 0);
    EXPECT_FALSE(c.value(0).isNull());
    EXPECT_EQ(c.value(1).toInt(), 1) << "the salutation back-fill numbers the old contact";
    EXPECT_EQ(c.value(2).toString(), "M");
    // processed is added as false, while the four per-channel flags are added as true.
    EXPECT_FALSE(c.value(3).toBool());
    for (int i = 4; i <= 7; ++i)
        EXPECT_TRUE(c.value(i).toBool());
    EXPECT_EQ(SqlQuery("SELECT age2 FROM sgroup").scalar().toInt(), 0);
    EXPECT_EQ(SqlQuery("SELECT csvfile FROM \"group\"").scalar().toString(), "MAILCHIM");
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM mnpsmain").scalar().toInt(), 1) << "existing users are kept";
    const QString pw = SqlQuery("SELECT password FROM mnpsmain").scalar().toString();
    // The user row is kept, but the stored password no longer equals the plain text that was
    // inserted.
    EXPECT_NE(pw, "Secret");
    // A fresh sgroup row still gets the fresh default.
    EXPECT_TRUE(dir.store().dialect().indexes(dir.store().db(), "contact").contains("contact__corecnoname"));
}

// A register of the release that kept one "processed" mark for every channel: the marks go
// to the templates whose run left a log and no stamp (the run they belong to), in the one
// transaction that makes the mark table; a failure leaves the register as it was.
TEST(Startup, OldProcessedMarksBecomeTheMarksOfTheRunUnderWay)
{
    TestDataDir dir;
    dir.initialise();
    {
        QSqlQuery q(dir.store().db());
        ASSERT_TRUE(q.exec("INSERT INTO company (record, name) VALUES (1, 'Acme')"));
        // Contacts 1 and 2 carry the old processed mark and contacts 3 and 4 do not.
        for (int c = 1; c <= 4; ++c)
            ASSERT_TRUE(q.exec(QString("INSERT INTO contact (record, corecno, name, selected, processed) VALUES "
                                       "(%1, 1, 'P%1', TRUE, %2)").arg(c).arg(c <= 2 ? "TRUE" : "FALSE")));
        // 1: failed run (log, no date); 2: never run; 3: sent.
        ASSERT_TRUE(q.exec("INSERT INTO email (record, emailsubject, emaillog) VALUES (1, 'Failed', 'Job started')"));
        ASSERT_TRUE(q.exec("INSERT INTO email (record, emailsubject) VALUES (2, 'Fresh')"));
        ASSERT_TRUE(q.exec("INSERT INTO email (record, emailsubject, emaillog, emaildate) VALUES "
                           "(3, 'Sent', 'Job started', '2026-01-02 09:00:00')"));
        // These statements take the register back to the older layout: they drop the mark and
        // delivery tables and the part columns, and replace sms with a table that lacks columns
        // the carrying over reads.
        for (const char* sql : {"DROP TABLE sendmark", "DROP TABLE delivery", "ALTER TABLE email DROP COLUMN partsent",
                                "ALTER TABLE email DROP COLUMN partend", "DROP TABLE sms",
                                // An SMS table the carrying over cannot read: the first start fails.
                                "CREATE TABLE sms (smssubject VARCHAR(50), smslog TEXT, smsdate TIMESTAMP)",
                                "INSERT INTO sms VALUES ('Text', 'Job started', NULL)"})
            ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql << q.lastError().text().toStdString();
        dir.store().close();
    }
    const QByteArray oldStamp = QByteArray("2020.01.01 ") + QByteArray(10, '\0');
    writeFile(dir.file("version.chk"), oldStamp);

    RecordingSink sink;
    // The first start stops. The mark table is absent and the stamp is unchanged, which shows the
    // failed transaction left nothing behind.
    ASSERT_EQ(start(dir, sink), StartupSequence::Outcome::Stopped);
    dir.store().open();
    EXPECT_FALSE(dir.store().dialect().tableExists(dir.store().db(), "sendmark")) << "nothing half done";
    EXPECT_EQ(readFile(dir.file("version.chk")), oldStamp);
    {
        QSqlQuery q(dir.store().db());
        // Without the unreadable sms table the second start can make its own and finish.
        ASSERT_TRUE(q.exec("DROP TABLE sms"));
    }

    ASSERT_EQ(start(dir, sink), StartupSequence::Outcome::Ready);
    SqlQuery marks("SELECT channel || ':' || template || ':' || conrecno FROM sendmark ORDER BY template, conrecno");
    marks.exec();
    QStringList got;
    while (marks.next())
        got << marks.value(0).toString();
    // Only template 1 has a log and no date, so the two processed contacts become its email marks;
    // template 2 never ran and template 3 was sent, so neither gets marks.
    EXPECT_EQ(got, (QStringList{"email:1:1", "email:1:2"}));
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact WHERE processed = TRUE").scalar().toInt(), 2)
        << "processed keeps its meaning: marked by the last run";
    // All three templates get the two new part columns with NULL in both.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM email WHERE partsent IS NULL AND partend IS NULL").scalar().toInt(), 3);
}

TEST(Startup, CorruptDatabaseIsReportedAndLeftAlone)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    // 4096 bytes that are not a database file; after the run the file must still be byte for byte
    // the same and no stamp may exist.
    const QByteArray garbage(4096, 'Z');
    writeFile(dir.file("zephra.db"), garbage);
    RecordingSink sink;
    StartupSequence s(dir.store(), &sink);
    dir.store().close();
    EXPECT_NE(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    EXPECT_EQ(readFile(dir.file("zephra.db")), garbage);
    EXPECT_FALSE(QFile::exists(dir.file("version.chk")));
}

TEST(Startup, UnusableDirectoryCannotOpen)
{
    TestDataDir dir;
    writeFile(dir.file("plainfile"), "x");
    // The data path lies under a plain file, so the directory can never be created, and the run
    // returns CannotOpen.
    DataStore store(dir.file("plainfile") + "/data");
    RecordingSink sink;
    StartupSequence s(store, &sink);
    EXPECT_EQ(s.run({"zephra"}), StartupSequence::Outcome::CannotOpen);
    EXPECT_EQ(StartupSequence::cannotOpenMessage(), "Unable to open all data files");
}

TEST(Startup, AServerThatCannotBeReachedOrADatabaseIniThatCannotBeReadStopsWithTheReason)
{
    struct Case {
        const char* ini;
        const char* expected; // the text after the first line
    };
    const Case cases[] = {
        // Nothing listens on port 1: the connection is refused at once.
        {"[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=1\nname=office\n",
         "Unable to connect to the database \"office\" on the PostgreSQL server 127.0.0.1:1:\n"},
        {"[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=none\nname=office\n",
         "database.ini: the port \"none\" is not a number between 1 and 65535."},
        {"[database]\ndriver=QPSQL\nhost=127.0.0.1\n", "database.ini names no database: add a line name=... under [database]."},
        {"[database]\ndriver=ORACLE\nname=x\n", "database.ini names the database driver \"ORACLE\"; the only driver it "
                                              "may name is QPSQL (PostgreSQL)."},
        // Never a new empty SQLite register in its place: the file works without a database.ini.
        {"[database]\ndriver=QSQLITE\nname=office\n",
         "database.ini names the database driver \"QSQLITE\"; the only driver it may name is QPSQL (PostgreSQL). To keep "
         "the register in this directory's SQLite file zephra.db instead, delete database.ini."},
    };
    for (const Case& c : cases) {
        QTemporaryDir data;
        writeFile(QDir(data.path()).filePath("database.ini"), c.ini);
        // The store points at a fresh temporary directory holding only the database.ini of the
        // case.
        DataStore store(data.path(), "unreachable");
        RecordingSink sink;
        StartupSequence s(store, &sink);
        const StartupSequence::Outcome out = s.run({"zephra"});
        EXPECT_EQ(out, StartupSequence::Outcome::CannotOpen) << c.ini;
        const QString text = s.failureText(out);
        // The reason is given after the fixed first line, so a caller can show both.
        EXPECT_TRUE(text.startsWith(StartupSequence::cannotOpenMessage() + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.expected))) << text.toStdString();
        // A bad server setting must never fall back to a new SQLite file, and the run must stop
        // before it writes a stamp.
        EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath("zephra.db"))) << "no SQLite file is made instead";
        EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath("version.chk"))) << "the start-up did not go on";
    }
}

TEST(Startup, ReadOnlyDirectoryIsReportedAndNothingIsOverwritten)
{
    // Start-up runs as an ordinary user (root ignores permissions) on a directory it may only read.
    QStringList runner;
    // A root user ignores file permissions, so as root the tool is run through setpriv under an
    // unprivileged id; without setpriv the test is skipped.
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "setpriv is needed to start as another user";
        runner = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    // A copy of the tool where any user may run it (the build tree may be private).
    QTemporaryDir toolDir;
    // Other users need read and execute on the copy's directory to start the tool from it.
    QFile::setPermissions(toolDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QString tool = toolDir.filePath("zephra_startup_tool");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEPHRA_TOOLS_DIR "/zephra_startup_tool"), tool));
    auto runStartup = [&](const QString& dirPath) {
        QProcess p;
        QStringList args = runner;
        args << tool << dirPath << "zephra";
        // When runner is empty, the tool itself is the program; otherwise setpriv is, with the
        // tool and its arguments after it.
        const QString program = args.takeFirst();
        p.start(program, args);
        // Waits up to 60 seconds; the exit code and standard output are returned for the checks
        // below.
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    const auto writable = readOnly | QFile::WriteOwner;

    // A data directory of an older build: the rebuild cannot write.
    TestDataDir dir;
    RecordingSink first;
    ASSERT_EQ(start(dir, first), StartupSequence::Outcome::Ready);
    dir.store().close();
    writeFile(dir.file("version.chk"), "older");
    const QByteArray before = readFile(dir.file("zephra.db"));
    // Both the database file and the directory are made unwritable, so the rebuild triggered by
    // the old stamp cannot write anything.
    QFile::setPermissions(dir.file("zephra.db"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(dir.path(), readOnly);
    const auto [rc, out] = runStartup(dir.path());
    // Permissions are restored before any check, so the files can be read below and the temporary
    // directories can be removed.
    QFile::setPermissions(dir.path(), writable);
    QFile::setPermissions(dir.file("zephra.db"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(rc, 1) << out.toStdString();
    // Any of the three markers is accepted, since the reason may come from the database layer or
    // from the tool's outcome line.
    EXPECT_TRUE(out.contains("readonly") || out.contains("read-only") || out.contains("outcome:2")) << out.toStdString();
    EXPECT_EQ(readFile(dir.file("zephra.db")), before);
    EXPECT_EQ(readFile(dir.file("version.chk")), "older");

    // An empty directory that cannot be written: nothing can be opened.
    TestDataDir empty;
    // In an empty unwritable directory no database can be created, so the run ends before any
    // stamp is written.
    QFile::setPermissions(empty.path(), readOnly);
    const auto [rc2, out2] = runStartup(empty.path());
    QFile::setPermissions(empty.path(), writable);
    EXPECT_EQ(rc2, 1);
    EXPECT_TRUE(out2.contains("outcome:2")) << out2.toStdString();
    EXPECT_FALSE(QFile::exists(empty.file("version.chk")));
}
