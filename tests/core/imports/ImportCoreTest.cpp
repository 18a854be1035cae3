/*
 * Runs the contact import from file to tables, using a test data directory. CSV and vCard readers
 * feed an ImportJob, which merges rows into the company and contact tables, and Import11kJob loads
 * a plain list of addresses. Each test writes a file with WriteBytes and runs a job, either
 * through the fixture's importCsv or directly. It then checks the job's Summary and the tables
 * through small SQL helpers. Tests that loop over cases empty contact and company first, so each
 * case sees only its own rows.
 */
#include "core/datastore/SqlQuery.h"
#include "core/imports/Import11kJob.h"
#include "core/imports/ImportColumns.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportJob.h"
#include "core/imports/ImportMerge.h"
#include "core/imports/ImportVcardReader.h"
#include "support/TestDataDir.h"
#include <QFile>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Reads a narrow literal as UTF-8. Every accented string in these cases is written that way.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

using zephra::test::WriteBytes;

// Re-encodes text into the named character set, so a test can write a file in windows-1252 or in
// either UTF-16 byte order.
QByteArray encoded(const QString& text, const char* encoding)
{
    return zephra::test::EncodedText(text, encoding);
}

// The twelve items in the default order, the first `ticked` names ticked in the given order.
QList<ImportListEntry> listOf(const QStringList& ticked)
{
    QList<ImportListEntry> list;
    // Ticked captions go first, in the caller's order, and fieldOfCaption turns each caption into
    // its field.
    for (const QString& name : ticked)
        list.append({ImportColumns::fieldOfCaption(name), true, {}});
    // parseList of an empty string gives the default list. Each default entry whose caption was
    // not ticked is appended as it came, so no field appears twice.
    for (const ImportListEntry& e : ImportColumns::parseList(QString()))
        if (!ticked.contains(ImportColumns::caption(ImportField(e.field))))
            list.append(e);
    return list;
}

// One contact joined to its company, with fields in the order importedRows selects them. NULLs
// arrive as empty strings, so expectations can use "".
struct Row {
    QString company, add1, add2, add3, postcode, contact, salutation, email, hphone, designate;
};

// Every imported contact with its company, in record order.
std::vector<Row> importedRows()
{
    // coalesce turns NULL into '' so a missing value equals an empty expectation. The expected
    // rows rely on contact records rising in file order.
    SqlQuery q("SELECT c.name, coalesce(c.add1,''), coalesce(c.add2,''), coalesce(c.add3,''), coalesce(c.postcode,''),"
               " k.name, coalesce(k.salutation,''), coalesce(k.email,''), coalesce(k.hphone,''),"
               " coalesce(k.designate,'') FROM contact k JOIN company c ON c.record = k.corecno ORDER BY k.record");
    q.exec();
    std::vector<Row> rows;
    while (q.next()) {
        Row r;
        // Targets in the SELECT's column order, so index i receives column i. The loop bound of 10
        // must match both.
        QString* f[] = {&r.company, &r.add1, &r.add2, &r.add3, &r.postcode, &r.contact, &r.salutation, &r.email,
                        &r.hphone, &r.designate};
        for (int i = 0; i < 10; ++i)
            *f[i] = q.value(i).toString();
        rows.push_back(r);
    }
    return rows;
}

// Returns the first column of the first row as an int. Callers use it for counts, and also to
// fetch a single record number or length.
int count(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

class ImportCore : public ::testing::Test {
protected:
    // Prepares the directory and its store before any test writes files or runs a job against
    // them.
    void SetUp() override { dir.initialise(); }

    // Imports a CSV file with the column list proposed by its heading line, or `list`.
    ImportJob::Summary importCsv(const QString& name, const QList<ImportListEntry>& list = {},
                                 const QString& source = "OUTLOOK", bool clear = false)
    {
        // This reader does the import. A separate reader, head, is opened only to read the heading
        // line, so this one still starts at the file's beginning.
        ImportCsvReader reader(dir.file(name));
        QList<ImportListEntry> use = list;
        if (use.isEmpty()) {
            ImportCsvReader head(dir.file(name));
            QStringList headings;
            // A failed open or read is recorded as a test failure, but the import still proceeds
            // with whatever the headings propose.
            EXPECT_TRUE(head.open() && head.readFields(headings));
            // An empty proposal means no heading was recognised. The message then prints the
            // headings joined by | to show what was seen.
            use = ImportColumns::proposeFromHeadings(headings);
            EXPECT_FALSE(use.isEmpty()) << headings.join('|').toStdString();
        }
        // The column layout must be set on the reader before the job reads any row.
        reader.setColumns(ImportColumns::columnsOf(use));
        // The options are the source tag and whether rows earlier imported under that tag are
        // cleared first.
        ImportJob job(dir.store(), reader, {source, clear});
        return job.run();
    }

    TestDataDir dir;
};

} // namespace

