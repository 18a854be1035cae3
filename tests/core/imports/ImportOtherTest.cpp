/*
 * Tests ImportOtherJob for its three kinds: Windows accounting from ARDATA.DAT, DOS accounting
 * from ARPAC.DAT, and a former version's data directory. The accounting files are dBase III tables
 * written by a Python process that reads a JSON spec on stdin. Most tests start from a register
 * holding two companies coded A1 and Z9, tagged with the same source ACC that runImport passes.
 * The tests check what Clear removes and what it keeps, which rows are updated, refusal of
 * missing, empty, cut-short or damaged input, location checks, and rollback after a fault injected
 * by a trigger.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/SqlQuery.h"
#include "core/imports/ImportOtherJob.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Writes a dBase III table with an independent writer (Python's struct module), so the reader
// is checked against the file format rather than against itself.
const char* const kDbfWriter = R"PY(
import json, struct, sys
spec = json.load(sys.stdin)
fields, rows = spec["fields"], spec["rows"]
hlen = 32 + 32 * len(fields) + 1
rlen = 1 + sum(f[2] for f in fields)
out = [struct.pack('<BBBBIHH20x', 3, 126, 1, 1, len(rows), hlen, rlen)]
for name, kind, size in fields:
    out.append(struct.pack('<11sc4xBB14x', name.upper().encode(), kind.encode(), size, 0))
out.append(b'\r')
for row in rows:
    assert isinstance(row, list) and len(row) == len(fields), 'a row must hold one value per field'
    rec = b' '
    for (name, kind, size), value in zip(fields, row):
        rec += str(value).encode('latin-1')[:size].ljust(size)
    out.append(rec)
out.append(b'\x1a')
open(spec["path"], 'wb').write(b''.join(out))
)PY";

// The spec goes on stdin, so the script takes no arguments.
void writeDbf(const QString& path, const QJsonArray& fields, const QJsonArray& rows)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kDbfWriter)});
    // The process must have started before the spec is written to it.
    ASSERT_TRUE(p.waitForStarted());
    p.write(QJsonDocument(QJsonObject{{"path", path}, {"fields", fields}, {"rows", rows}}).toJson());
    // Closing the write channel gives json.load its end of input; without it the script would wait
    // forever and the finish wait would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

// There are ten character fields plus one last field. For DOS it is the one-byte logical debtor
// flag; for Windows it is the website.
QJsonArray accountingFields(bool dos)
{
    QJsonArray f{QJsonArray{"arpcode", "C", 10},  QJsonArray{"arpname", "C", 40}, QJsonArray{"arpadd1", "C", 30},
                 QJsonArray{"arpadd2", "C", 30},  QJsonArray{"arpadd3", "C", 30}, QJsonArray{"arptel1", "C", 15},
                 QJsonArray{"arptel2", "C", 15},  QJsonArray{"arpfax", "C", 15},  QJsonArray{"arpemail", "C", 40},
                 QJsonArray{"arpcp", "C", 30}};
    // The last value of each customer() row fills whichever field this adds, so for DOS rows it
    // has to be "T" or "F".
    f.append(dos ? QJsonArray{"debtor", "L", 1} : QJsonArray{"arpwebsite", "C", 40});
    return f;
}

QJsonArray customer(const char* code, const char* name, const char* person, const char* last)
{
    return QJsonArray{code, name, "1 Main Road", "", "", "555-1", "555-2", "555-3", "info@x.test", person, last};
}

int otherCount(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

// The first column of every row, joined by commas.
QString otherText(const QString& sql)
{
    return zephra::test::JoinedRows(sql);
}

// A register with two companies of an earlier accounting import, A1 (also in the file) and Z9 (not).
void addCodedCompanies(DataStore& store)
{
    // Each code gets a company tagged ACC and one contact named Old person. Both are unselected,
    // and each table's record number comes from NextRecordNumber.
    for (const char* code : {"A1", "Z9"}) {
        const int co = NextRecordNumber(store, QStringLiteral("company"));
        SqlQuery add(QStringLiteral("INSERT INTO company (record, name, code, impsrce, selected) "
                                    "VALUES (:r, :n, :c, 'ACC', :f)"));
        add.bind(":r", co).bind(":n", QStringLiteral("Old ") + code).bind(":c", code).bind(":f", false).exec();
        SqlQuery k(QStringLiteral("INSERT INTO contact (record, corecno, name, sex, selected) "
                                  "VALUES (:r, :co, 'Old person', 'M', :f)"));
        k.bind(":r", NextRecordNumber(store, QStringLiteral("contact"))).bind(":co", co).bind(":f", false).exec();
    }
}

ImportOtherJob::Summary runImport(DataStore& store, ImportOtherJob::Kind kind, const QString& location, bool clear)
{
    // The job gets the kind, the directory to read, the source tag ACC, and whether to clear
    // earlier imports first.
    ImportOtherJob job(store, {kind, location, QStringLiteral("ACC"), clear});
    return job.run();
}

TEST(ImportOther, WindowsAccountingClearRemovesOnlyCodesOfTheFile)
{
    TestDataDir dir;
    dir.initialise();
    addCodedCompanies(dir.store());
    QTemporaryDir loc;
    writeDbf(loc.filePath("ardata.dat"), accountingFields(false),
             {customer("A1", "Alpha Trading", "Ann Lee", "www.alpha.test"),
              customer("B2", "Beta Works", "", "www.beta.test")});
    const auto s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), true);
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // Both rows of the file are counted, even though B2 has no contact person.
    EXPECT_EQ(s.text(), "2 contacts added/updated");
    // Z9 is not in the file: it stays with its contact.
    EXPECT_EQ(otherCount("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno WHERE c.code = 'Z9'"), 1);
    // A1 was removed and added again from the file: one contact, the file's person.
    EXPECT_EQ(otherText("SELECT k.name FROM contact k JOIN company c ON c.record = k.corecno "
                   "WHERE c.code = 'A1'"),
              "Ann Lee");
    EXPECT_EQ(otherText("SELECT name || '|' || website || '|' || tel2 || '|' || contact FROM company WHERE code = 'A1'"),
              "Alpha Trading|www.alpha.test|555-2|Ann Lee");
    // A customer without a contact person brings the company only.
    EXPECT_EQ(otherCount("SELECT count(*) FROM company WHERE code = 'B2'"), 1);
    EXPECT_EQ(otherCount("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno WHERE c.code = 'B2'"), 0);
}

// Without Clear, the existing A1 company and its one contact are updated in place: the query
// returns a single row with the new company name and the file's person.
TEST(ImportOther, WindowsAccountingWithoutClearUpdatesTheFirstContact)
{
    TestDataDir dir;
    dir.initialise();
    addCodedCompanies(dir.store());
    QTemporaryDir loc;
    // One row: a braced single array would be taken for the rows themselves (copy), so append it.
    QJsonArray rows;
    // This is the single customer row for code A1.
    rows.append(customer("A1", "Alpha New", "Ann Lee", ""));
    writeDbf(loc.filePath("ARDATA.DAT"), accountingFields(false), rows);
    const auto s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), false);
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    EXPECT_EQ(s.text(), "1 contact added/updated");
    EXPECT_EQ(otherCount("SELECT count(*) FROM company WHERE code = 'A1'"), 1);
    EXPECT_EQ(otherText("SELECT k.name || '|' || c.name FROM contact k JOIN company c ON c.record = k.corecno "
                   "WHERE c.code = 'A1'"),
              "Ann Lee|Alpha New");
}

TEST(ImportOther, DosAccountingIgnoresNonDebtorsForRemovalAndImport)
{
    TestDataDir dir;
    dir.initialise();
    addCodedCompanies(dir.store());
    QTemporaryDir loc;
    // The debtor flags are Z9 F, C3 T and D4 F, so only C3 is a debtor.
    writeDbf(loc.filePath("ARPAC.DAT"), accountingFields(true),
             {customer("Z9", "Zeta Supplier", "Zed", "F"), customer("C3", "Gamma", "Gus", "T"),
              customer("D4", "Delta", "Dee", "F")});
    const auto s = runImport(dir.store(), ImportOtherJob::Kind::DosAccounting, loc.path(), true);
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // Only the debtor row counts.
    EXPECT_EQ(s.text(), "1 contact added/updated");
    // Z9 is in the file and Clear is on, but as a non-debtor its company keeps its old name.
    EXPECT_EQ(otherText("SELECT name FROM company WHERE code = 'Z9'"), "Old Z9"); // not a debtor: untouched
    EXPECT_EQ(otherCount("SELECT count(*) FROM company WHERE code = 'D4'"), 0);
    // A DOS file has no website field, so the website stays null; coalesce turns it into an empty
    // string.
    EXPECT_EQ(otherText("SELECT coalesce(website, '') || '|' || name FROM company WHERE code = 'C3'"), "|Gamma");
}

TEST(ImportOther, MissingFileEmptyTableAndOwnDirectoryChangeNothing)
{
    TestDataDir dir;
    dir.initialise();
    addCodedCompanies(dir.store());
    const int before = otherCount("SELECT count(*) FROM company");
    QTemporaryDir loc;
    // The directory is empty. The warning names the expected file with native separators, in upper
    // case.
    auto s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), true);
    EXPECT_TRUE(s.warning);
    EXPECT_EQ(s.fault, QStringLiteral("File ") + QDir::toNativeSeparators(loc.filePath("ARDATA.DAT")).toUpper() +
                           " not found");
    // The table has a header but no rows.
    writeDbf(loc.filePath("ARDATA.DAT"), accountingFields(false), {});
    s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), true);
    EXPECT_EQ(s.fault, "No data available in source table");
    // A file cut short is refused whole, not read with blank rows.
    writeDbf(loc.filePath("ARDATA.DAT"), accountingFields(false),
             {customer("A1", "Alpha", "Ann", ""), customer("B2", "Beta", "Bo", "")});
    // Each row is 1 + 10 + 40 + 90 + 45 + 40 + 30 + 40 = 296 bytes. Cutting 100 bytes removes the
    // end byte and 99 bytes of the second row.
    QFile::resize(loc.filePath("ARDATA.DAT"), QFileInfo(loc.filePath("ARDATA.DAT")).size() - 100);
    s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), true);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.fault.contains("cannot be read as a dBase table")) << s.fault.toStdString();
    // The source location here is the store's own data directory.
    s = runImport(dir.store(), ImportOtherJob::Kind::FormerVersion, dir.path(), true);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.fault, "Source location cannot be the same as the target directory");
    // checkLocation takes the source directory, the target directory and the file to look for.
    EXPECT_EQ(ImportOtherJob::checkLocation(dir.path(), dir.path(), "zephra.db"),
              "Source location cannot be the same as the target directory");
    EXPECT_EQ(ImportOtherJob::checkLocation(loc.path(), dir.path(), "ARPAC.DAT"), "Import file ARPAC.DAT not found");
    // A location of whitespace only counts as blank.
    EXPECT_EQ(ImportOtherJob::checkLocation(" ", dir.path(), "ARPAC.DAT"), "Directory cannot be blank");
    // An empty file name means no file is looked for, so the same directory as the target passes.
    EXPECT_EQ(ImportOtherJob::checkLocation(dir.path(), dir.path(), QString()), QString()); // other sources
    // No run above changed the register.
    EXPECT_EQ(otherCount("SELECT count(*) FROM company"), before);
}

TEST(ImportOther, FailureMidMergeLeavesTheRegisterAsItWas)
{
    TestDataDir dir;
    dir.initialise();
    addCodedCompanies(dir.store());
    for (const QString& sql :
         zephra::test::TestServer::faultTriggerSql("inject_fault", "INSERT", "contact", "NEW.name = 'Boom'", "injected fault"))
        SqlQuery(sql).exec();
    QTemporaryDir loc;
    // Clear is on and both A1 and Z9 are in the file. The third row's person is Boom, which fires
    // the trigger.
    writeDbf(loc.filePath("ARDATA.DAT"), accountingFields(false),
             {customer("A1", "Alpha", "Ann", ""), customer("Z9", "Zeta", "", ""), customer("E5", "Eps", "Boom", "")});
    const auto s = runImport(dir.store(), ImportOtherJob::Kind::WindowsAccounting, loc.path(), true);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.fault.contains("injected fault")) << s.fault.toStdString();
    // Both old companies and their contacts are still present, so the clearing done earlier in the
    // run is undone as well.
    EXPECT_EQ(otherText("SELECT c.name || ':' || k.name FROM company c JOIN contact k "
                   "ON k.corecno = c.record ORDER BY c.code"),
              "Old A1:Old person,Old Z9:Old person");
    EXPECT_EQ(otherCount("SELECT count(*) FROM company WHERE code = 'E5'"), 0);
}

// A former data directory made by this program, then taken back to an older schema (a column dropped).
class FormerDir {
public:
    // The constructor builds a complete database in the temporary directory: a business and a town
    // linked from Former Ltd, Lonely Co with no contact, and Fred Former with two occasion links.
    // It then drops one column each from contact and company, so the job has to read a schema
    // older than the current one.
    FormerDir()
    {
        DataStore old(m_dir.path(), QStringLiteral("formerbuild"));
        old.open();
        CreateTables(old);
        SeedTables(old);
        QSqlDatabase db = old.db();
        auto run = [&db](const QString& sql) { SqlQuery(db, sql).exec(); };
        run("INSERT INTO business (record, name) VALUES (900, 'Old Trade')");
        run("INSERT INTO town (record, name) VALUES (901, 'Oldtown')");
        run("INSERT INTO company (record, name, code, add1, busirecno, townrecno, selected) "
            "VALUES (10, 'Former Ltd', 'F1', 'Old Street 1', 900, 901, 1)");
        run("INSERT INTO company (record, name, selected) VALUES (11, 'Lonely Co', 0)");
        run("INSERT INTO contact (record, corecno, name, email, remarks, selected, sex, procsms) "
            "VALUES (20, 10, 'Fred Former', 'fred@former.test', 'likes tea', 1, 'M', 0)");
        // The two links use the lowest and highest seeded festival records.
        const int fest1 = SqlQuery(db, "SELECT min(record) FROM festival").scalar().toInt();
        const int fest2 = SqlQuery(db, "SELECT max(record) FROM festival").scalar().toInt();
        SqlQuery(db, "INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 20, :f)").bind(":f", fest1).exec();
        SqlQuery(db, "INSERT INTO confest (record, conrecno, festrecno) VALUES (2, 20, :f)").bind(":f", fest2).exec();
        run("ALTER TABLE contact DROP COLUMN dfax");
        run("ALTER TABLE company DROP COLUMN website");
    }
    QString path() const { return m_dir.path(); }

private:
    // The directory, and the database in it, is removed when the FormerDir is destroyed.
    QTemporaryDir m_dir;
};

TEST(ImportOther, FormerVersionTwiceAddsOccasionsOnceAndItsListEntries)
{
    TestDataDir dir;
    dir.initialise();
    FormerDir former;
    // The business name exists only in the former directory, so finding it later proves it was
    // brought across by name.
    ASSERT_EQ(otherCount("SELECT count(*) FROM business WHERE name = 'Old Trade'"), 0);
    for (int run = 0; run < 2; ++run) {
        // The first run does not clear; the second does.
        const auto s = runImport(dir.store(), ImportOtherJob::Kind::FormerVersion, former.path(), run == 1);
        ASSERT_TRUE(s.ok) << s.fault.toStdString();
        // The first run finds nothing earlier to clear. The second clears the contact and two
        // companies that the first run added.
        EXPECT_EQ(s.text(), QString(run == 0 ? "0 previous contacts cleared\n2 contacts added/updated"
                                             : "1 previous contact and 2 companies cleared\n2 contacts added/updated"));
        EXPECT_EQ(otherCount("SELECT count(*) FROM confest f JOIN contact k ON k.record = f.conrecno "
                        "WHERE k.name = 'Fred Former'"),
                  2);
    }
    // Without Clear the contact is found again and its occasions are not added twice.
    ASSERT_TRUE(runImport(dir.store(), ImportOtherJob::Kind::FormerVersion, former.path(), false).ok);
    EXPECT_EQ(otherCount("SELECT count(*) FROM confest f JOIN contact k ON k.record = f.conrecno "
                    "WHERE k.name = 'Fred Former'"),
              2);
    EXPECT_EQ(otherCount("SELECT count(*) FROM contact WHERE name = 'Fred Former'"), 1);
    // The business and town links are rebuilt through the register's own records, not the former
    // record numbers 900 and 901.
    EXPECT_EQ(otherText("SELECT b.name || '|' || t.name || '|' || c.code || '|' || c.add1 FROM company c "
                   "JOIN business b ON b.record = c.busirecno JOIN town t ON t.record = c.townrecno "
                   "WHERE c.name = 'Former Ltd'"),
              "Old Trade|Oldtown|F1|Old Street 1");
    // The imported contact carries the job's source tag ACC.
    EXPECT_EQ(otherText("SELECT email || '|' || remarks || '|' || impsrce FROM contact WHERE name = 'Fred Former'"),
              "fred@former.test|likes tea|ACC");
    // After three runs, Lonely Co still exists exactly once.
    EXPECT_EQ(otherCount("SELECT count(*) FROM company WHERE name = 'Lonely Co'"), 1);
    // The former directory is read, never written.
    DataStore check(former.path(), QStringLiteral("formercheck"));
    check.open();
    EXPECT_EQ(SqlQuery(check.db(), "SELECT count(*) FROM company").scalar().toInt(), 2);
}

} // namespace

namespace {

// A former data directory whose zephra.db cannot be read: damaged pages, or no database at all.
TEST(ImportOther, AFormerFileThatCannotBeReadIsNamedNotTheRegister)
{
    TestDataDir dir;
    dir.initialise();
    const int before = otherCount("SELECT count(*) FROM company");
    struct Case {
        const char* name;
        const char* fault;
    } cases[] = {{"damaged pages", "is damaged and cannot be imported"},
                 {"no database", "is not a data file of this program and cannot be imported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormerDir former;
        // The file name comes from DataStore::fileName, which the fault text must name.
        const QString file = QDir(former.path()).filePath(DataStore::fileName());
        QFile f(file);
        if (QByteArray(c.name) == "damaged pages") {
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The file must be longer than the region overwritten below, which ends at byte 6 ×
            // 4096.
            ASSERT_GT(f.size(), 8 * 4096);
            f.seek(2 * 4096);
            // Four 4096-byte blocks starting at byte 8192 are overwritten with the same byte
            // value.
            f.write(QByteArray(4 * 4096, '\x55'));
        } else {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file is replaced by 8192 bytes of the letter z, which is not a database at all.
            f.write(QByteArray(8192, 'z'));
        }
        f.close();
        const auto s = runImport(dir.store(), ImportOtherJob::Kind::FormerVersion, former.path(), true);
        EXPECT_FALSE(s.ok);
        // The fault starts with the former file's native path, so it names that file and not the
        // register.
        EXPECT_TRUE(s.fault.startsWith("The file " + QDir::toNativeSeparators(file) + " ")) << s.fault.toStdString();
        EXPECT_TRUE(s.fault.contains(c.fault)) << s.fault.toStdString();
        EXPECT_FALSE(s.fault.contains("/fr")) << s.fault.toStdString();
        // The register is unchanged after either kind of failure.
        EXPECT_EQ(otherCount("SELECT count(*) FROM company"), before);
    }
}

} // namespace
