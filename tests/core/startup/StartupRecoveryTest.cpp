// Start-up against a damaged, busy or shared register, and the files start-up leaves behind.
#include "core/datastore/BusyWait.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DatabaseRecovery.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "core/startup/BuildStamp.h"
#include "core/base/ProcessScratch.h"
#include "core/startup/StartupSequence.h"
#include "core/base/StatusSink.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Answers every question with answer, true unless a test sets it false, and records status lines
// and messages; each message is kept as kind, colon, text, which is why tests look for "confirm:
// ".
struct AnsweringSink : StatusSink {
    bool answer = true;
    QStringList statuses;
    QStringList messages;
    void status(const QString& t) override { statuses << t; }
    bool message(const QString& k, const QString& t) override
    {
        messages << k + ": " + t;
        return answer;
    }
};

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Permission bits only, masked with 0777; -1 when stat fails, so a missing file can never equal an
// expected mode.
int fileMode(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Enough contacts to fill many leaf pages, so an eleventh leaf page exists for the damage below.
constexpr int kContacts = 3000;

// A started register with many numbered contacts; then garbage over one leaf page of the
// contact table's own storage (not an index), found through the engine's page statistics.
void makeDamagedRegister(TestDataDir& dir)
{
    // A first full start creates the schema and the version stamp, so later starts see an
    // ordinary, current register.
    AnsweringSink first;
    dir.store().close();
    StartupSequence s(dir.store(), &first);
    ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    {
        // One transaction for all inserts; nothing is kept unless commit() is reached.
        Transaction tx;
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Alpha'), (2, 'Beta')").exec();
        SqlQuery ins("INSERT INTO contact (record, corecno, name, salutation, saluterecno, sex, remarks) "
                     "VALUES (:r, 1, :n, 'Dr.', 8, 'M', :rem)");
        for (int i = 1; i <= kContacts; ++i) {
            // 80-character remarks whose letter cycles with i make the rows wide enough to spread
            // over many pages.
            ins.bind(":r", i).bind(":n", QString("Contact %1").arg(i)).bind(":rem", QString(80, QChar('a' + i % 26)));
            ins.exec();
        }
        tx.commit();
    }
    int page = 0;
    int pageSize = 0;
    {
        // SQLite's dbstat table lists each page with its owner and type; OFFSET 10 takes the
        // eleventh leaf page of contact rather than the first.
        SqlQuery stat("SELECT pageno FROM dbstat WHERE name = 'contact' AND pagetype = 'leaf' ORDER BY pageno "
                      "LIMIT 1 OFFSET 10");
        page = stat.scalar().toInt();
        pageSize = SqlQuery("PRAGMA page_size").scalar().toInt();
        // The page holds contacts, not index entries.
        SqlQuery owner("SELECT name FROM dbstat WHERE pageno = :p");
        owner.bind(":p", page);
        ASSERT_EQ(owner.scalar().toString(), "contact");
    }
    // Page 1 holds the file header; the damage must miss it so the file still opens as a database.
    ASSERT_GT(page, 1);
    // The connection is closed so that nothing cached is written back over the damage.
    dir.store().close();
    QFile f(dir.file("zephra.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so page p begins at (p - 1) times the page size: page 12 of
    // 4096-byte pages starts at byte 45056.
    ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
    // The whole page is overwritten with one repeated byte, leaving the rest of the file intact.
    f.write(QByteArray(pageSize, '\xA5'));
}

} // namespace

TEST(StartupRecovery, DamagedDataPageIsRecoveredRowByRowOnConfirm)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    struct Case {
        const char* name;
        QStringList args;
        bool olderStamp;
    };
    {
        // An ordinary start reads no contact row (its checks go through indexes), so it opens
        // without a question; the table check of a new build or of /fr finds the damage.
        TestDataDir dir;
        makeDamagedRegister(dir);
        AnsweringSink sink;
        StartupSequence s(dir.store(), &sink);
        ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready) << s.errorText().toStdString();
        EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join("\n").toStdString();
    }
    // Two ways to reach the table check: a stamp that differs from this build, and the /fr
    // argument.
    const Case cases[] = {{"changed stamp", {"zephra"}, true}, {"forced rebuild", {"zephra", "/fr"}, false}};
    for (const Case& c : cases) {
        TestDataDir dir;
        makeDamagedRegister(dir);
        if (c.olderStamp) {
            QFile v(dir.file("version.chk"));
            ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Any text other than BuildStamp::current() counts as a changed stamp.
            v.write("2020.01.01");
        }
        // Read before start-up so the saved copy can be compared byte for byte with the damaged
        // file.
        const QByteArray damaged = fileBytes(dir.file("zephra.db"));
        AnsweringSink sink;
        StartupSequence s(dir.store(), &sink);
        ASSERT_EQ(s.run(c.args), StartupSequence::Outcome::Ready) << c.name << ": " << s.errorText().toStdString();
        // Exactly two messages: the confirmation, answered yes by the sink, and the report of what
        // was saved.
        ASSERT_EQ(sink.messages.size(), 2) << c.name << sink.messages.join("\n").toStdString();
        EXPECT_TRUE(sink.messages.at(0).startsWith("confirm: The data files are damaged: some rows of CONTACT.DAT "
                                                   "cannot be read."))
            << sink.messages.at(0).toStdString();
        // What the user is told: the rows of the damaged table saved and lost, and where the old file is.
        const QRegularExpression counts("CONTACT\\.DAT: (\\d+) rows saved, (\\d+) lost");
        const auto m = counts.match(sink.messages.at(1));
        ASSERT_TRUE(m.hasMatch()) << sink.messages.at(1).toStdString();
        const int saved = m.captured(1).toInt();
        const int lost = m.captured(2).toInt();
        // Every row is either saved or lost; the loss is more than none and under a hundred.
        EXPECT_EQ(saved + lost, kContacts) << c.name;
        EXPECT_GT(lost, 0);
        EXPECT_LT(lost, 100) << "only the rows of the damaged page are lost";
        EXPECT_FALSE(sink.messages.at(1).contains("COMPANY.DAT")) << "undamaged tables lose nothing";

        // The damaged file is kept, untouched, under a dated name; the fresh one is sound.
        ASSERT_FALSE(s.savedCopy().isEmpty());
        // The copy's name is zephra-damaged-, then eight and six digits, then .db.
        EXPECT_TRUE(QFileInfo(s.savedCopy()).fileName().contains(QRegularExpression("^zephra-damaged-\\d{8}-\\d{6}\\.db$")))
            << s.savedCopy().toStdString();
        EXPECT_EQ(fileBytes(s.savedCopy()), damaged) << c.name;
        EXPECT_TRUE(sink.messages.at(1).contains(QFileInfo(s.savedCopy()).fileName()));
        // quickCheck reports nothing on the rebuilt file.
        EXPECT_TRUE(DatabaseRecovery::quickCheck(dir.store().db()).isEmpty());
        EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact").scalar().toInt(), saved);
        EXPECT_EQ(SqlQuery("SELECT count(*) FROM company").scalar().toInt(), 2);
        // The first and last contacts lie outside the damaged page and come through.
        EXPECT_EQ(SqlQuery("SELECT name FROM contact WHERE record = 1").scalar().toString(), "Contact 1");
        EXPECT_EQ(SqlQuery("SELECT name FROM contact WHERE record = :r").bind(":r", kContacts).scalar().toString(),
                  QString("Contact %1").arg(kContacts));
        // Indexes are rebuilt on the new file, this one among them.
        EXPECT_TRUE(dir.store().dialect().indexes(dir.store().db(), "contact").contains("contact__corecnoname"));
        // After recovery the stamp file holds this build's stamp.
        EXPECT_EQ(fileBytes(dir.file("version.chk")), BuildStamp::current());
    }
}