// Files shaped as real programs write them, each merged and checked row by row.
TEST_F(ImportCore, FilesOfRealAddressBooksMergeRowByRow)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<Row> expected;
    };
    // Quoted fields with doubled quotes, commas, and a CRLF inside the street. The second person
    // has no company, so the expected company is that person's name.
    const QString desktop =
        U("\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\",\"Department\",\"Job Title\","
          "\"Business Street\",\"Business Street 2\",\"Business City\",\"Business Postal Code\",\"Business Fax\","
          "\"Business Phone\",\"Mobile Phone\",\"E-mail Address\",\"E-mail Display Name\"\r\n"
          "\"Dr.\",\"Renée\",\"\",\"Dubois\",\"\",\"Atelier \"\"Lumière\"\", Lyon\",\"Sales\",\"Directrice, ventes\","
          "\"12 rue de la Paix\r\nBâtiment B\",\"\",\"Lyon\",\"69002\",\"+33 4 78 00 00 01\",\"+33 4 78 00 00 00\","
          "\"+33 612345678\",\"renee@lumiere.fr\",\"Renée Dubois (renee@lumiere.fr)\"\r\n"
          "\"\",\"Jürgen\",\"K.\",\"Weiß\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"jw@example.de\",\"\"\r\n");
    // Unquoted and LF-ended, with different captions. Tom's Name Prefix "Mr" becomes his
    // salutation, while Ana, who has none, gets "Mr.".
    const QString web =
        U("Name,Given Name,Additional Name,Family Name,Name Prefix,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
          "Phone 1 - Value,Organization 1 - Name,Organization 1 - Title\n"
          "Ana María López,Ana,María,López,,* Work,ana@example.es,Mobile,+34 600 000 000,\"Pérez, Hijos S.L.\",CEO\n"
          "Tom Li,Tom,,Li,Mr,* Home,tom@example.com,,,,\n");
    // Semicolon-delimited, with a two-line quoted street. It is written as windows-1252 below.
    const QString semicolon = U("First Name;Last Name;Company;Street;Zip Code;E-mail Address\r\n"
                                "Zoë;Müller;Café Größe;\"Hauptstraße 5\r\n2. OG\";80331;zoe@cafe.de\r\n");
    // Written once as windows-1252 and once as UTF-8 after a UTF-8 byte-order mark. Both must give
    // the same two rows.
    const QString latin = U("First Name,Last Name,Company,E-mail Address\r\nJosé,Señor,Straße & Söhne,jose@x.com\r\n"
                            "Hélène,Gauß,Straße & Söhne,helene@x.com\r\n");
    // Every line, the last one too, ends with a lone carriage return.
    const QString cr = U("First Name,Last Name,E-mail Address\rAnn,Lee,ann@x.com\rBen,Ode,ben@x.com\r");
    // Tab-delimited, and written as UTF-16LE after an FF FE byte-order mark.
    const QString tabbed = U("First Name\tLast Name\tCompany\tMobile Phone\nÅsa\tNyström\tÖresund AB\t+46 70 1\n");
    // Expected rows follow the Row field order. Street lines fill add1 and add2, hphone takes the
    // mobile number rather than the business phone, and Job Title lands in designate.
    std::vector<Case> cases = {
        {"desktop.csv", desktop.toUtf8(),
         {{U("Atelier \"Lumière\", Lyon"), U("12 rue de la Paix"), U("Bâtiment B"), "", "69002", U("Renée Dubois"),
           "Dr.", "renee@lumiere.fr", "+33 612345678", U("Directrice, ventes")},
          {U("Jürgen K. Weiß"), "", "", "", "", U("Jürgen K. Weiß"), "Mr.", "jw@example.de", "", ""}}},
        {"web.csv", web.toUtf8(),
         {{U("Pérez, Hijos S.L."), "", "", "", "", U("Ana María López"), "Mr.", "ana@example.es", "", "CEO"},
          {"Tom Li", "", "", "", "", "Tom Li", "Mr", "tom@example.com", "", ""}}},
        {"semicolon.csv", encoded(semicolon, "windows-1252"),
         {{U("Café Größe"), U("Hauptstraße 5"), "2. OG", "", "80331", U("Zoë Müller"), "Mr.", "zoe@cafe.de", "", ""}}},
        {"latin.csv", encoded(latin, "windows-1252"),
         {{U("Straße & Söhne"), "", "", "", "", U("José Señor"), "Mr.", "jose@x.com", "", ""},
          {U("Straße & Söhne"), "", "", "", "", U("Hélène Gauß"), "Mr.", "helene@x.com", "", ""}}},
        {"bom.csv", QByteArray("\xEF\xBB\xBF") + latin.toUtf8(),
         {{U("Straße & Söhne"), "", "", "", "", U("José Señor"), "Mr.", "jose@x.com", "", ""},
          {U("Straße & Söhne"), "", "", "", "", U("Hélène Gauß"), "Mr.", "helene@x.com", "", ""}}},
        {"mac.csv", cr.toUtf8(),
         {{"Ann Lee", "", "", "", "", "Ann Lee", "Mr.", "ann@x.com", "", ""},
          {"Ben Ode", "", "", "", "", "Ben Ode", "Mr.", "ben@x.com", "", ""}}},
        {"utf16.csv", QByteArray("\xFF\xFE") + encoded(tabbed, "UTF-16LE"),
         {{U("Öresund AB"), "", "", "", "", U("Åsa Nyström"), "Mr.", "", "+46 70 1", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied so that importedRows returns only this case's rows.
        SqlQuery("DELETE FROM contact").exec();
        SqlQuery("DELETE FROM company").exec();
        WriteBytes(dir.file(c.name), c.bytes);
        // No list is passed, so each file's own heading line decides its columns and its delimiter
        // is detected.
        const ImportJob::Summary s = importCsv(c.name);
        ASSERT_TRUE(s.ok) << s.fault.toStdString();
        const std::vector<Row> rows = importedRows();
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& a = rows[i];
            const Row& e = c.expected[i];
            EXPECT_EQ(a.company, e.company);
            EXPECT_EQ(a.add1, e.add1);
            EXPECT_EQ(a.add2, e.add2);
            EXPECT_EQ(a.add3, e.add3);
            EXPECT_EQ(a.postcode, e.postcode);
            EXPECT_EQ(a.contact, e.contact);
            EXPECT_EQ(a.salutation, e.salutation);
            EXPECT_EQ(a.email, e.email);
            EXPECT_EQ(a.hphone, e.hphone);
            EXPECT_EQ(a.designate, e.designate);
        }
    }
}

TEST_F(ImportCore, DetectsCharacterSetAndDelimiter)
{
    EXPECT_EQ(ImportTextDecoder::detectBytes(encoded(U("Renée,Weiß\r\n"), "windows-1252")), "WINDOWS-1252");
    EXPECT_EQ(ImportTextDecoder::detectBytes(U("Renée,Weiß\r\n").toUtf8()), "UTF-8");
    // The leading FF FE bytes decide UTF-16LE, even though almost nothing follows them.
    EXPECT_EQ(ImportTextDecoder::detectBytes("\xFF\xFEx\0"), "UTF-16LE");
    // Semicolon wins even though a quoted value on the second line holds a comma.
    EXPECT_EQ(ImportCsvReader::detectDelimiter("a;b;c\n1;\"2,5\";3\n"), ';');
    // Tab wins over the single comma in the heading, because tabs appear consistently on both
    // lines.
    EXPECT_EQ(ImportCsvReader::detectDelimiter("a\tb, c\tc\n1\t2\t3\n"), '\t');
    EXPECT_EQ(ImportCsvReader::detectDelimiter("a,b\n1,2\n"), ',');
    // With no delimiter seen at all, the comma is the fallback.
    EXPECT_EQ(ImportCsvReader::detectDelimiter("single column\n"), ',');
}

TEST_F(ImportCore, FileCharacterSetSeenWholeAcrossThePiecesItIsReadIn)
{
    // head is 1048575 bytes. The é that follows puts its two bytes at offsets 1048575 and 1048576,
    // across the first piece boundary, and the € case starts one byte earlier so its three bytes
    // straddle it.
    const QByteArray head((1 << 20) - 1, 'a'); // the reader's pieces are 1 MiB
    struct Case {
        QByteArray bytes;
        bool utf8;
    } cases[] = {
        {head + U("é,ß\r\n").toUtf8(), true},                      // a two-byte sequence across the piece end
        {head.left(head.size() - 1) + U("€\r\n").toUtf8(), true}, // three bytes across it
        {head + "\xE9,x\r\n", false},                              // a byte no UTF-8 sequence allows
        {QByteArray("Ren\xC3"), false},                              // a sequence cut off by the end
    };
    // detectFile must judge the whole file, joining a sequence split across pieces. A lone 0xE9
    // byte, or a sequence cut off by the end of the file, makes it not UTF-8.
    for (const Case& c : cases) {
        WriteBytes(dir.file("cs.csv"), c.bytes);
        EXPECT_EQ(ImportTextDecoder::detectFile(dir.file("cs.csv")) == "UTF-8", c.utf8)
            << c.bytes.right(8).toHex().constData();
    }
}

TEST_F(ImportCore, StreetLinesSplitAtEveryKindOfLineEnd)
{
    struct Case {
        const char* street;
        QStringList lines;
    } cases[] = {
        {"One street", {"One street", "", ""}},
        {"a\r\nb\nc\rd", {"a", "b", "c d"}},
        {"a\r\n\r\n\r\n x\t", {"a", "", "x"}},
        {"\x01" "a\x1f\n\nb\n", {"a", "", "b"}},
    };
    // In each case here splitAddress gives three lines. CRLF, LF and CR all end a line, and lines
    // beyond the second join onto the third with spaces ("c" and "d" give "c d"). Control
    // characters are dropped and surrounding whitespace is trimmed.
    for (const Case& c : cases)
        EXPECT_EQ(ImportRecord::splitAddress(U(c.street)), c.lines) << c.street;
}

TEST_F(ImportCore, ThreeColumnFileMakesOneCompanyPerPersonAndRepeatsAddNothing)
{
    WriteBytes(dir.file("OUTIMP.CSV"), "First Name,Last Name,E-mail Address\r\nAnn,Lee,ann@x.com\r\n,Nobody,"
                                       "n@x.com\r\nBen,Ode,ben@x.com\r\n");
    // Three ticked captions map to Field1 to Field3 in the order given.
    const auto list = listOf({"First Name", "Last Name", "E-mail Address"});
    EXPECT_EQ(ImportColumns::mappingText(list), QStringList({"fname=Field1", "lname=Field2", "email=Field3"}));
    // Three rows are read, but only two people result, so one row adds neither a company nor a
    // contact.
    ImportJob::Summary s = importCsv("OUTIMP.CSV", list);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.text(), "3 records imported. 2 companies and 2 contacts added.");
    // With no Company column, the company takes the person's name, email and contact, and carries
    // the source tag in impsrce.
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE name = 'Ann Lee' AND email = 'ann@x.com' AND contact = "
                    "'Ann Lee' AND impsrce = 'OUTLOOK'"),
              1);
    // Both contacts get the defaults sex M and salutation Mr. They are linked to the source and
    // salute tables by record number, and firstcontact is set.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE sex = 'M' AND salutation = 'Mr.' AND source = 'OUTLOOK' AND "
                    "sourcerecno = (SELECT record FROM source WHERE name = 'OUTLOOK') AND saluterecno = (SELECT record "
                    "FROM salute WHERE name = 'Mr.') AND firstcontact IS NOT NULL"),
              2);
    // The same file again adds nothing.
    s = importCsv("OUTIMP.CSV", list);
    // Rows already in the register are matched, so re-running the same file adds no records.
    EXPECT_EQ(s.text(), "3 records imported. 0 companies and 0 contacts added.");
    EXPECT_EQ(count("SELECT count(*) FROM contact"), 2);
    // Record numbers come from the counters.
    EXPECT_EQ(count("SELECT lastno FROM nextnum WHERE tablename = 'contact'"), count("SELECT max(record) FROM contact"));
}

