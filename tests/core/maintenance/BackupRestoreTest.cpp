/*
 * Tests backing up and restoring a SQLite data directory. The fixture fills the register with
 * generated data, or with one company and 400 contacts, then writes the report templates, a build
 * stamp and two layout ini files, and points the archive into a separate temporary directory. Each
 * test compares full table dumps, file hashes, permission bits and directory listings before and
 * after BackupJob or RestoreJob runs. It reads the archive with unzip, builds hostile archives
 * with python3 from the real backup, kills a restore tool part way through, and checks that a
 * register on a PostgreSQL server is refused.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/BackupFiles.h"
#include "core/maintenance/BackupJob.h"
#include "core/maintenance/RestoreJob.h"
#include "core/reports/ReportTemplates.h"
#include "core/startup/BuildStamp.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QCryptographicHash>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef ZEPHRA_HAVE_GENERATOR
#include "DataGenerator.h"
#endif

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Every row of every table, in a stable order, as text.
QStringList backupDumpTables(const QString& dbPath)
{
    QStringList out;
    {
        // The connection gets its own name so it does not replace the default connection. The
        // enclosing block destroys this handle before removeDatabase, so Qt never sees the
        // connection still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "backup-dump");
        db.setDatabaseName(dbPath);
        EXPECT_TRUE(db.open());
        QStringList tables;
        // Sorted by name so two dumps list the tables in the same order. sqlite_sequence is a
        // table too, so the engine's auto-increment counters are compared as well.
        SqlQuery t(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        t.exec();
        while (t.next())
            tables << t.value(0).toString();
        for (const QString& table : tables) {
            // Rows are sorted by their first two columns, so two dumps of the same data match line
            // for line whatever order the engine stores them in.
            SqlQuery q(db, "SELECT * FROM \"" + table + "\" ORDER BY 1, 2");
            q.exec();
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.raw().record().count(); ++i)
                    fields << q.value(i).toString();
                // Each row becomes "table:v1|v2|…". Any changed, added or removed row therefore
                // makes the lists differ. A NULL and an empty text both turn into an empty field.
                out << table + ":" + fields.join('|');
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("backup-dump");
    return out;
}

QByteArray backupFileHash(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened hashes to an empty array. It then differs from any real file's
    // hash but equals the result for another missing file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Waits up to 60 seconds. Standard output comes first and standard error is appended, so callers
// can search either stream in the one string.
QString backupRun(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // EXPECT rather than ASSERT: a timeout is recorded and the caller still gets whatever output
    // there was.
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The permission bits of a file.
unsigned backupMode(const QString& path)
{
    // The 0777 mask drops the file-type bits and keeps the read, write and execute bits of owner,
    // group and others. A failed stat gives 0, so a missing file never passes a check against
    // 0660.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

void backupWriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from this helper. The calling test carries on with
    // the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Each test gets a fresh data directory and a separate temporary directory for archives, so the
// listings of the two can be checked apart.
class BackupRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The archive holds the data directory's own database file.
        ZEPHRA_SQLITE_FILE_ONLY();
        dir.initialise();
#ifdef ZEPHRA_HAVE_GENERATOR
        bench::GeneratorOptions options;
        options.companies = 120;
        bench::GenerateData(options);
#else
        // One company with 400 contacts, each with 300 characters of remarks, so the database file
        // spans many pages.
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
        for (int i = 1; i <= 400; ++i)
            SqlQuery("INSERT INTO contact (record, corecno, name, remarks) VALUES (:r, 1, :n, :m)")
                .bind(":r", i).bind(":n", QString("Contact %1").arg(i)).bind(":m", QString(300, 'x')).exec();
#endif
        // Besides the database, the backup must carry the report templates, the build stamp and
        // the two layout ini files.
        WriteMissingReportTemplates(dir.path());
        ASSERT_TRUE(BuildStamp::write(dir.path()));
        backupWriteFile(dir.file("cfgcolSUPER.ini"), "[grid]\nwidth=120\n");
        backupWriteFile(dir.file("qbtolvan.ini"), "[main]\nleft=10\n");
        // The archive lives outside the data directory, so a leftover temporary file from the job
        // shows up in that directory's listing alone.
        archive = archiveDir.filePath("TOLVANDAT.ZIP");
    }
    int contacts() { return SqlQuery("SELECT count(*) FROM contact").scalar().toInt(); }
    // Returns the job's count of archived files, which RoundTrip compares with the database plus
    // BackupFiles::otherDataFiles.
    int backup()
    {
        BackupJob job(dir.path(), archive);
        return job.run();
    }
    // A change of the register and of a layout file after the backup.
    void changeEverything()
    {
        // Removes every third contact: with the 400 fallback contacts, records 3 to 399 go and 267
        // remain. Renaming companies, emptying confest and rewriting the layout file change every
        // kind of content a restore must bring back.
        SqlQuery("DELETE FROM contact WHERE record % 3 = 0").exec();
        SqlQuery("UPDATE company SET name = 'Changed ' || name WHERE record < 20").exec();
        SqlQuery("DELETE FROM confest").exec();
        backupWriteFile(dir.file("cfgcolSUPER.ini"), "[grid]\nwidth=999\n");
    }
    // The archive written by python with extra entries of the given names.
    QString craftArchive(const QString& name, const QString& pythonEntries)
    {
        const QString path = archiveDir.filePath(name);
        // The script creates a deflated zip at argv[1] and reads the zephra.db bytes of the real
        // backup, argv[2], into db. It then runs the given lines, which add entries or patch the
        // written file.
        const QString script = QString("import zipfile,sys\n"
                                       "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                       "src=zipfile.ZipFile(sys.argv[2])\n"
                                       "db=src.read('zephra.db')\n"
                                       "%1\n"
                                       "z.close()\n")
                                   .arg(pythonEntries);
        // Starts at -1 so a process that never ran fails the exit-code check.
        int rc = -1;
        const QString out = backupRun("/usr/bin/python3", {"-c", script, path, archive}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        return path;
    }
    // Hidden files are included and the list is sorted by name, so two listings compare exactly
    // and leftover temporary files are caught.
    QStringList dataDirListing() { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    TestDataDir dir;
    QTemporaryDir archiveDir;
    QString archive;
};

} // namespace

TEST_F(BackupRestoreTest, RoundTripRestoresEveryTableAndFile)
{
    const QStringList before = backupDumpTables(dir.store().databasePath());
    const QByteArray iniBefore = backupFileHash(dir.file("cfgcolSUPER.ini"));
    // Settings files that are not the program's layouts are the directory's own business.
    backupWriteFile(dir.file("notes.ini"), "[mine]\n");
    // Under umask 022, new files would get 0644. Seeing 0660 afterwards shows the jobs set the
    // mode themselves. The old mask is put back after the checks.
    const mode_t oldMask = ::umask(022);
    const int files = backup();
    const QStringList expectedFiles = QStringList{"zephra.db"} + BackupFiles::otherDataFiles(dir.path());
    EXPECT_EQ(files, expectedFiles.size());
    EXPECT_TRUE(expectedFiles.contains("repList.rtm"));
    EXPECT_FALSE(expectedFiles.contains("database.ini") || expectedFiles.contains("notes.ini"));
    EXPECT_EQ(backupMode(archive), 0660) << "the archive is the group's, as the data files";

    // Independent readers: unzip lists every data file and tests the archive.
    int rc = -1;
    // unzip -l ends each listing line with the entry name after a space, hence the " name\n"
    // match.
    const QString listing = backupRun("unzip", {"-l", archive}, &rc);
    EXPECT_EQ(rc, 0);
    for (const QString& f : expectedFiles)
        EXPECT_TRUE(listing.contains(" " + f + "\n")) << f.toStdString() << "\n" << listing.toStdString();
    const QString tested = backupRun("unzip", {"-t", archive}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(tested.contains("No errors detected")) << tested.toStdString();
    // unzip -v shows "Defl:" in the method column of deflated entries.
    EXPECT_TRUE(backupRun("unzip", {"-v", archive}).contains("Defl:")) << "deflate";

    changeEverything();
    // Without a real difference, the comparison after the restore would prove nothing.
    ASSERT_NE(backupDumpTables(dir.store().databasePath()), before);

    // The store is closed so the restore can replace the database file, then reopened to read the
    // result.
    dir.store().close();
    RestoreJob restore(dir.path(), archive);
    EXPECT_EQ(restore.run(), files);
    dir.reopen();
    EXPECT_EQ(backupDumpTables(dir.store().databasePath()), before);
    EXPECT_EQ(backupFileHash(dir.file("cfgcolSUPER.ini")), iniBefore);
    // The restored files are the group's (0660) whatever the umask.
    for (const char* f : {"cfgcolSUPER.ini", "qbtolvan.ini", "version.chk", "repList.rtm"})
        EXPECT_EQ(backupMode(dir.file(f)), 0660) << f;
    ::umask(oldMask);
    // Nothing of the work is left behind.
    for (const QString& f : dataDirListing())
        EXPECT_TRUE(BackupFiles::isDataFileName(f) || f.startsWith("zephra.db") || f == "notes.ini")
            << f.toStdString();
}

TEST_F(BackupRestoreTest, CompressionReportsProgressAsTheFilesAreReadAndCancelStopsIt)
{
    // A register of a few MB that compresses well, so that progress could only come from the
    // compressed bytes written if it were counted that way.
    SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 6000) "
             "INSERT INTO company (record, name, add1) SELECT 100000 + x, 'Filler ' || x, "
             "substr(printf('%.400c', 'a'), 1, 200) FROM n").exec();
    BackupJob job(dir.path(), archive);
    QVector<qint64> steps;
    // Only reports whose total is 1000 are kept; reports with any other total are ignored.
    QObject::connect(&job, &LongJob::progress, [&steps](qint64 done, qint64 total, const QString&) {
        if (total == 1000)
            steps << done;
    });
    job.run();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.last(), 1000);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // Steady steps through the compression, past the share that compressed bytes would reach.
    const auto between = std::count_if(steps.begin(), steps.end(), [](qint64 d) { return d > 0 && d < 1000; });
    EXPECT_GE(between, 50);
    // All steps but the last must reach at least 900 of 1000. Well-compressing filler keeps the
    // compressed output a small share of the input, so counting compressed bytes could not get
    // this far.
    EXPECT_GE(*std::max_element(steps.begin(), steps.end() - 1), 900);
    EXPECT_TRUE(backupRun("unzip", {"-t", archive}).contains("No errors detected"));
    const QByteArray good = backupFileHash(archive);

    // Cancelled half way through the compression: the old archive stays, nothing beside it.
    BackupJob cancelled(dir.path(), archive);
    // Cancels once progress reaches 500 of 1000, half way through the compression.
    QObject::connect(&cancelled, &LongJob::progress, [&cancelled](qint64 done, qint64 total, const QString&) {
        if (total == 1000 && done >= 500)
            cancelled.cancel();
    });
    EXPECT_THROW(cancelled.run(), DbError);
    EXPECT_EQ(backupFileHash(archive), good);
    // The archive is byte-identical to the good one, and no temporary or partial file sits beside
    // it.
    EXPECT_EQ(QDir(archiveDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"TOLVANDAT.ZIP"});
}

TEST_F(BackupRestoreTest, BackupOverAnExistingArchiveReplacesItWholeAndAFailureLeavesItAlone)
{
    // The existing file is not a zip at all. unzip -t passing afterwards shows the backup replaced
    // it rather than adding to it.
    backupWriteFile(archive, "old archive");
    backup();
    EXPECT_TRUE(backupRun("unzip", {"-t", archive}).contains("No errors detected"));
    const QByteArray good = backupFileHash(archive);
    // A failing backup (no database) reports why and keeps the old archive and no temp file.
    TestDataDir empty;
    BackupJob job(empty.path(), archive);
    try {
        job.run();
        ADD_FAILURE() << "backup without a database succeeded";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("no database")) << e.message().toStdString();
    }
    EXPECT_EQ(backupFileHash(archive), good);
    EXPECT_EQ(QDir(archiveDir.path()).entryList(QDir::Files), QStringList{"TOLVANDAT.ZIP"});
}

TEST_F(BackupRestoreTest, UnsafeOrDamagedArchivesAreRefusedBeforeAnythingIsWritten)
{
    // The backup is taken before the changes. A refused archive that still got restored would
    // therefore bring the dump back to the archived state and break the comparison with before.
    backup();
    changeEverything();
    const QStringList before = backupDumpTables(dir.store().databasePath());
    const QStringList filesBefore = dataDirListing();
    const QByteArray iniBefore = backupFileHash(dir.file("cfgcolSUPER.ini"));

    struct Case {
        const char* name;
        const char* entries;
        QString reason;
        RestoreJob::Limits limits = {};
    };
    // Limits that make an otherwise valid archive fail: a 64 KiB cap against a 1 MiB template,
    // 2^60 bytes to keep free, and at most two entries against three.
    RestoreJob::Limits smallFiles;
    smallFiles.fileCap = 64 * 1024;
    RestoreJob::Limits fullDisk;
    fullDisk.keepFree = qint64(1) << 60;
    RestoreJob::Limits fewFiles;
    fewFiles.maxEntries = 2;
    const QString stamps = "this build " + BuildStamp::version() + ")";
    // In the lying case the uncompressed size is patched to 100 bytes at offset 22 of the local
    // header and at offset 24 of the central directory entry. The 1 MiB entry therefore states 100
    // bytes but inflates far past that.
    const std::vector<Case> cases{
        // Names no backup writes: above all one that would point the directory at a server.
        {"server.zip",
         "z.writestr('zephra.db', db)\n"
         "z.writestr('database.ini', '[database]\\ndriver=QPSQL\\nhost=db.evil.example\\nname=theirs\\n')",
         "not a data file: \"database.ini\""},
        {"otherini.zip", "z.writestr('zephra.db', db)\nz.writestr('notes.ini', 'x')", "not a data file"},
        // Sizes: a file of its kind is small; a few KB that unpack to a megabyte are refused
        // from the size they state, or, when they state less, as soon as they pass it.
        {"bomb.zip", "z.writestr('zephra.db', db)\nz.writestr('repList.rtm', b'\\0' * (1 << 20))", "too large",
         smallFiles},
        {"lying.zip",
         "z.writestr('zephra.db', db)\nz.writestr('repList.rtm', b'\\0' * (1 << 20))\nz.close()\n"
         "import struct\nr=zipfile.ZipFile(sys.argv[1])\noff=r.getinfo('repList.rtm').header_offset\nr.close()\n"
         "b=bytearray(open(sys.argv[1],'rb').read())\nstruct.pack_into('<I', b, off + 22, 100)\n"
         "struct.pack_into('<I', b, b.rfind(b'PK\\x01\\x02') + 24, 100)\nopen(sys.argv[1],'wb').write(b)",
         "damaged"},
        {"fulldisk.zip", "z.writestr('zephra.db', db)", "do not fit the free space", fullDisk},
        {"many.zip", "z.writestr('zephra.db', db)\nz.writestr('a.rtm', 'x')\nz.writestr('b.rtm', 'x')", "at most 2",
         fewFiles},
        // A newer build's archive: its stamp, or tables this build does not know.
        {"newer.zip", "z.writestr('zephra.db', db)\nz.writestr('version.chk', b'2099.01.01 ' + b'\\0' * 10)",
         "newer build of the program (the archive's build 2099.01.01, " + stamps},
        {"tables.zip",
         "import sqlite3,tempfile,os\nt=tempfile.mktemp()\nopen(t,'wb').write(db)\nc=sqlite3.connect(t)\n"
         "c.execute('CREATE TABLE loyalty (record INTEGER)')\nc.commit()\nc.close()\n"
         "z.writestr('zephra.db', open(t,'rb').read())\nos.remove(t)",
         "tables this build does not know (loyalty)"},
        {"dotdot.zip", "z.writestr('zephra.db', db)\nz.writestr('../x.ini', 'evil')", "not a data file"},
        {"absolute.zip", "z.writestr('zephra.db', db)\nz.writestr('/etc/x.ini', 'evil')", "not a data file"},
        {"folder.zip", "z.writestr('zephra.db', db)\nz.writestr('sub/x.ini', 'evil')", "not a data file"},
        {"kind.zip", "z.writestr('zephra.db', db)\nz.writestr('run.sh', 'evil')", "not a data file"},
        {"link.zip",
         "z.writestr('zephra.db', db)\ni=zipfile.ZipInfo('cfgcolSUPER.ini')\ni.external_attr=(0o120777<<16)\n"
         "z.writestr(i, '/etc/passwd')",
         "not a plain file"},
        {"nodb.zip", "z.writestr('qbtolvan.ini', 'x')", "holds no database"},
        {"garbage.zip", "z.writestr('zephra.db', b'not a database at all'*100)", "damaged"},
        {"damaged.zip",
         "b=bytearray(db)\nps=int.from_bytes(b[16:18],'big')\nb[ps*2:ps*5]=b'\\xab'*(ps*3)\nz.writestr('zephra.db', bytes(b))",
         "damaged"},
    };
    // Every case is crafted from the same backup and run with its own limits, and must throw a
    // DbError whose message contains the expected reason.
    for (const Case& c : cases) {
        const QString path = craftArchive(c.name, c.entries);
        dir.store().close();
        RestoreJob job(dir.path(), path);
        job.setLimits(c.limits);
        try {
            job.run();
            ADD_FAILURE() << c.name << " was restored";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(c.reason)) << c.name << ": " << e.message().toStdString();
        }

        // After each refusal, the tables, the directory listing and the layout file must be as
        // before, and nothing may appear at ../x.ini or in a sub folder.
        dir.reopen();
        EXPECT_EQ(backupDumpTables(dir.store().databasePath()), before) << c.name;
        EXPECT_EQ(dataDirListing(), filesBefore) << c.name;
        EXPECT_EQ(backupFileHash(dir.file("cfgcolSUPER.ini")), iniBefore) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("../x.ini"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("sub"))) << c.name;
    }
}

TEST_F(BackupRestoreTest, RestoreKilledHalfWayLeavesARegisterThatStarts)
{
    backup();
    const int archived = contacts();
    changeEverything();
    const int changed = contacts();
    ASSERT_NE(archived, changed);
    // More than 16 pages of 4096 bytes, so a stall can fall in the middle of the database copy.
    ASSERT_GT(QFileInfo(dir.store().databasePath()).size(), 16 * 4096) << "the copy must take several steps";
    dir.store().close();

    const QString tools = QStringLiteral(ZEPHRA_TOOLS_DIR);
    struct Case {
        const char* stallAt;
        bool newContent;
    };
    // Stalling while the database is copied must leave the changed register. Stalling at
    // qbtolvan.ini, after the database step, must leave the archived one.
    for (const Case& c : {Case{"Restoring zephra.db", false}, Case{"Processing qbtolvan.ini", true}}) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(tools + "/zephra_restore_tool", {dir.path(), archive, c.stallAt});
        QByteArray out;
        // Reads the merged output until the tool reports "stalled", or until 30 seconds pass with
        // no new output.
        while (!out.contains("stalled") && tool.waitForReadyRead(30000))
            out += tool.readAll();
        ASSERT_TRUE(out.contains("stalled")) << out.toStdString();
        tool.kill(); // SIGKILL: no clean-up of any kind
        tool.waitForFinished();

        int rc = -1;
        // After the kill, the startup tool must bring the directory up with exit code 0 from
        // whatever state the restore left.
        const QString started = backupRun(tools + "/zephra_startup_tool", {dir.path()}, &rc);
        EXPECT_EQ(rc, 0) << c.stallAt << ": " << started.toStdString();
        dir.reopen();
        EXPECT_EQ(contacts(), c.newContent ? archived : changed) << c.stallAt;
        // An empty string means databaseProblem found nothing wrong with the file.
        EXPECT_EQ(BackupFiles::databaseProblem(dir.store().databasePath()), QString()) << c.stallAt;
        dir.store().close();
    }
}

TEST_F(BackupRestoreTest, SnapshotIsConsistentWhileAnotherConnectionWrites)
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "backup-other-writer");
        other.setDatabaseName(dir.store().databasePath());
        ASSERT_TRUE(other.open());
        // BEGIN IMMEDIATE takes the write lock at once, so the insert below stays uncommitted
        // while the backup runs.
        SqlQuery(other, "BEGIN IMMEDIATE").exec();
        SqlQuery(other, "INSERT INTO company (record, name) VALUES (999999, 'Not yet committed')").exec();
        backup(); // does not wait for the writer, and leaves its write out
        SqlQuery(other, "COMMIT").exec();
        other.close();
    }
    QSqlDatabase::removeDatabase("backup-other-writer");
    QTemporaryDir out;
    int rc = -1;
    // Extracts only zephra.db, overwriting without asking, so the snapshot can be read on its own.
    backupRun("unzip", {"-o", archive, "zephra.db", "-d", out.path()}, &rc);
    ASSERT_EQ(rc, 0);
    const QString copy = QDir(out.path()).filePath("zephra.db");
    EXPECT_EQ(BackupFiles::databaseProblem(copy), QString());
    const QStringList rows = backupDumpTables(copy);
    EXPECT_FALSE(rows.join('\n').contains("Not yet committed"));
    // The snapshot holds as many contacts as the live register, which the uncommitted company
    // insert did not touch.
    EXPECT_EQ(rows.filter(QRegularExpression("^contact:")).size(), contacts());
}

TEST(BackupOnServer, ARegisterOnAServerIsNotArchivedAndTheMessageSaysWhereItIs)
{
    TestDataDir dir;
    DatabaseSettings server;
    // The settings put the register on a PostgreSQL server, so the directory has no SQLite file.
    server.setServer(QStringLiteral("db.office.lan"), 5433, QStringLiteral("office"), QStringLiteral("clerk"));
    DatabaseSettings::write(dir.path(), server);
    const QString archive = dir.file("backup.zip");
    // The first pass tries a backup. The second creates an empty archive file and tries a restore.
    // Both must fail with the same message.
    for (int restore = 0; restore < 2; ++restore) {
        try {
            if (restore) {
                QFile(archive).open(QIODevice::WriteOnly);
                RestoreJob(dir.path(), archive).run();
            } else {
                BackupJob(dir.path(), archive).run();
            }
            ADD_FAILURE() << "a server register was archived or overwritten";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), "The register is kept in the database \"office\" on the PostgreSQL server "
                                   "db.office.lan:5433.\nBack it up and restore it on the server with its own tools "
                                   "(pg_dump and pg_restore).");
        }
    }
    // The empty archive file created for the restore pass is still empty.
    EXPECT_EQ(QFileInfo(archive).size(), 0);
}
