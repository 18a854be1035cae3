/*
 * Exports the seeded contacts through ExportJob in each format and reads the files back with
 * Python's csv, dbfread, openpyxl and sqlite3 modules and a small vCard parser, so the checks
 * judge each file as other programs see it. The fixture initialises a test data directory and
 * fills the register with FillExportRegister. Every export goes through exportFields, which builds
 * an ExportRequest, runs the job in the data directory and keeps its error text in lastError for
 * failure messages. exportLeftovers lists the directory's files other than the database, its
 * journals and its settings, so tests can require that an export leaves only its own file, or
 * nothing after a cancel or a failure. Standalone tests cover UTF-8 cutting, vCard folding and
 * escaping, and the seeded field table.
 */
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/exports/ExportJob.h"
#include "core/exports/DbfExportWriter.h"
#include "core/exports/ExportWriter.h"
#include "core/exports/VCardWriter.h"
#include "core/exports/ExportTestSupport.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using namespace zephra;
using namespace zephra::test;

namespace {

// A failed open is reported as a non-fatal failure, and the unopened file reads as empty bytes.
QByteArray exportFileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The files of the data directory other than the database: what an export left behind.
QStringList exportLeftovers(const QString& dir)
{
    // Hidden files are listed too, so a leftover dot-file is caught as well.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(DataStore::fileName());
    names.removeAll(DatabaseSettings::fileName()); // a register on the test server
    // Anything whose name starts with the database file's name, such as its journal files, is left
    // out.
    names.removeIf([](const QString& n) { return n.startsWith(DataStore::fileName()); }); // journals
    return names;
}

} // namespace

class ExportJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        FillExportRegister();
    }
    ExportJob::Outcome exportTo(const QString& fileName, ExportFormat format, const QStringList& fields,
                                bool phone = true, bool fax = true)
    {
        // Fields are looked up by name in the seeded field table; the direct phone and fax options
        // default to on.
        return exportFields(fileName, format, ExportFieldsNamed(fields), phone, fax);
    }
    ExportJob::Outcome exportFields(const QString& fileName, ExportFormat format, const QList<ExportField>& fields,
                                    bool phone = true, bool fax = true)
    {
        ExportRequest r;
        r.fields = fields;
        r.format = format;
        r.fileName = fileName;
        // directPhone and directFax let a contact's own numbers stand in for the company's, as the
        // rules test below shows.
        r.directPhone = phone;
        r.directFax = fax;
        ExportJob job(dir.path(), r);
        const ExportJob::Outcome outcome = job.run();
        // The error text is copied before the job is destroyed on return.
        lastError = job.errorText();
        return outcome;
    }
    TestDataDir dir;
    QString lastError;
};

TEST_F(ExportJobTest, CommaDelimitedReadsBackWithQuotesCommasLineBreaksAndAccents)
{
    ASSERT_EQ(exportTo("OUT.TXT", ExportFormat::Comma, {"cnname", "coname", "coadd1", "copostcode", "cnbdate"}),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    const QByteArray bytes = exportFileBytes(dir.file("OUT.TXT"));
    // The first three bytes must be the UTF-8 byte-order mark.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // utf-8-sig skips the mark, and newline='' lets quoted line breaks stay inside a field. Rows
    // are sorted, so their order in the file does not matter.
    const QJsonArray rows = RunPythonJson(R"(
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps(sorted(csv.reader(f))))
)",
                                          {dir.file("OUT.TXT")})
                                .array();
    // Three selected contacts in the register give three rows; comma format writes no title line.
    ASSERT_EQ(rows.size(), 3) << "the three selected contacts, no title line";
    const QJsonArray ann = rows.at(0).toArray();
    EXPECT_EQ(ann.at(0).toString(), "Ann \"Q\" Lee");
    EXPECT_EQ(ann.at(1).toString(), "Acme, \"Best\" Ltd") << "comma and quotes stay in one field";
    EXPECT_EQ(ann.at(2).toString(), "Line 1\r\nLine 2") << "the line break stays inside the field";
    // The postcode keeps its leading zero, and the birth date is written day/month/year.
    EXPECT_EQ(ann.at(3).toString(), "05000");
    EXPECT_EQ(ann.at(4).toString(), "17/05/1980");
    EXPECT_EQ(rows.at(1).toArray().at(0).toString(), "Bob");
    EXPECT_EQ(rows.at(1).toArray().at(4).toString(), "") << "no birthday";
    const QJsonArray hans = rows.at(2).toArray();
    EXPECT_EQ(hans.at(0).toString(), QString::fromUtf8("Müller, Hans; Jr."));
    EXPECT_EQ(hans.at(1).toString(), QString::fromUtf8("Café Zürich"));
    EXPECT_EQ(hans.at(3).toString(), "AB12");
    EXPECT_TRUE(exportLeftovers(dir.path()) == QStringList{"OUT.TXT"}) << exportLeftovers(dir.path()).join(",").toStdString();
}

