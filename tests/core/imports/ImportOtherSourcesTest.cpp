/*
 * Tests the wizard import of other sources from CSV, xlsx, dBase and vCard files. Each test writes
 * its input: text directly, xlsx through openpyxl and dBase through Python's struct module, both
 * run as a separate Python process. It then runs ImportOtherSourcesJob with the source tag WIZARD
 * against a fresh TestDataDir store and reads the register back as joined text. XlsxSheetReader
 * and ImportTableFile are also checked directly. Further tests cover rollback after a fault
 * injected by a trigger, invalid and over-long values, a workbook claiming an impossible row, and
 * saving, loading and removing mappings by name.
 */
#include "core/datastore/SqlQuery.h"
#include "core/imports/ImportOtherSourcesJob.h"
#include "core/imports/ImportTableFile.h"
#include "core/imports/ImportWizardMapping.h"
#include "core/imports/XlsxSheetReader.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Truncating makes a later write to the same path replace the old contents, which
// sourcesFirstImport's callers rely on when they reuse first.csv. A failed ASSERT here returns
// only from this helper, so the calling test goes on running.
void sourcesWrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a Python script (Debian's interpreter, with openpyxl) with the path as its argument.
void sourcesPython(const char* script, const QString& path)
{
    QProcess p;
    // The script is passed with -c, so the path arrives in the script as sys.argv[1].
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // The wait is capped at 60 seconds; a hung interpreter fails the assertion instead of blocking
    // the test.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

// A workbook as a spreadsheet program writes it: shared strings, numbers, a date and a gap;
// one cell then made an inline string of two rich-text runs, as other writers store text.
const char* const kWorkbookWriter = R"PY(
import sys, re, datetime, zipfile, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Contacts'
ws.append(['Company', 'Person', 'E-mail', 'Mobile', 'Since'])
ws.append(['Acme Pte Ltd', 'Ann Tan', 'ann@acme.test', 91234567, datetime.date(2024, 3, 5)])
ws.append(['Acme Pte Ltd', None, 'sales@acme.test', 1.5, None])
ws.append(['INLINE', 'Bob Lim', 'bob@beta.test'])
ws.append([])
ws.append(['Gamma', 'No Mail'])
wb.save(sys.argv[1])
with zipfile.ZipFile(sys.argv[1]) as z:
    parts = {n: z.read(n) for n in z.namelist()}
sheet = parts['xl/worksheets/sheet1.xml'].decode()
sheet, n = re.subn(r'<c r="A4"[^>]*>.*?</c>', '<c r="A4" t="inlineStr"><is><r><t xml:space="preserve">Beta </t></r>'
                   '<r><rPr><b/></rPr><t>Works</t></r></is></c>', sheet)
assert n == 1
parts['xl/worksheets/sheet1.xml'] = sheet.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in parts.items():
        z.writestr(name, data)
)PY";

// The file is a dBase table of two rows with four character fields. The header is 32 bytes, then
// 32 bytes per field descriptor, then one terminator byte: 32 + 128 + 1 = 161. Each record is a
// leading blank byte plus the field widths: 1 + 30 + 30 + 40 + 15 = 116 bytes, with every value
// padded with spaces. The file ends with byte 0x1A.
const char* const kSourcesDbfWriter = R"PY(
import struct, sys
fields = [('COMPANY', 30), ('PERSON', 30), ('EMAIL', 40), ('HP', 15)]
rows = [('Delta Co', 'Dee Ong', 'dee@delta.test', '8111'), ('Delta Co', 'Dan Ong', 'dan@delta.test', '8222')]
hlen = 32 + 32 * len(fields) + 1
rlen = 1 + sum(size for _, size in fields)
out = [struct.pack('<BBBBIHH20x', 3, 124, 5, 6, len(rows), hlen, rlen)]
for name, size in fields:
    out.append(struct.pack('<11sc4xBB14x', name.encode(), b'C', size, 0))
out.append(b'\r')
for row in rows:
    out.append(b' ' + b''.join(v.encode('latin-1').ljust(size) for v, (_, size) in zip(row, fields)))
out.append(b'\x1a')
open(sys.argv[1], 'wb').write(b''.join(out))
)PY";