TEST(StartupRecovery, DeclinedRecoveryLeavesTheFileAndSaysWhatIsWrong)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    makeDamagedRegister(dir);
    const QByteArray damaged = fileBytes(dir.file("zephra.db"));
    AnsweringSink sink;
    // Every question, the confirmation included, is answered no.
    sink.answer = false;
    StartupSequence s(dir.store(), &sink);
    const auto outcome = s.run({"zephra", "/fr"});
    ASSERT_EQ(outcome, StartupSequence::Outcome::CannotOpen);
    // The first line says what failed and the second why.
    EXPECT_EQ(s.failureText(outcome), "Unable to open all data files\nThe database file is damaged.");
    // Closed before the bytes are read, so the comparison sees the file as start-up left it.
    dir.store().close();
    EXPECT_EQ(fileBytes(dir.file("zephra.db")), damaged) << "nothing is repaired or changed";
    // No copy of any kind was made.
    EXPECT_EQ(QDir(dir.path()).entryList({"zephra-*"}).size(), 0);
}

TEST(StartupRecovery, ADamagedPageMetWhileWorkingIsAnErrorThatSaysWhatToDo)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    makeDamagedRegister(dir);
    dir.store().open();
    // An ordered scan of all contacts must cross the damaged page.
    SqlQuery all("SELECT name FROM contact ORDER BY record");
    int rows = 0;
    try {
        all.exec();
        while (all.next())
            ++rows;
        // Reached only if the scan ended without an exception, that is, if damaged rows were
        // skipped without a word.
        ADD_FAILURE() << "the damaged rows ended the list silently after " << rows;
    } catch (const DbError& e) {
        // The error is classed as damage, and its last line tells the user to restart with /fr.
        EXPECT_EQ(e.reason(), DbError::Reason::Damaged);
        EXPECT_TRUE(e.userText().endsWith("\nThe database file is damaged. Close the program and start it with /fr to "
                                          "check the file and save its readable rows."))
            << e.userText().toStdString();
    }
    // Some rows were read before the damage was met, but not all.
    EXPECT_LT(rows, kContacts);
}