TEST_F(ExportJobTest, TabDelimitedHasTitleLineAndKeepsEachRowOnOneLine)
{
    ASSERT_EQ(exportTo("OUT.TAB", ExportFormat::Tab, {"cnname", "cndesignat", "coadd1"}), ExportJob::Outcome::Exported);
    // QUOTE_NONE reads quotes as plain characters, so a row splits only at tabs and line ends.
    const QJsonArray rows = RunPythonJson(R"(
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps(list(csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE))))
)",
                                          {dir.file("OUT.TAB")})
                                .array();
    // A title line plus the three contacts.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).toArray(), (QJsonArray{"cnname", "cndesignat", "coadd1"}));
    // Three fields on every row, so no value carried a tab or a line break into the file.
    for (const auto& row : rows)
        EXPECT_EQ(row.toArray().size(), 3);
    QStringList lines;
    for (int i = 1; i < rows.size(); ++i)
        lines << rows.at(i).toArray().at(0).toString() + "|" + rows.at(i).toArray().at(1).toString() + "|" +
                     rows.at(i).toArray().at(2).toString();
    // Sorted, so Ann comes first and Müller last, at index 2.
    lines.sort();
    EXPECT_EQ(lines.at(0), "Ann \"Q\" Lee|Director|Line 1 Line 2") << "quotes as they are, line break as a blank";
    EXPECT_EQ(lines.at(2), QString::fromUtf8("Müller, Hans; Jr.|Chef de cuisine|Bahnhofstraße 1")) << "TAB as a blank";
    // Titles are the field names, tab-separated and ending in CR LF.
    EXPECT_TRUE(exportFileBytes(dir.file("OUT.TAB")).contains("cnname\tcndesignat\tcoadd1\r\n"));
}