// The first column of every row, joined by semicolons.
QString sourcesText(const QString& sql)
{
    return zephra::test::JoinedRows(sql, QStringLiteral(";"));
}

ImportOtherSourcesJob::Summary sourcesRun(DataStore& store, const QString& file, const ImportWizardMapping& m)
{
    ImportOtherSourcesJob job(store, {file, m, QStringLiteral("WIZARD")});
    return job.run();
}

const char* const kSourcesRegister = "SELECT c.name || ':' || k.name || ':' || "
                              "k.shortname || ':' || k.email FROM contact k JOIN company c ON "
                              "c.record = k.corecno WHERE k.impsrce = 'WIZARD' ORDER BY k.record";

// One contact imported from `csv` (Acme, Ann): the register as it then reads.
QString sourcesFirstImport(TestDataDir& dir, const QString& csv)
{
    // The default mapping takes the first row as headings, so this file gives exactly one contact.
    sourcesWrite(csv, "Company,Name,Email\nAcme,Ann,ann@acme.test\n");
    EXPECT_TRUE(sourcesRun(dir.store(), csv, ImportWizardMapping{}).ok);
    return sourcesText(kSourcesRegister);
}

} // namespace

TEST(XlsxSheet, ReadsStringsNumbersDatesAndGapsOfAWorkbookWrittenByOpenpyxl)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("book.xlsx");
    sourcesPython(kWorkbookWriter, path);
    XlsxSheetReader sheet;
    ASSERT_TRUE(sheet.open(path)) << sheet.faultText().toStdString();
    QMap<qint64, QStringList> rows;
    qint64 number = 0;
    QStringList cells;
    // nextRow reports the row number the sheet gives, so the map is keyed by sheet row and shows
    // where rows are missing.
    while (sheet.nextRow(number, cells))
        rows.insert(number, cells);
    EXPECT_TRUE(sheet.faultText().isEmpty()) << sheet.faultText().toStdString();
    EXPECT_EQ(rows.value(1), (QStringList{"Company", "Person", "E-mail", "Mobile", "Since"}));
    // The integer cell comes back without a decimal part, and the date cell as dd/mm/yyyy text.
    EXPECT_EQ(rows.value(2), (QStringList{"Acme Pte Ltd", "Ann Tan", "ann@acme.test", "91234567", "05/03/2024"}));
    // The empty Person cell inside the row becomes "", while the empty trailing Since cell is
    // dropped, which leaves four cells.
    EXPECT_EQ(rows.value(3), (QStringList{"Acme Pte Ltd", "", "sales@acme.test", "1.5"}));
    // The two inline rich-text runs "Beta " and "Works" are joined and their formatting is
    // dropped.
    EXPECT_EQ(rows.value(4), (QStringList{"Beta Works", "Bob Lim", "bob@beta.test"}));
    // Row 5 may be missing from the sheet altogether; value() then gives an empty list, so the
    // check passes either way.
    EXPECT_TRUE(rows.value(5).join("").isEmpty());
    EXPECT_EQ(rows.value(6), (QStringList{"Gamma", "No Mail"}));
    EXPECT_EQ(rows.lastKey(), 6);

    // Through the wizard's reader the rows the sheet leaves out come as empty rows.
    ImportTableFile file;
    ASSERT_TRUE(file.open(path, true));
    QStringList row;
    QList<QStringList> read;
    while (file.next(row))
        read << row;
    // There are five rows for six sheet rows, and row 1 is not among them. Index 3 is row 5, the
    // gap, and index 4 is row 6.
    ASSERT_EQ(read.size(), 5);
    EXPECT_TRUE(read.at(3).isEmpty());
    EXPECT_EQ(read.at(4), (QStringList{"Gamma", "No Mail"}));

    // The result is a zero-based column: AB is 1 × 26 + 2 = 28 counting from one, which gives 27.
    EXPECT_EQ(XlsxSheetReader::columnOfReference("AB12"), 27);
    EXPECT_TRUE(XlsxSheetReader::isDateFormat("dd/mm/yyyy"));
    // The colour in brackets and the quoted "dm" literal must not be taken as date tokens.
    EXPECT_FALSE(XlsxSheetReader::isDateFormat("[Red]0.00;\"dm\"0"));
    QTemporaryDir other;
    sourcesWrite(other.filePath("not.xlsx"), "Company,Person\n");
    // A CSV text file with an .xlsx name is refused even though the same reader object opened a
    // real workbook before.
    EXPECT_FALSE(sheet.open(other.filePath("not.xlsx")));
    EXPECT_FALSE(sheet.faultText().isEmpty());
}