TEST_F(ImportCore, SummaryCountsAndStreetLines)
{
    WriteBytes(dir.file("a.csv"), "First Name,Last Name,Company,Street\r\n"
                                  "Ann,Lee,Acme,\"l1\r\nl2\r\nl3\r\nl4\r\nl5\"\r\nBen,Ode,Acme,\r\n");
    // Both rows name Acme, so one company and two contacts are added. Ben's empty street adds no
    // lines.
    ImportJob::Summary s = importCsv("a.csv");
    EXPECT_EQ(s.text(), "2 records imported. 1 company and 2 contacts added.");
    // Five street lines: l1 and l2 fill add1 and add2, and l3 to l5 join with spaces into add3.
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE add1 = 'l1' AND add2 = 'l2' AND add3 = 'l3 l4 l5'"), 1);
    // A file with only a heading still succeeds, and zero counts use the plural wording.
    WriteBytes(dir.file("b.csv"), "First Name,Last Name,Company\r\n");
    s = importCsv("b.csv");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.text(), "0 records imported. 0 companies and 0 contacts added.");
    WriteBytes(dir.file("c.csv"), "First Name,Last Name,Company\r\nCy,Ng,Solo\r\n");
    // Counts of one use the singular wording.
    EXPECT_EQ(importCsv("c.csv").text(), "1 record imported. 1 company and 1 contact added.");
    // Values longer than their field are cut to its size.
    WriteBytes(dir.file("d.csv"), "First Name,Last Name,Company,Zip Code\r\nDi," + QByteArray(90, 'x') + "," +
                                      QByteArray(80, 'c') + ",1234567\r\n");
    importCsv("d.csv");
    // The 80-character company is cut to 70 and the 7-digit postcode to 5, which is how this row
    // is found.
    EXPECT_EQ(count("SELECT length(name) FROM company WHERE postcode = '12345'"), 70);
}