TEST_F(ExportJobTest, DirectPhoneAndFaxStandInOnlyWhenBothColumnsAreExportedAndTheOptionIsOn)
{
    // annRow and bobRow are the rows with tabs turned into |, matched by content rather than
    // position.
    struct Case {
        QStringList fields;
        bool phone, fax;
        QString annRow, bobRow; // the exported values joined by "|"
    } cases[] = {
        {{"cnname", "cotel1", "cndphone"}, true, true, "Ann \"Q\" Lee|012-111|012-111", "Bob|03-1111|"},
        {{"cnname", "cotel1", "cndphone"}, false, true, "Ann \"Q\" Lee|03-1111|012-111", "Bob|03-1111|"},
        {{"cnname", "cotel1"}, true, true, "Ann \"Q\" Lee|03-1111", "Bob|03-1111"},
        {{"cnname", "cofax", "cndfax"}, true, true, "Ann \"Q\" Lee|03-1112|", "Bob|03-9999|03-9999"},
        {{"cnname", "cofax", "cndfax"}, true, false, "Ann \"Q\" Lee|03-1112|", "Bob|03-1112|03-9999"},
        {{"cndfax", "cnname", "cofax", "cotel1", "cndphone"}, true, true, "|Ann \"Q\" Lee|03-1112|012-111|012-111",
         "03-9999|Bob|03-9999|03-1111|"},
    };
    // From the cases: with phone on and both cotel1 and cndphone exported, Ann's direct 012-111
    // replaces the company's 03-1111, while Bob, with no direct number, keeps 03-1111. With the
    // option off or cndphone missing, cotel1 stays the company's number. Bob's direct fax 03-9999
    // follows the same rule.
    for (const Case& c : cases) {
        ASSERT_EQ(exportTo("RULES.TAB", ExportFormat::Tab, c.fields, c.phone, c.fax), ExportJob::Outcome::Exported);
        // mid(3) drops the byte-order mark before the lines are split.
        const QStringList lines = QString::fromUtf8(exportFileBytes(dir.file("RULES.TAB")).mid(3)).split("\r\n");
        // The title line lists the fields in the requested order.
        EXPECT_EQ(lines.at(0), c.fields.join("\t"));
        QStringList rows = lines.mid(1);
        for (QString& r : rows)
            r.replace('\t', '|');
        EXPECT_TRUE(rows.contains(c.annRow)) << c.fields.join(",").toStdString() << " " << rows.join(" / ").toStdString();
        EXPECT_TRUE(rows.contains(c.bobRow)) << c.fields.join(",").toStdString() << " " << rows.join(" / ").toStdString();
    }
}

TEST_F(ExportJobTest, SelectionMarksCompaniesAndTakesOnlySelectedContacts)
{
    ASSERT_EQ(exportTo("SEL.TAB", ExportFormat::Tab, {"cnname"}), ExportJob::Outcome::Exported);
    // Exporting marks the company of a selected contact as selected too.
    EXPECT_TRUE(SqlQuery("SELECT selected FROM company WHERE record = 1").scalar().toBool())
        << "a company with a selected contact becomes selected";
    const QString text = QString::fromUtf8(exportFileBytes(dir.file("SEL.TAB")));
    // Contacts named Zed and Nobody must not reach the file.
    EXPECT_FALSE(text.contains("Zed"));
    EXPECT_FALSE(text.contains("Nobody"));

    // Every contact is unselected, so the next export finds no rows.
    SqlQuery("UPDATE contact SET selected = :b").bind(":b", QVariant(false)).exec();
    EXPECT_EQ(exportTo("SEL.TAB", ExportFormat::Tab, {"cnname"}), ExportJob::Outcome::NoData);
    // A NoData outcome leaves the earlier file untouched.
    EXPECT_EQ(QString::fromUtf8(exportFileBytes(dir.file("SEL.TAB"))), text) << "no data leaves the old file";
}

TEST_F(ExportJobTest, XBaseReadsBackWithTypesWidthsDatesAndTextPostcode)
{
    ASSERT_EQ(exportTo("OUT.DBF", ExportFormat::XBase, {"cnname", "copostcode", "cnbdate", "coname"}),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    // The version is taken from the file's first byte; the rows are sorted by name.
    const QJsonObject r = RunPythonJson(R"(
import json, sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='utf-8')
print(json.dumps({
  'version': open(sys.argv[1], 'rb').read(1)[0],
  'fields': [[f.name, f.type, f.length] for f in t.fields],
  'rows': sorted([[r['CNNAME'], r['COPOSTCODE'], r['CNBDATE'].isoformat() if r['CNBDATE'] else None, r['CONAME']] for r in t])}))
)",
                                        {dir.file("OUT.DBF")})
                              .object();
    EXPECT_EQ(r["version"].toInt(), 3) << "dBase III";
    // Names are upper-cased. There are C text fields of width 50 and 10 and a D date of 8. The
    // postcode is text, so 05000 keeps its zero.
    EXPECT_EQ(r["fields"].toArray(), (QJsonArray{QJsonArray{"CNNAME", "C", 50}, QJsonArray{"COPOSTCODE", "C", 10},
                                                   QJsonArray{"CNBDATE", "D", 8}, QJsonArray{"CONAME", "C", 50}}));
    const QJsonArray rows = r["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toArray(), (QJsonArray{"Ann \"Q\" Lee", "05000", "1980-05-17", "Acme, \"Best\" Ltd"}));
    // An empty date reads back as None, which is null in JSON.
    EXPECT_EQ(rows.at(1).toArray().at(2), QJsonValue()) << "no birthday, no date";
    EXPECT_EQ(rows.at(2).toArray(), (QJsonArray{QString::fromUtf8("Müller, Hans; Jr."), "AB12", "1975-12-01",
                                                QString::fromUtf8("Café Zürich")}));
    // A .CPG file with the table's base name must sit beside OUT.DBF.
    EXPECT_TRUE(QFile::exists(dir.file("OUT.CPG"))) << "the code page beside the table";
}