// The same merge rules over each format the wizard reads: consecutive rows of one company
// form one group, rows without e-mail are skipped, a contact named only by e-mail gets the
// part before "@" as short name; importing again adds nothing.
TEST(ImportOtherSources, EachFormatFillsTheStagingTableAndMerges)
{
    QTemporaryDir tmp;
    struct Case {
        const char* file;
        ImportWizardMapping mapping;
        const char* expected;
    };
    const QString csv = tmp.filePath("IMPORT.TXT");
    // The file has no heading row and uses semicolons and CRLF. Row 3 has no company, so the
    // expected text puts Solo under OTHER SOURCES. Row 4 has no e-mail and is skipped.
    sourcesWrite(csv, "Acme;Ann Tan;ann@acme.test;9123\r\nAcme;;sales@acme.test;\r\n;Solo;solo@x.test;\r\nAcme;No Mail;;\r\n");
    sourcesPython(kWorkbookWriter, tmp.filePath("book.xlsx"));
    sourcesPython(kSourcesDbfWriter, tmp.filePath("people.dbf"));
    sourcesWrite(tmp.filePath("cards.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kim;Kara;;;\r\nFN:Kara Kim\r\n"
                                            "ORG:Kappa Ltd\r\nEMAIL;TYPE=INTERNET:kara@kappa.test\r\nEND:VCARD\r\n");
    ImportWizardMapping noHeadings;
    noHeadings.firstRowHeadings = false;
    ImportWizardMapping vcard; // the vCard columns are the address-book items
    vcard.column = {7, 1, 5, 4};
    const Case cases[] = {
        {"IMPORT.TXT", noHeadings,
         "Acme:Ann Tan:Ann Tan:ann@acme.test;Acme:sales@acme.test:sales:sales@acme.test;"
         "OTHER SOURCES:Solo:Solo:solo@x.test"},
        {"book.xlsx", ImportWizardMapping{},
         "Acme Pte Ltd:Ann Tan:Ann Tan:ann@acme.test;Acme Pte Ltd:sales@acme.test:sales:sales@acme.test;"
         "Beta Works:Bob Lim:Bob Lim:bob@beta.test"},
        {"people.dbf", ImportWizardMapping{}, "Delta Co:Dee Ong:Dee Ong:dee@delta.test;Delta Co:Dan Ong:Dan Ong:dan@delta.test"},
        {"cards.vcf", vcard, "Kappa Ltd:Kara:Kara:kara@kappa.test"},
    };
    // Each case gets its own TestDataDir, so the registers of different formats never mix.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestDataDir dir;
        dir.initialise();
        const auto s = sourcesRun(dir.store(), tmp.filePath(c.file), c.mapping);
        ASSERT_TRUE(s.ok) << s.fault.toStdString();
        EXPECT_EQ(sourcesText(kSourcesRegister), c.expected);
        // The count is one more than the number of separators: the IMPORT.TXT text holds two ";",
        // so 3 contacts and "3 records imported".
        const int contacts = int(QString(c.expected).count(';') + 1);
        EXPECT_EQ(s.text(), QString::number(contacts) + (contacts == 1 ? " record imported" : " records imported"));
        // The staging table keeps the rows of this import.
        EXPECT_GE(SqlQuery("SELECT count(*) FROM oimpsrce").scalar().toInt(), contacts);
        // Every imported contact is expected to carry these fixed defaults and the job's tag in
        // source as well as impsrce.
        EXPECT_EQ(sourcesText("SELECT count(*) FROM contact WHERE impsrce = 'WIZARD' AND salutation = '<none>' "
                              "AND source = 'WIZARD' AND sex = 'M'"),
                  QString::number(contacts));
        // A second run of the same file must find every contact already present.
        const auto again = sourcesRun(dir.store(), tmp.filePath(c.file), c.mapping);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.text(), "0 records imported");
        EXPECT_EQ(sourcesText(kSourcesRegister), c.expected);
    }
}