TEST(StartupRecovery, ReasonsOnTheSecondLine)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    {
        TestDataDir dir;
        QFile f(dir.file("zephra.db"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of one letter and no database header, so the file is not a database.
        f.write(QByteArray(4096, 'Z'));
        f.close();
        AnsweringSink sink;
        StartupSequence s(dir.store(), &sink);
        const auto outcome = s.run({"zephra"});
        EXPECT_EQ(s.failureText(outcome), "Unable to open all data files\nThe file is not a database.");
        EXPECT_TRUE(sink.messages.isEmpty()) << "nothing to recover from a file that is no database";
    }
    {
        // A register whose stamp changed while another workstation writes: a check must write.
        TestDataDir dir;
        AnsweringSink first;
        StartupSequence s0(dir.store(), &first);
        ASSERT_EQ(s0.run({"zephra"}), StartupSequence::Outcome::Ready);
        // A second connection under its own name; BEGIN IMMEDIATE takes SQLite's write lock and
        // holds it until COMMIT.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
        other.setDatabaseName(dir.file("zephra.db"));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));
        // Waits for the lock give up after half a second, so the busy start fails quickly; the
        // limit is set back to 30000 at the end.
        BusyWait::setLimitMs(500);

        // An ordinary start needs no write: it opens.
        AnsweringSink plain;
        dir.store().close();
        StartupSequence s1(dir.store(), &plain);
        EXPECT_EQ(s1.run({"zephra"}), StartupSequence::Outcome::Ready) << s1.errorText().toStdString();

        // Without version.chk the stamp no longer matches, so start-up runs a check that has to
        // write and meets the lock.
        QFile::remove(dir.file("version.chk"));
        AnsweringSink sink;
        dir.store().close();
        StartupSequence s2(dir.store(), &sink);
        const auto outcome = s2.run({"zephra"});
        EXPECT_EQ(outcome, StartupSequence::Outcome::Busy);
        EXPECT_EQ(s2.failureText(outcome), "The data files are in use by another workstation");
        ASSERT_TRUE(hold.exec("COMMIT"));
        // Retry once the other workstation is done.
        dir.store().close();
        // With the lock released, a new start with the same sink succeeds.
        StartupSequence s3(dir.store(), &sink);
        EXPECT_EQ(s3.run({"zephra"}), StartupSequence::Outcome::Ready);
        BusyWait::setLimitMs(30000);
        hold.finish();
        other.close();
    }
    // Called after the block, once other and hold are destroyed, so no handle to the holder
    // connection is still in use.
    QSqlDatabase::removeDatabase("holder");
}