TEST(ExportWriters, XBaseTextIsCutAtACharacterBoundary)
{
    // Müller is seven bytes in UTF-8 because ü takes two, so a five-byte cut ends exactly after
    // Müll.
    EXPECT_EQ(DbfExportWriter::cutUtf8(QString::fromUtf8("Müller").toUtf8(), 5), QString::fromUtf8("Müll").toUtf8());
    // Mü is three bytes; a two-byte cut would split ü, so only M remains.
    EXPECT_EQ(DbfExportWriter::cutUtf8(QString::fromUtf8("Mü").toUtf8(), 2), QByteArray("M")) << "never half a character";
    // A limit beyond the length returns the text whole.
    EXPECT_EQ(DbfExportWriter::cutUtf8("abc", 10), QByteArray("abc"));
}

TEST_F(ExportJobTest, ExcelReadsBackWithTitlesDateCellsAndFrozenTitleRow)
{
    ASSERT_EQ(exportTo("OUT.XLSX", ExportFormat::Excel, {"cnname", "cnbdate", "copostcode", "coadd1"}),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    // Whichever of B2 and B3 holds a datetime is inspected, because one of the first two data rows
    // may be Bob's, which has no birthday.
    const QJsonObject r = RunPythonJson(R"(
import json, sys, datetime
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1]).active
rows = list(ws.iter_rows(values_only=True))
b = ws['B2'] if isinstance(ws['B2'].value, datetime.datetime) else ws['B3']
print(json.dumps({
  'titles': list(rows[0]),
  'rows': sorted([[c.isoformat() if isinstance(c, datetime.datetime) else c for c in r] for r in rows[1:]], key=lambda r: r[0]),
  'dateFormat': b.number_format, 'isDate': b.is_date, 'freeze': ws.freeze_panes}))
)",
                                        {dir.file("OUT.XLSX")})
                              .object();
    EXPECT_EQ(r["titles"].toArray(), (QJsonArray{"cnname", "cnbdate", "copostcode", "coadd1"}));
    const QJsonArray rows = r["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toArray(),
              (QJsonArray{"Ann \"Q\" Lee", "1980-05-17T00:00:00", "05000", "Line 1\nLine 2"}))
        << "a line break in a cell is LF";
    EXPECT_EQ(rows.at(1).toArray().at(1), QJsonValue()) << "no birthday: an empty cell";
    EXPECT_EQ(rows.at(2).toArray().at(0).toString(), QString::fromUtf8("Müller, Hans; Jr."));
    EXPECT_TRUE(r["isDate"].toBool());
    // Date cells carry a day/month/year number format, matching the text formats.
    EXPECT_EQ(r["dateFormat"].toString(), "dd/mm/yyyy");
    // freeze_panes at A2 keeps the title row in view.
    EXPECT_EQ(r["freeze"].toString(), "A2");
}