TEST(ImportOtherSources, FailureMidMergeLeavesTheRegisterAndTheStagingTableAsTheyWere)
{
    TestDataDir dir;
    dir.initialise();
    QTemporaryDir tmp;
    const QString csv = tmp.filePath("first.csv");
    const QString before = sourcesFirstImport(dir, csv);
    // The trigger makes the insert of a contact named Boom fail with the text "injected fault".
    // Bea comes before Boom in the file, so the checks below show that her insert is undone too.
    for (const QString& sql :
         zephra::test::TestServer::faultTriggerSql("inject_fault", "INSERT", "contact", "NEW.name = 'Boom'", "injected fault"))
        SqlQuery(sql).exec();
    sourcesWrite(csv, "Company,Name,Email\nBeta,Bea,bea@beta.test\nBeta,Boom,boom@beta.test\n");
    const auto s = sourcesRun(dir.store(), csv, ImportWizardMapping{});
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.fault.contains("injected fault")) << s.fault.toStdString();
    EXPECT_EQ(sourcesText(kSourcesRegister), before);
    EXPECT_EQ(sourcesText("SELECT count(*) FROM company WHERE name = 'Beta'"), "0");
    // The staging table still holds only the row of the first import, so it is restored along with
    // the register.
    EXPECT_EQ(sourcesText("SELECT conname FROM oimpsrce"), "Ann");
}

// An address that breaks the rule is left out: a named contact is kept without it, a row
// named only by it gives no one; the summary counts and names them.
TEST(ImportOtherSources, AddressesThatBreakTheRuleAreLeftOutAndNamed)
{
    TestDataDir dir;
    dir.initialise();
    QTemporaryDir tmp;
    const QString csv = tmp.filePath("people.csv");
    // The quoted e-mail cell spans three lines through embedded CRLFs. The second row has no name
    // and an invalid address.
    sourcesWrite(csv, "Company,Name,Email\nAcme,Eve,\"<v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.ccc>\"\n"
                      "Acme,,not an address\nAcme,Gus,gus@acme.test\n");
    const auto s = sourcesRun(dir.store(), csv, ImportWizardMapping{});
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // Eve is kept with an empty address. The nameless row with a bad address yields no contact.
    EXPECT_EQ(sourcesText(kSourcesRegister), "Acme:Eve:Eve:;Acme:Gus:Gus:gus@acme.test");
    EXPECT_EQ(s.emails.count(), 2);
    EXPECT_TRUE(s.text().startsWith("2 records imported\n\n2 e-mail addresses were not valid")) << s.text().toStdString();
    // In the summary the line breaks are removed from the bad value. A row is named by its contact
    // name, or by its company when it has no name.
    EXPECT_TRUE(s.text().contains("row 1, Eve: \"<v@ee.cc>RCPT TO:x@ev.ilNOOP <a@bb.ccc>\"; row 2, Acme: \"not an address\""))
        << s.text().toStdString();
}