TEST(StartupRecovery, ForcedRebuildKeepsACopyOfTheFileFirst)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    AnsweringSink first;
    StartupSequence s0(dir.store(), &first);
    ASSERT_EQ(s0.run({"zephra"}), StartupSequence::Outcome::Ready);
    dir.store().close();
    // Bytes of the sound file before the forced rebuild; the copy must equal them.
    const QByteArray before = fileBytes(dir.file("zephra.db"));
    AnsweringSink sink;
    StartupSequence s(dir.store(), &sink);
    ASSERT_EQ(s.run({"zephra", "/fr"}), StartupSequence::Outcome::Ready);
    ASSERT_FALSE(s.savedCopy().isEmpty());
    EXPECT_TRUE(QFileInfo(s.savedCopy()).fileName().startsWith("zephra-before-repair-"));
    EXPECT_EQ(fileBytes(s.savedCopy()), before);
    // Each table's check is announced through status(), COMPANY.DAT among them.
    EXPECT_TRUE(sink.statuses.contains("Checking Table Structure for COMPANY.DAT ...."));
}

TEST(StartupRecovery, TheSupervisorIsTheUserBeforeAnyLogin)
{
    TestDataDir dir;
    AnsweringSink first;
    StartupSequence s0(dir.store(), &first);
    ASSERT_EQ(s0.run({"zephra"}), StartupSequence::Outcome::Ready);
    // The first row of mnpsmain by record number is renamed BOSS.
    SqlQuery("UPDATE mnpsmain SET name = 'BOSS' WHERE record = (SELECT min(record) FROM mnpsmain)").exec();
    // A supervisor name in the settings and a logged-in user are set first, so the test shows
    // start-up replacing both with the table's name.
    AppSettings::setValue("Accounts/SupervisorName", "fromsettings");
    AppState::instance().userName = "someone";
    AppState::instance().userLevel = 2;
    dir.store().close();
    AnsweringSink sink;
    StartupSequence s(dir.store(), &sink);
    ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    EXPECT_EQ(AppState::instance().userName, "BOSS");
    // Record 0 and level 9 for the supervisor, whatever was set before.
    EXPECT_EQ(AppState::instance().userRecord, 0);
    EXPECT_EQ(AppState::instance().userLevel, 9);
    // Replaces the test's value so later tests do not read fromsettings.
    AppSettings::setValue("Accounts/SupervisorName", "s");
}