TEST_F(ExportJobTest, SqliteDatabaseHoldsOneContactsTable)
{
    ASSERT_EQ(exportTo("OUT.DB", ExportFormat::Sqlite, {"coname", "cnname", "copostcode", "cnbdate"}),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    const QJsonObject r = RunPythonJson(R"(
import json, sys, sqlite3
db = sqlite3.connect(sys.argv[1])
print(json.dumps({
  'tables': [t for (t,) in db.execute("select name from sqlite_master where type='table'")],
  'columns': [[c[1], c[2]] for c in db.execute('pragma table_info(contacts)')],
  'rows': sorted(db.execute('select cnname, copostcode, typeof(copostcode), cnbdate from contacts').fetchall())}))
)",
                                        {dir.file("OUT.DB")})
                              .object();
    EXPECT_EQ(r["tables"].toArray(), QJsonArray{"contacts"});
    // Columns follow the field order: VARCHAR(50) for the names, VARCHAR(10) for the postcode, and
    // DATE.
    EXPECT_EQ(r["columns"].toArray(), (QJsonArray{QJsonArray{"coname", "VARCHAR(50)"}, QJsonArray{"cnname", "VARCHAR(50)"},
                                                    QJsonArray{"copostcode", "VARCHAR(10)"}, QJsonArray{"cnbdate", "DATE"}}));
    const QJsonArray rows = r["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    // typeof gives text, so the postcode is stored as text and keeps its zero.
    EXPECT_EQ(rows.at(0).toArray(), (QJsonArray{"Ann \"Q\" Lee", "05000", "text", "1980-05-17"}));
    EXPECT_EQ(rows.at(2).toArray().at(1).toString(), "AB12");
}

TEST_F(ExportJobTest, SqliteDatabaseGivesEveryEmptyTextFieldAsEmptyTextWhateverTheRegisterHeld)
{
    // Empty in the register as '' (direct phone), as NULL (handphone) and through a missing
    // business type: the file holds '' for each, from the SQLite file and from a server alike.
    ASSERT_EQ(exportTo("EMPTY.DB", ExportFormat::Sqlite, {"cnname", "cndphone", "cnhphone", "businame", "cnbdate"}),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    // quote() shows '' for empty text and NULL for a null, so the two can be told apart in JSON.
    const QJsonArray rows = RunPythonJson(R"(
import json, sys, sqlite3
db = sqlite3.connect(sys.argv[1])
print(json.dumps(sorted([list(r) for r in db.execute(
    'select cnname, quote(cndphone), quote(cnhphone), quote(businame), quote(cnbdate) from contacts')])))
)",
                                          {dir.file("EMPTY.DB")})
                                .array();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toArray(), (QJsonArray{"Ann \"Q\" Lee", "'012-111'", "''", "''", "'1980-05-17'"}));
    // Bob's missing birthday stays NULL, unlike the empty text fields.
    EXPECT_EQ(rows.at(1).toArray(), (QJsonArray{"Bob", "''", "''", "''", "NULL"})) << "no date is no date";
    EXPECT_EQ(rows.at(2).toArray(), (QJsonArray{QString::fromUtf8("Müller, Hans; Jr."), "''", "''", "''", "'1975-12-01'"}));
}