TEST_F(ImportCore, ClearRemovesTheSourcesRowsButKeepsHandAddedContacts)
{
    WriteBytes(dir.file("a.csv"), "First Name,Last Name,Company\r\nAnn,Lee,Acme\r\nBen,Ode,Bolt\r\n");
    ASSERT_TRUE(importCsv("a.csv").ok);
    const int acme = count("SELECT record FROM company WHERE name = 'Acme'");
    const int ben = count("SELECT record FROM contact WHERE name = 'Ben Ode'");
    // A contact at Acme with no source tag, plus a confest row and a groupdet row pointing at Ben.
    // The clear must remove Ben's links along with Ben.
    SqlQuery(QString("INSERT INTO contact (record, corecno, name) VALUES (900, %1, 'Hand Added')").arg(acme)).exec();
    SqlQuery(QString("INSERT INTO confest (record, conrecno, festrecno) VALUES (900, %1, 1)").arg(ben)).exec();
    SqlQuery(QString("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, %1)").arg(ben)).exec();
    // Another source's rows stay.
    SqlQuery("INSERT INTO company (record, name, impsrce) VALUES (901, 'Other', 'ELSE')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name, impsrce) VALUES (901, 901, 'Else', 'ELSE')").exec();

    // clear is true, so rows earlier imported under this tag are removed before the file is merged
    // again.
    const ImportJob::Summary s = importCsv("a.csv", {}, "OUTLOOK", true);
    ASSERT_TRUE(s.ok);
    // Both imported contacts are removed. Acme is kept and named, because the hand-added contact
    // still belongs to it.
    EXPECT_EQ(s.cleared.contactsRemoved, 2);
    EXPECT_EQ(s.cleared.keptCompanies, QStringList({"Acme"}));
    EXPECT_TRUE(s.text().startsWith("2 records imported. 1 company and 2 contacts added."));
    EXPECT_TRUE(s.text().contains("Removed first, as the earlier import of this source brought them: 2 contacts and 1 "
                                  "company."))
        << s.text().toStdString();
    EXPECT_TRUE(s.text().contains("Acme"));
    // No contact points at a company that is gone; no link points at a contact that is gone.
    EXPECT_EQ(count("SELECT count(*) FROM contact k WHERE NOT EXISTS (SELECT 1 FROM company c WHERE c.record = "
                    "k.corecno)"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM confest f WHERE NOT EXISTS (SELECT 1 FROM contact k WHERE k.record = "
                    "f.conrecno)"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM groupdet g WHERE NOT EXISTS (SELECT 1 FROM contact k WHERE k.record = "
                    "g.conrecno)"),
              0);
    // Acme ends up with the hand-added contact and the re-imported Ann, in a single Acme row, so
    // the merge reused the kept company.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE corecno = (SELECT record FROM company WHERE name = 'Acme')"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE name = 'Acme'"), 1);
    // Rows tagged with another source are untouched by the clear.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE impsrce = 'ELSE'"), 1);
}

TEST_F(ImportCore, FaultyLineStopsWithItsNumberAndMergesNothing)
{
    // A company under the same tag. Clear is requested below, so its survival shows that a faulty
    // file changes nothing, the clear included.
    SqlQuery("INSERT INTO company (record, name, impsrce) VALUES (1, 'Old', 'OUTLOOK')").exec();
    WriteBytes(dir.file("bad.csv"), "First Name,Last Name,Street\r\nAnn,Lee,\"a\r\nb\"\r\nBen,O\"de,x\r\nCy,Ng,y\r\n");
    ImportJob::Summary s = importCsv("bad.csv", listOf({"First Name", "Last Name", "Street"}), "OUTLOOK", true);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.fault, "Line 4: a quotation mark is out of place");
    WriteBytes(dir.file("open.csv"), "First Name,Last Name\r\nAnn,Lee\r\nBen,\"Ode\r\nCy,Ng\r\n");
    s = importCsv("open.csv", listOf({"First Name", "Last Name"}), "OUTLOOK", true);
    EXPECT_EQ(s.fault, "Line 3: a quoted field is not closed");
    // After both faults the old company is still there and no contact was added.
    EXPECT_EQ(count("SELECT count(*) FROM company"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM contact"), 0);
}

TEST_F(ImportCore, ValuesCutToFitAreCountedPerFieldAndTooLongAddressesLeftOut)
{
    const QByteArray longMail = QByteArray(45, 'a') + "@example.com"; // 57 characters, the field holds 50
    WriteBytes(dir.file("long.csv"), "First Name,Last Name,Mobile,Zip Code,E-mail Address\r\n"
                                     "Ann,Lee,+33 6 12 34 56 78,D02 X285,ann@x.com\r\n"
                                     "Ben,Ode,+1,1,"
                                         + longMail + "\r\nCy,Ng,+44 20 7946 0958 1,,cy@x.com\r\n");
    // The headings propose the columns, and the Mobile heading lands in hphone.
    const ImportJob::Summary s = importCsv("long.csv");
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // The register keeps its widths ...
    EXPECT_EQ(zephra::test::JoinedRows("SELECT coalesce(k.hphone, '') || '|' || coalesce(c.postcode, '') || '|' || "
                                       "coalesce(k.email, '') || '|' || coalesce(c.email, '') FROM contact k JOIN "
                                       "company c ON c.record = k.corecno ORDER BY k.record",
                                       ";")
                  .toStdString(),
              "+33 6 12 34 56 |D02 X|ann@x.com|ann@x.com;+1|1||;+44 20 7946 095||cy@x.com|cy@x.com");
    // ... and the summary says what did not fit, field by field, naming the first values.
    EXPECT_EQ(s.fit.cutCount("Handphone"), 2);
    EXPECT_EQ(s.fit.cutCount("Postcode"), 1);
    EXPECT_EQ(s.emails.count(), 1); // an address that would be cut is someone else's: left out
    EXPECT_TRUE(s.text().contains("Values longer than their field were cut to fit: Postcode 1, Handphone 2.\n"
                                  "First: line 2 Postcode \"D02 X285\", line 2 Handphone \"+33 6 12 34 56 78\", "
                                  "line 4 Handphone \"+44 20 7946 0958 1\"."))
        << s.text().toStdString();
    // The left-out address is named with its line and the row's contact name, and the row itself
    // was still imported.
    EXPECT_TRUE(s.text().contains("1 e-mail address was not valid (or too long for the register) and not imported; "
                                  "the rows were imported without them: line 3, Ben Ode: \"" + QString::fromLatin1(longMail) + "\"."))
        << s.text().toStdString();
}

// Names arrive as text, whatever the file's bytes: no control characters, no zero bytes of a
// UTF-16 file read as single bytes, no junk salutations.
TEST_F(ImportCore, NamesComeWithoutControlCharactersWhateverTheCharacterSet)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString contact;
        QString salutation;
    };
    const QString header = U("First Name,Last Name,Title,E-mail Address\r\n");
    // The first case hides a zero byte, other control characters and an escape inside names, title
    // and quoted email. The other two are UTF-16 in either byte order with no byte-order mark,
    // which must still be recognised.
    const std::vector<Case> cases = {
        {"control characters inside names",
         header.toUtf8() + "A" + '\0' + "nn,L\x01" "ee\x7f,Sra.\x02,\"ann@x.com\x1b\"\r\n", "Ann Lee", "Sra."},
        {"UTF-16 without a byte-order mark", encoded(header + U("Åsa,Nyström,Fru,asa@x.se\r\n"), "UTF-16LE"),
         U("Åsa Nyström"), "Fru"},
        {"UTF-16 big-endian without a byte-order mark", encoded(header + U("Jörg,Weiß,Herr,j@x.de\r\n"), "UTF-16BE"),
         U("Jörg Weiß"), "Herr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlQuery("DELETE FROM contact").exec();
        SqlQuery("DELETE FROM company").exec();
        // The salute count is taken before each import. Each title must add exactly one
        // salutation, which the check after the import confirms.
        const int salutations = count("SELECT count(*) FROM salute");
        WriteBytes(dir.file("names.csv"), c.bytes);
        const ImportJob::Summary s = importCsv("names.csv");
        ASSERT_TRUE(s.ok) << s.fault.toStdString();
        // rowsRead is 1 because the heading line is not counted as a record.
        EXPECT_EQ(s.rowsRead, 1);
        const std::vector<Row> rows = importedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].contact, c.contact);
        // No Company column, so the company is named after the person.
        EXPECT_EQ(rows[0].company, c.contact);
        EXPECT_EQ(rows[0].salutation, c.salutation);
        EXPECT_FALSE(rows[0].email.contains(QChar(0x1b)));
        EXPECT_EQ(count("SELECT count(*) FROM salute"), salutations + 1);
    }
}