TEST(StartupFiles, DataFilesAreNotWorldReadableAndTheSettingsArePrivate)
{
    ZEPHRA_SQLITE_FILE_ONLY();
    // With umask 0 every file start-up creates would be open to all unless it sets the mode
    // itself; the old umask is restored once the settings file exists.
    const mode_t old = ::umask(0); // the most open umask a user could have
    TestDataDir dir;
    AnsweringSink sink;
    StartupSequence s(dir.store(), &sink);
    const auto outcome = s.run({"zephra"});
    // Writes a setting so the settings file is created while umask 0 is still in force.
    AppSettings::setValue("Test/Probe", 1);
    ::umask(old);
    ASSERT_EQ(outcome, StartupSequence::Outcome::Ready);
    // Read and write for owner and group, nothing for others.
    EXPECT_EQ(fileMode(dir.file("zephra.db")), 0660);
    EXPECT_EQ(fileMode(dir.file("version.chk")), 0660);
    EXPECT_EQ(fileMode(dir.file("repList.rtm")), 0660) << "report templates written at the start";
    const QString settings = QSettings("ZEPHRA", "Contacts").fileName();
    EXPECT_TRUE(settings.endsWith("Contacts.conf")) << settings.toStdString();
    // The settings file is for its owner alone.
    EXPECT_EQ(fileMode(settings), 0600);

    // The engine's private directory belongs to this user alone, and is not a fixed shared one.
    EXPECT_FALSE(s.privateDir().isEmpty());
    // Not a fixed name under the system temp path.
    EXPECT_NE(s.privateDir(), QDir(QDir::tempPath()).filePath("zephra-tempdir"));
    EXPECT_EQ(fileMode(s.privateDir()), 0700);
    EXPECT_EQ(QFileInfo(s.privateDir()).ownerId(), ::getuid());
    // SQLite reads SQLITE_TMPDIR for its temporary files, so they go into the private directory.
    EXPECT_EQ(qEnvironmentVariable("SQLITE_TMPDIR"), s.privateDir());
}

TEST(StartupFiles, StaleScratchFilesOfEndedProcessesAreRemovedOthersKept)
{
    TestDataDir dir;
    // A scratch file names its owner as host name, a space and a process number.
    const QString host = QSysInfo::machineHostName();
    // Writes one reserved file with the given owner text into the data directory.
    auto reserve = [&](const char* name, const QByteArray& owner) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(owner);
    };
    // A process number that is surely not running: above the kernel's limit.
    reserve("nc1dead1.tmp", host.toUtf8() + " 99999999\n");
    // The .dat of the dead process's scratch table, removed together with its .tmp.
    reserve("nc1dead1.dat", "");
    reserve("nc2live2.tmp", host.toUtf8() + ' ' + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    reserve("nc3away3.tmp", "elsewhere-host 99999999\n");
    // The owner is dead on this host, yet the file stays, so only certain names are swept.
    reserve("notmine.tmp", host.toUtf8() + " 99999999\n");
    AnsweringSink sink;
    StartupSequence s(dir.store(), &sink);
    ASSERT_EQ(s.run({"zephra"}), StartupSequence::Outcome::Ready);
    EXPECT_FALSE(QFile::exists(dir.file("nc1dead1.tmp")));
    EXPECT_FALSE(QFile::exists(dir.file("nc1dead1.dat")));
    EXPECT_TRUE(QFile::exists(dir.file("nc2live2.tmp"))) << "this process still uses it";
    EXPECT_TRUE(QFile::exists(dir.file("nc3away3.tmp"))) << "another workstation's may be in use";
    EXPECT_TRUE(QFile::exists(dir.file("notmine.tmp")));

    // Scratch names are reserved and removed in the data directory, whatever the current one.
    QTemporaryDir elsewhere;
    const QString old = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    {
        // ScratchTable reserves its .tmp on construction; TempTableName() reserves one too, and
        // DeleteTableFiles() removes it.
        ScratchTable t;
        EXPECT_TRUE(QFile::exists(dir.file(t.tableName() + ".tmp")));
        const QString name = TempTableName();
        EXPECT_TRUE(QFile::exists(dir.file(TableBaseName(name) + ".tmp")));
        DeleteTableFiles(name);
        EXPECT_FALSE(QFile::exists(dir.file(TableBaseName(name) + ".tmp")));
    }
    QDir::setCurrent(old);
    // After the block only the two kept nc files match, so the ScratchTable's reservation went
    // with it.
    EXPECT_TRUE(QDir(dir.path()).entryList({"nc*.tmp"}).size() == 2);
}