TEST_F(ExportJobTest, VCardRoundTripsEscapedFoldedValues)
{
    // The remarks, together with the "Contact Remarks: " label, run past a hundred characters, so
    // the NOTE line must fold.
    SqlQuery("UPDATE contact SET remarks = :r WHERE record = 3")
        .bind(":r", QString::fromUtf8("Prefers e-mail; speaks Deutsch, Français. ") + QString(60, 'x'))
        .exec();
    // The remarks are a column of the contact list that the seeded field table does not offer.
    QList<ExportField> fields = ExportFieldsNamed({"cnname", "coname", "cndesignat", "cotel1", "cofax", "cnhphone",
                                                   "cnemail", "coadd1", "copostcode", "cotown", "cnbdate", "cndphone"});
    // cnremarks is added by hand as a string of width 0. Its label prefixes the NOTE value, as the
    // last check shows.
    fields << ExportField{"cnremarks", "Contact Remarks", ExportField::Type::String, 0, true};
    ASSERT_EQ(exportFields("OUT.VCF", ExportFormat::VCard, fields),
              ExportJob::Outcome::Exported)
        << lastError.toStdString();
    const QByteArray bytes = exportFileBytes(dir.file("OUT.VCF"));
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\r\n")) << "no byte-order mark before a card";
    // Split on LF, each line keeps its CR, so 76 bytes allows 75 octets of content.
    for (const QByteArray& line : bytes.split('\n'))
        EXPECT_LE(line.size(), 76) << "75 octets and the CR: " << line.constData();
    // Python unfolds the lines and undoes the escapes by RFC 6350.
    const QJsonArray cards = RunPythonJson(R"(
import json, re, sys
text = open(sys.argv[1], 'rb').read().decode('utf-8')
assert '\n' not in text.replace('\r\n', '')
text = text.replace('\r\n ', '')
def unescape(v):
    return re.sub(r'\\(.)', lambda m: '\n' if m.group(1) in 'nN' else m.group(1), v)
def split(v, sep):
    return [unescape(p) for p in re.split(r'(?<!\\)' + sep, v)]
cards, card = [], None
for line in text.split('\r\n'):
    if line == 'BEGIN:VCARD': card = {}
    elif line == 'END:VCARD': cards.append(card)
    elif line:
        name, value = line.split(':', 1)
        card.setdefault(name, []).append(split(value, ';'))
print(json.dumps(sorted(cards, key=lambda c: c['FN'][0][0])))
)",
                                           {dir.file("OUT.VCF")})
                                 .array();
    ASSERT_EQ(cards.size(), 3);
    const QJsonObject ann = cards.at(0).toObject();
    // Cards are sorted by FN, so index 0 is Ann and index 2 is Hans.
    EXPECT_EQ(ann["VERSION"].toArray().at(0).toArray().at(0).toString(), "4.0");
    // One value under TEL;TYPE=work,voice means the direct phone replaced the company's number
    // rather than adding a second TEL.
    EXPECT_EQ(ann["TEL;TYPE=work,voice"].toArray().size(), 1) << "the direct phone stands in, once";
    EXPECT_EQ(ann["TEL;TYPE=work,voice"].toArray().at(0).toArray().at(0).toString(), "012-111");
    // The birthday is written as yyyymmdd without separators.
    EXPECT_EQ(ann["BDAY"].toArray().at(0).toArray().at(0).toString(), "19800517");
    // ADR has seven components. The street holds both lines with an escaped line break, the
    // locality is KUALA LUMPUR, and the postcode is the sixth component.
    EXPECT_EQ(ann["ADR;TYPE=work"].toArray().at(0).toArray(),
              (QJsonArray{"", "", "Line 1\nLine 2", "KUALA LUMPUR", "", "05000", ""}));
    const QJsonObject hans = cards.at(2).toObject();
    const QString name = QString::fromUtf8("Müller, Hans; Jr.");
    EXPECT_EQ(hans["FN"].toArray().at(0).toArray(), QJsonArray{name}) << "comma, semicolon and accent survive";
    // The first component of N holds the whole name.
    EXPECT_EQ(hans["N"].toArray().at(0).toArray().at(0).toString(), name);
    EXPECT_EQ(hans["ORG"].toArray().at(0).toArray(), QJsonArray{QString::fromUtf8("Café Zürich")});
    // The tab in the designation survives in vCard, where the tab format turns it into a blank.
    EXPECT_EQ(hans["TITLE"].toArray().at(0).toArray(), QJsonArray{"Chef\tde cuisine"});
    EXPECT_EQ(hans["NOTE"].toArray().at(0).toArray().at(0).toString(),
              QString::fromUtf8("Contact Remarks: Prefers e-mail; speaks Deutsch, Français. ") + QString(60, 'x'))
        << "a long value folds and unfolds whole";
}