// A file of people without a heading line keeps its first person; a heading line, even one
// naming no known column, is still passed over.
TEST_F(ImportCore, FirstRowIsAPersonWhenTheFileHasNoHeadingLine)
{
    struct Case {
        const char* bytes;
        const char* contacts;
    } cases[] = {
        {"Ann,Lee,x,ann@x.com\r\nBen,Ode,y,ben@x.com\r\n", "Ann Lee,Ben Ode"},
        {"Ann,Lee,x,+65 6123 4567\r\nBen,Ode,y,\r\n", "Ann Lee,Ben Ode"},
        {"First Name,Last Name,-,E-mail Address\r\nBen,Ode,y,ben@x.com\r\n", "Ben Ode"},
        {"Vorname,Nachname,Firma,E-Mail-Adresse\r\nBen,Ode,y,ben@x.com\r\n", "Ben Ode"},
    };
    // With an explicit list, the reader itself decides whether the first line is a heading. The
    // first two cases start with people whose fourth value is an address or a phone number. The
    // last two start with headings, one with a "-" caption and one in German, and must skip them.
    const auto list = listOf({"First Name", "Last Name", "Company", "E-mail Address"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SqlQuery("DELETE FROM contact").exec();
        WriteBytes(dir.file("people.csv"), c.bytes);
        ASSERT_TRUE(importCsv("people.csv", list).ok);
        EXPECT_EQ(zephra::test::JoinedRows("SELECT name FROM contact ORDER BY record"), c.contacts);
    }
}

// Cancel is looked at between the steps of the clearing and between blocks of the merge: the
// job stops at the next step (no more progress of that kind) and nothing is changed.
TEST_F(ImportCore, CancelDuringRemovingOrMergingStopsAtTheNextStep)
{
    // Three times ImportMerge::BlockRows rows spread over 500 company names, so the merge runs
    // through several blocks.
    QByteArray big = "First Name,Last Name,Company\r\n";
    for (int i = 0; i < 3 * int(ImportMerge::BlockRows); ++i)
        big += "P" + QByteArray::number(i) + ",Q,C" + QByteArray::number(i % 500) + "\r\n";
    WriteBytes(dir.file("big.csv"), big);
    const auto list = listOf({"First Name", "Last Name", "Company"});
    // A first import, with no clear, fills the register that each cancelled run must leave as it
    // is.
    ASSERT_TRUE(importCsv("big.csv", list, "OUTLOOK").ok);
    const int companies = count("SELECT count(*) FROM company");
    const int contacts = count("SELECT count(*) FROM contact");
    ASSERT_EQ(contacts, 3 * int(ImportMerge::BlockRows));

    // Each pass reruns with clear set. It cancels at the first "Removing..." progress, or at the
    // first "Merging..." progress with done above zero.
    for (const char* status : {"Removing...", "Merging..."}) {
        SCOPED_TRACE(status);
        ImportCsvReader reader(dir.file("big.csv"));
        reader.setColumns(ImportColumns::columnsOf(list));
        ImportJob job(dir.store(), reader, {"OUTLOOK", true});
        int after = -1; // progress of that kind after the cancel
        // Progress of other kinds is ignored. Once cancelled, every further progress of the
        // watched kind is counted, and the test needs that count to stay 0.
        QObject::connect(&job, &LongJob::progress, [&](qint64 done, qint64, const QString& text) {
            if (text != QLatin1String(status))
                return;
            if (after >= 0)
                ++after;
            else if (done > 0 || text == QLatin1String("Removing...")) {
                job.cancel();
                after = 0;
            }
        });
        const ImportJob::Summary s = job.run();
        EXPECT_TRUE(s.cancelled);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(after, 0);
        // Counts equal those of the first import, so neither a partial clear nor a partial merge
        // is kept.
        EXPECT_EQ(count("SELECT count(*) FROM company"), companies);
        EXPECT_EQ(count("SELECT count(*) FROM contact"), contacts);
    }
}

TEST_F(ImportCore, CancelLeavesTheRegisterUnchanged)
{
    QByteArray big = "First Name,Last Name,Company\r\n";
    for (int i = 0; i < 3000; ++i)
        big += "P" + QByteArray::number(i) + ",Q,C" + QByteArray::number(i % 50) + "\r\n";
    WriteBytes(dir.file("big.csv"), big);
    // A company under the same tag, which the clear would remove if the job were allowed to
    // finish.
    SqlQuery("INSERT INTO company (record, name, impsrce) VALUES (1, 'Old', 'OUTLOOK')").exec();
    ImportCsvReader reader(dir.file("big.csv"));
    reader.setColumns(ImportColumns::columnsOf(listOf({"First Name", "Last Name", "Company"})));
    ImportJob job(dir.store(), reader, {"OUTLOOK", true});
    // Cancels at the first progress with done above zero, whatever its kind.
    QObject::connect(&job, &LongJob::progress, [&job](qint64 done, qint64, const QString&) {
        if (done > 0)
            job.cancel();
    });
    const ImportJob::Summary s = job.run();
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(count("SELECT count(*) FROM company"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM contact"), 0);
    // The source table holds no row for the tag either.
    EXPECT_EQ(count("SELECT count(*) FROM source WHERE name = 'OUTLOOK'"), 0);
}

TEST_F(ImportCore, VcardsOfAllVersionsGoThroughTheSameMerge)
{
    // Cards of versions 2.1, 3.0 and 4.0. They carry quoted-printable Latin-1 with a soft line
    // break, escaped comma and semicolon, a value folded onto a line that begins with a space, and
    // a 4.0 tel: URI beside a grouped ADR.
    const QByteArray cards =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;Dr.;\r\n"
        "ORG:Acme\\, Inc.;Sales\r\nTEL;CELL:+49 1\r\nTEL;WORK;FAX:+49 3\r\n"
        "ADR;WORK;ENCODING=QUOTED-PRINTABLE:;;Hauptstr. 1=0D=0A=\r\nHof 2;Berlin;;10115;DE\r\n"
        "EMAIL;INTERNET:j@acme.de\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dubois;Ren\xC3\xA9"
        "e;;;\r\nFN:Ren\xC3\xA9"
        "e Dubois\r\nTITLE:Head\\; sales\r\nEMAIL;TYPE=INTERNET,HOME:home@x.fr\r\nEMAIL;TYPE=INTERNET,PREF:work@x.f\r\n"
        " r\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Acme Support\r\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555\r\n"
        "item1.ADR;TYPE=work:;;1 Main St;Town;;99999;US\r\nEND:VCARD\r\n";
    WriteBytes(dir.file("cards.vcf"), cards);
    ImportVcardReader reader(dir.file("cards.vcf"));
    // Same job and merge as for CSV, under the tag VCARD and without clearing.
    ImportJob job(dir.store(), reader, {"VCARD", false});
    const ImportJob::Summary s = job.run();
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    EXPECT_EQ(s.text(), "3 records imported. 3 companies and 3 contacts added.");
    const std::vector<Row> rows = importedRows();
    ASSERT_EQ(rows.size(), 3u);
    // The escaped comma in ORG is unescaped, and the department after the semicolon is not part of
    // the name.
    EXPECT_EQ(rows[0].company, "Acme, Inc.");
    EXPECT_EQ(rows[0].contact, U("Jürgen Müller"));
    EXPECT_EQ(rows[0].salutation, "Dr.");
    // TEL;CELL fills hphone, while TEL with WORK and FAX goes to the company's fax.
    EXPECT_EQ(rows[0].hphone, "+49 1");
    // The decoded =0D=0A splits the street into add1 and add2.
    EXPECT_EQ(rows[0].add1, "Hauptstr. 1");
    EXPECT_EQ(rows[0].add2, "Hof 2");
    EXPECT_EQ(rows[0].postcode, "10115");
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE fax = '+49 3'"), 1);
    EXPECT_EQ(rows[1].contact, U("Renée Dubois"));
    EXPECT_EQ(rows[1].designate, "Head; sales");
    EXPECT_EQ(rows[1].email, "work@x.fr");
    EXPECT_EQ(rows[2].contact, "Acme Support ");
    EXPECT_EQ(rows[2].add1, "1 Main St");
    // The tel: prefix is stripped before the number lands in tel1.
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE tel1 = '+1-555'"), 1);

    // A second BEGIN before END is a fault, reported with the line it is on.
    WriteBytes(dir.file("bad.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nBEGIN:VCARD\r\n");
    ImportVcardReader bad(dir.file("bad.vcf"));
    ImportJob badJob(dir.store(), bad, {"VCARD", false});
    EXPECT_EQ(badJob.run().fault, "Line 4: a card begins inside another");
}

// An address that breaks the rule (here one carrying SMTP commands) is not stored: the row is
// imported without it, and the summary counts and names it, on one line.
TEST_F(ImportCore, AddressesThatBreakTheRuleAreLeftOutAndNamed)
{
    // A quoted value spanning three physical lines, with CRLFs inside.
    const QByteArray injection = "<v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.ccc>";
    // Valid, but cut to the field it would be another address; line 7 (the value above spans three).
    const QByteArray tooLong = QByteArray(40, 'l') + "@example.com";
    // Lines run as follows: heading 1, Val 2, Eve 3 to 5, Zed 6, Len 7, Sam 8.
    WriteBytes(dir.file("in.csv"), "First Name,Last Name,E-mail Address\r\nVal,Good,good@ee.cc\r\nEve,Bad,\"" +
                                       injection + "\"\r\nZed,After,Zed After <zed@ee.cc>\r\nLen,Long," + tooLong +
                                       "\r\nSam,Space, sam@ee.cc \r\n");
    ImportJob::Summary s = importCsv("in.csv");
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    // Two addresses are left out. One is Eve's multi-line value, the other Len's 52-character
    // address (40 + 12), which is longer than the field.
    EXPECT_EQ(s.emails.count(), 2);
    const QStringList paragraphs = s.text().split("\n\n");
    ASSERT_EQ(paragraphs.size(), 2) << s.text().toStdString();
    EXPECT_EQ(paragraphs[0], "5 records imported. 5 companies and 5 contacts added.");
    EXPECT_TRUE(paragraphs[1].startsWith("2 e-mail addresses were not valid")) << paragraphs[1].toStdString();
    // Each CRLF in the quoted value shows as two spaces, keeping the whole paragraph free of line
    // breaks.
    EXPECT_TRUE(paragraphs[1].contains("line 3, Eve Bad: \"<v@ee.cc>  RCPT TO:x@ev.il  NOOP <a@bb.ccc>\""))
        << paragraphs[1].toStdString();
    EXPECT_TRUE(paragraphs[1].contains("line 7, Len Long: \"" + QString::fromLatin1(tooLong) + "\""))
        << paragraphs[1].toStdString();
    EXPECT_FALSE(paragraphs[1].contains('\r') || paragraphs[1].contains('\n'));
    std::vector<Row> rows = importedRows();
    ASSERT_EQ(rows.size(), 5u);
    // A display name with its address is kept whole, and Sam's surrounding spaces are trimmed.
    const char* const emails[] = {"good@ee.cc", "", "Zed After <zed@ee.cc>", "", "sam@ee.cc"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].email, emails[i]) << rows[i].contact.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE email LIKE '%RCPT%' OR email LIKE '%llll%'"), 0);

    // A vCard carries the same value in quoted-printable.
    WriteBytes(dir.file("card.vcf"), "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Card;Eve;;;\r\n"
                                     "EMAIL;INTERNET;ENCODING=QUOTED-PRINTABLE:<v@ee.cc>=0D=0ARCPT TO:x@ev.il=0D=0ANOOP <a@bb.ccc>\r\n"
                                     "END:VCARD\r\n");
    ImportVcardReader reader(dir.file("card.vcf"));
    ImportJob job(dir.store(), reader, {"VCARD", false});
    s = job.run();
    ASSERT_TRUE(s.ok) << s.fault.toStdString();
    EXPECT_EQ(s.emails.count(), 1);
    EXPECT_TRUE(s.text().contains("line 1, Eve Card: \"<v@ee.cc>  RCPT TO:x@ev.il")) << s.text().toStdString();
    // The card's contact is still imported, without an address.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE name = 'Eve Card' AND coalesce(email, '') = ''"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE email LIKE '%RCPT%'"), 0);
}

// ---- 11K ---------------------------------------------------------------------------------

TEST_F(ImportCore, ElevenKSpreadsAddressesOverCompaniesOf200)
{
    // 450 distinct addresses follow, then a case duplicate of user1, a display-name entry, and two
    // addresses expected in the rejects file.
    QByteArray list;
    for (int i = 0; i < 450; ++i)
        list += "user" + QByteArray::number(i) + "@example.com\r\n";
    list += "USER1@Example.COM\r\n";         // a case duplicate
    list += "Name <boss@example.com>\r\n";    // a display name with its address
    list += "nodot@examplecom\r\nshort@example.c\r\n";
    WriteBytes(dir.file("11k.txt"), list);
    // A company the user named "11K ..." and an earlier run's company.
    SqlQuery("INSERT INTO company (record, name) VALUES (5000, '11K Mine')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (5000, 5000, 'keep me')").exec();
    SqlQuery("INSERT INTO company (record, name, impsrce) VALUES (5001, '11K 001', '11K')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (5001, 5001, 'old@x.com')").exec();

    Import11kJob job(dir.store());
    // Runs on the directory and reads its 11k.txt.
    const Import11kJob::Result r = job.run(dir.path());
    ASSERT_TRUE(r.ok) << r.fault.toStdString();
    // 451 is the 450 addresses plus the display-name entry. The duplicate and the two rejects add
    // nothing.
    EXPECT_EQ(r.text(), "Import process completed. 451 records added.");
    // Companies hold 200 contacts each, so 451 contacts fill 11K 001 to 003 with 200, 200 and 51.
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE impsrce = '11K'"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno WHERE c.name = '11K 001'"),
              200);
    EXPECT_EQ(count("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno WHERE c.name = '11K 002'"),
              200);
    EXPECT_EQ(count("SELECT count(*) FROM contact k JOIN company c ON c.record = k.corecno WHERE c.name = '11K 003'"),
              51);
    // The duplicate keeps the lower-case spelling, and email is set equal to name.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE name = 'user1@example.com' AND email = name"), 1);
    // Names are stored lower-cased, the display name included.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE name = 'name <boss@example.com>'"), 1);
    // The earlier run's contact went with its company, while the user's own company kept its
    // contact.
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE name = 'old@x.com'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE name = 'keep me'"), 1);
    QFile rejects(Import11kJob::errorFile(dir.path()));
    ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
    // Rejected lines are written one per line with LF endings.
    EXPECT_EQ(rejects.readAll(), "nodot@examplecom\nshort@example.c\n");

    // An empty list replaces the earlier run's companies with nothing.
    WriteBytes(dir.file("11k.txt"), "");
    // An empty list removes the 11K-tagged companies and adds none, leaving only 11K Mine.
    EXPECT_EQ(job.run(dir.path()).text(), "Import process completed. 0 records added.");
    EXPECT_EQ(count("SELECT count(*) FROM company WHERE name LIKE '11K%'"), 1);
    // A path holding no list sets missing on the result.
    EXPECT_TRUE(Import11kJob(dir.store()).run(dir.file("nowhere")).missing);
}