// A workbook that claims a row no sheet holds, and values longer than their fields: the first
// fails with its reason and changes nothing, the second is imported with the cuts counted.
TEST(ImportOtherSources, HostileWorkbookFailsAndLongValuesAreCounted)
{
    TestDataDir dir;
    dir.initialise();
    QTemporaryDir tmp;
    const QString csv = tmp.filePath("first.csv");
    const QString before = sourcesFirstImport(dir, csv);

    const QString book = tmp.filePath("claims.xlsx");
    sourcesPython(R"PY(
import sys, openpyxl, re, zipfile
wb = openpyxl.Workbook()
wb.active.append(['Company', 'Name', 'Email'])
wb.active.append(['Beta', 'Bea', 'bea@beta.test'])
wb.save(sys.argv[1])
with zipfile.ZipFile(sys.argv[1]) as z:
    parts = {n: z.read(n) for n in z.namelist()}
parts['xl/worksheets/sheet1.xml'] = parts['xl/worksheets/sheet1.xml'].replace(
    b'</sheetData>', b'<row r="2000000000"><c r="A2000000000" t="inlineStr"><is><t>x</t></is></c></row></sheetData>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in parts.items():
        z.writestr(name, data)
)PY",
                  book);
    auto s = sourcesRun(dir.store(), book, ImportWizardMapping{});
    EXPECT_FALSE(s.ok);
    // 2,000,000,000 is past the 1,048,576-row limit, so the whole file is refused before anything
    // is merged.
    EXPECT_EQ(s.fault, "The worksheet has a row past row 1,048,576, the last a worksheet can hold");
    EXPECT_EQ(sourcesText(kSourcesRegister), before);
    EXPECT_EQ(sourcesText("SELECT conname FROM oimpsrce"), "Ann");

    // The company value has 75 characters. The address has 45 + 10 = 55 characters, which is
    // longer than its field.
    const QByteArray longCompany(75, 'C');
    const QByteArray longMail = QByteArray(45, 'm') + "@beta.test";
    sourcesWrite(csv, "Company,Name,Email\n" + longCompany + ",Bea,bea@beta.test\nBeta,Bob," + longMail + "\n");
    s = sourcesRun(dir.store(), csv, ImportWizardMapping{});
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // The summary shows the first cut value as 57 characters plus "...". The long address is
    // reported as left out, not cut.
    EXPECT_EQ(s.text(), "1 record imported\n\nValues longer than their field were cut to fit: Company name 1.\n"
                        "First: row 2 Company name \"" + QString(57, 'C') + "...\".\n\n"
                        "E-mail addresses longer than their field were left out: E-mail 1.\n"
                        "First: row 3 E-mail \"" + QString::fromLatin1(longMail) + "\".");
    // The stored name is cut to 70 characters.
    EXPECT_EQ(sourcesText("SELECT name FROM company WHERE name LIKE 'CCC%'"), QString(70, 'C'));
}

TEST(ImportOtherSources, MappingsAreSavedLoadedAndDeletedByName)
{
    ImportWizardMapping m;
    m.column = {2, -1, 0, 1};
    m.firstRowHeadings = false;
    // The name contains a slash and spaces, so save, load and remove must all handle it as a plain
    // key.
    m.save("Trade fair / 2024");
    ImportWizardMapping back;
    ASSERT_TRUE(ImportWizardMapping::load("Trade fair / 2024", back));
    EXPECT_EQ(back, m);
    EXPECT_TRUE(ImportWizardMapping::savedNames().contains("Trade fair / 2024"));
    // An index of -1 leaves its entry out. Any other index becomes a one-based Field name, so 2
    // gives Field3.
    EXPECT_EQ(m.text(), (QStringList{"coname=Field3", "conemail=Field1", "hphone=Field2"}));
    ImportWizardMapping::remove("Trade fair / 2024");
    EXPECT_FALSE(ImportWizardMapping::load("Trade fair / 2024", back));
    EXPECT_FALSE(ImportWizardMapping::savedNames().contains("Trade fair / 2024"));
}