TEST_F(ExportJobTest, SdfLinesHaveTheFieldWidths)
{
    ASSERT_EQ(exportTo("OUT.SDF", ExportFormat::Sdf, {"cnname", "copostcode", "cnbdate", "cotel1"}),
              ExportJob::Outcome::Exported);
    // The byte-order mark is removed and empty lines are skipped, so each remaining line is one
    // contact.
    const QStringList lines = QString::fromUtf8(exportFileBytes(dir.file("OUT.SDF")).mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Widths 50, 10, 10 and 15 add up to 85 characters per line; the date fills its 10 as
    // dd/mm/yyyy.
    for (const QString& l : lines)
        EXPECT_EQ(l.size(), 50 + 10 + 10 + 15) << l.toStdString();
    const QString ann = lines.filter("Ann").value(0);
    // Text is left-aligned and padded with blanks to the field width.
    EXPECT_EQ(ann.mid(50, 10), "05000     ");
    EXPECT_EQ(ann.mid(60, 10), "17/05/1980");
    EXPECT_EQ(ann.mid(70, 15), "03-1111        ") << "the direct phone is not ticked: the company number";
}

TEST_F(ExportJobTest, CancelHalfWayKeepsTheOldFile)
{
    // 600 more selected contacts make progress pass 100 well before the end; with the three seeded
    // ones there are 603 rows.
    AddSelectedContacts(600);
    for (ExportFormat format : ExportFormats::all()) {
        const QString name = ExportFormats::defaultFileName(format);
        {
            // A known old file under the format's default name, which the cancelled export must
            // leave byte for byte.
            QFile old(dir.file(name));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        ExportRequest r;
        r.fields = ExportFieldsNamed({"cnname", "coname", "cnbdate"});
        r.format = format;
        r.fileName = name;
        ExportJob job(dir.path(), r);
        qint64 seen = 0;
        QObject::connect(&job, &LongJob::progress, &job, [&](qint64 done, qint64, const QString&) {
            // The first progress report past 100 rows cancels the job once and records in seen
            // where it happened.
            if (done > 100 && seen == 0) {
                seen = done;
                job.cancel();
            }
        });
        EXPECT_EQ(job.run(), ExportJob::Outcome::Cancelled) << name.toStdString();
        EXPECT_GT(seen, 0);
        // Fewer than all 603 rows were written before the job stopped.
        EXPECT_LT(job.rowsWritten(), 603) << "stopped half-way";
        EXPECT_EQ(exportFileBytes(dir.file(name)), QByteArray("the old file")) << name.toStdString();
        // The old file is removed so the leftover check sees only what the cancelled export left.
        QFile::remove(dir.file(name));
        EXPECT_TRUE(exportLeftovers(dir.path()).isEmpty()) << exportLeftovers(dir.path()).join(",").toStdString();
    }
}

TEST_F(ExportJobTest, ManyBlocksOfRowsComeWholeInContactOrderAndACancelBetweenThemKeepsTheOldFile)
{
    AddSelectedContacts(12000); // more than two blocks of rows on either engine
    ASSERT_EQ(exportTo("MANY.TXT", ExportFormat::Comma, {"cnname", "cnbdate"}), ExportJob::Outcome::Exported)
        << lastError.toStdString();
    const QByteArray whole = exportFileBytes(dir.file("MANY.TXT"));
    const QStringList lines = QString::fromUtf8(whole).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 12000 added contacts plus the three seeded ones; comma format has no title line.
    EXPECT_EQ(lines.size(), 12003);
    int next = 0; // the added contacts come in the order of their numbers, each once
    for (const QString& line : lines) {
        // The counter moves on only at the line of the next expected number, so a missing or
        // out-of-order contact leaves next short of 12000.
        if (line.startsWith(QStringLiteral("\"Many ")) && line == QStringLiteral("\"Many %1\",\"\"").arg(next))
            ++next;
    }
    EXPECT_EQ(next, 12000);

    ExportRequest r;
    r.fields = ExportFieldsNamed({"cnname", "cnbdate"});
    r.format = ExportFormat::Comma;
    r.fileName = QStringLiteral("MANY.TXT");
    ExportJob job(dir.path(), r);
    // Cancels as soon as progress passes 6000, half-way through the rows.
    QObject::connect(&job, &LongJob::progress, &job, [&job](qint64 done, qint64, const QString&) {
        if (done > 6000)
            job.cancel();
    });
    EXPECT_EQ(job.run(), ExportJob::Outcome::Cancelled);
    EXPECT_LT(job.rowsWritten(), 12003);
    // The complete file from the first export is left as it was.
    EXPECT_EQ(exportFileBytes(dir.file("MANY.TXT")), whole);
    // A fresh export after the cancel must give the same bytes again.
    EXPECT_EQ(exportTo("MANY.TXT", ExportFormat::Comma, {"cnname", "cnbdate"}), ExportJob::Outcome::Exported)
        << "the register is read again after a cancel: " << lastError.toStdString();
    EXPECT_EQ(exportFileBytes(dir.file("MANY.TXT")), whole);
}

TEST_F(ExportJobTest, AFailedWriteIsReportedAndLeavesNothingBehind)
{
    // A folder that does not exist makes the job fail with an error that says so.
    EXPECT_EQ(exportTo("no/such/folder/OUT.TAB", ExportFormat::Tab, {"cnname"}), ExportJob::Outcome::Failed);
    EXPECT_TRUE(lastError.contains("does not exist")) << lastError.toStdString();
    // An empty field list is refused with this exact message.
    EXPECT_EQ(exportTo("OUT.TAB", ExportFormat::Tab, {}), ExportJob::Outcome::Failed);
    EXPECT_EQ(lastError, "At least one field must be selected for export");
    // Neither failure left a file behind.
    EXPECT_TRUE(exportLeftovers(dir.path()).isEmpty());
}

TEST(ExportFieldSeed, PostcodeIsTextOfTenInNewAndUpgradedDataDirectories)
{
    TestDataDir dir;
    dir.initialise();
    // Returns the type and width of copostcode, or Logical with -1 when the field is not found.
    auto postcode = [] {
        for (const ExportField& f : ExportField::load(DataStore::current().db())) {
            if (f.name == "copostcode")
                return std::make_pair(f.type, f.width);
        }
        return std::make_pair(ExportField::Type::Logical, -1);
    };
    EXPECT_EQ(postcode(), std::make_pair(ExportField::Type::String, 10));
    // A data directory of an earlier release.
    SqlQuery("UPDATE fieldexp SET fieldtype = 'I', fieldwidth = 0 WHERE fieldname = 'copostcode'").exec();
    // Opening the table again is expected to bring the row back to text of width 10.
    OpenTables(dir.store(), "fieldexp");
    EXPECT_EQ(postcode(), std::make_pair(ExportField::Type::String, 10));
    // Still 23 fields after the reopen, so the correction added no rows.
    EXPECT_EQ(ExportField::load(DataStore::current().db()).size(), 23);
}

TEST(ExportWriters, VCardFoldsAtOctetsWithoutSplittingCharacters)
{
    // "NOTE:" is 5 octets and each é takes two in UTF-8, so 5 + 80 = 85 octets.
    const QByteArray line = QString("NOTE:" + QString(40, QChar(0x00E9))).toUtf8(); // 85 octets
    const QByteArray folded = VCardWriter::fold(line);
    const QList<QByteArray> parts = folded.split('\n');
    // Split on LF, the trailing CR LF of the folded text gives an empty last part, so three parts
    // means exactly one fold.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_LE(parts.at(0).size(), 76);
    EXPECT_TRUE(parts.at(1).startsWith(' '));
    // Unfolding and dropping the final CR LF gives back the original line.
    EXPECT_EQ(QString::fromUtf8(folded).replace("\r\n ", "").chopped(2), QString::fromUtf8(line)) << "no character cut";
    // Backslash, comma and semicolon each get a backslash, and CR LF becomes \n.
    EXPECT_EQ(VCardWriter::escape("a\\b,c;d\r\ne"), "a\\\\b\\,c\\;d\\ne");
}