namespace {

// A tool process that made its scratch files (and, with "write", half-wrote a transaction)
// and waits; its paths as it printed them.
struct ScratchToolRun {
    QProcess process;
    QStringList made;
    // Starts the tool on the data directory, reads its merged output until it prints stalled or 60
    // seconds pass with nothing new, and keeps each made: path; true only if stalled was seen.
    bool start(const QString& dataDir, const QString& mode)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZEPHRA_TOOLS_DIR) + "/zephra_scratch_tool", {dataDir, mode});
        QByteArray out;
        while (!out.contains("stalled\n") && process.waitForReadyRead(60000))
            out += process.readAll();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("made:"))
                made << QString::fromUtf8(line.mid(5));
        return out.contains("stalled\n");
    }
    // SIGKILL gives the tool no chance to remove its files or finish its transaction, which is
    // exactly what the sweep must cope with.
    void killHard()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();
    }
};

} // namespace

TEST(StartupFiles, WhatAKilledProcessLeftIsSweptAtTheNextStartAndARunningOnesIsKept)
{
    // The journal is the SQLite file's; the rest is the same on a server register.
    ZEPHRA_SQLITE_FILE_ONLY();
    TestDataDir dir;
    dir.initialise();
    // The private folders go under a temporary directory of this test alone.
    QTemporaryDir temp;
    // The old values are kept to restore at the end; an empty TMPDIR is unset rather than set to
    // nothing.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Unset so the private folders are made under TMPDIR, the temporary directory here.
    qunsetenv("XDG_RUNTIME_DIR");
    {
        Transaction tx;
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Alpha')").exec();
        SqlQuery ins("INSERT INTO contact (record, corecno, name, remarks) VALUES (:r, 1, :n, :rem)");
        // 2000 contacts with 200-character remarks, so a half-written change touches many pages.
        for (int i = 1; i <= 2000; ++i)
            ins.bind(":r", i).bind(":n", QString("Contact %1").arg(i)).bind(":rem", QString(200, 'r')).exec();
        tx.commit();
    }
    // Snapshot of every name and remark, compared once the killed tool's change is rolled back.
    const QString before = SqlQuery("SELECT group_concat(name || remarks, '|') FROM contact").scalar().toString();
    dir.store().close();

    ScratchToolRun killed;
    ASSERT_TRUE(killed.start(dir.path(), "write")) << killed.made.join('\n').toStdString();
    // The write mode makes seven files, one more than the files mode below.
    ASSERT_EQ(killed.made.size(), 7) << killed.made.join('\n').toStdString();
    for (const QString& path : killed.made)
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    killed.killHard();
    // Another program still at work meanwhile: its files stay.
    ScratchToolRun running;
    // Still running while start-up sweeps, so its six files must survive.
    ASSERT_TRUE(running.start(dir.path(), "files"));
    ASSERT_EQ(running.made.size(), 6);

    QProcess startup;
    startup.setProcessChannelMode(QProcess::MergedChannels);
    // Start-up runs as a separate process on the same data directory and must exit with 0.
    startup.start(QStringLiteral(ZEPHRA_TOOLS_DIR) + "/zephra_startup_tool", {dir.path()});
    ASSERT_TRUE(startup.waitForFinished(60000));
    EXPECT_EQ(startup.exitCode(), 0) << startup.readAll().toStdString();

    for (const QString& path : killed.made)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : running.made)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The journal was rolled back by opening the database, not thrown away: the half-written
    // change is gone and the file is sound.
    dir.reopen();
    EXPECT_EQ(SqlQuery("SELECT group_concat(name || remarks, '|') FROM contact").scalar().toString(), before);
    EXPECT_EQ(SqlQuery("PRAGMA integrity_check").scalar().toString(), "ok");
    dir.store().close();

    // Once the second tool is killed too, both sweeps remove its files and leave the temporary
    // directory empty.
    running.killHard();
    ProcessScratch::sweepFolder(dir.path());
    ProcessScratch::sweepTempDirs();
    for (const QString& path : running.made)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    // XDG_RUNTIME_DIR is set back only if it had a value.
    qputenv("TMPDIR", oldTemp);
    if (!oldRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
}
