// Files made to break the import readers: coordinates and sizes they claim but do not hold,
// records longer than any address book writes, damaged archives, character sets without their
// marks. One table per reader; each file is made here, small, and every case ends in rows or
// in a message, never in a crash or in memory that follows a claimed size.
#include "core/imports/Import11kJob.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportDbfTable.h"
#include "core/imports/ImportTextDecoder.h"
#include "core/imports/ImportVcardReader.h"
#include "core/imports/XlsxSheetReader.h"
#include "support/TestDataDir.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace zephra;

namespace {

// A workbook of one sheet written by Python's zipfile: `rows` inside <sheetData>, or
// `sheetXml` as the whole sheet; optional shared texts and styles; `corrupt` spoils the
// checksum of the sheet's packed data.
const char* const kHostileWorkbookWriter = R"PY(
import sys, json, zipfile
out, spec = sys.argv[1], json.load(open(sys.argv[2]))
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
parts = {
  'xl/workbook.xml': '<?xml version="1.0"?><workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                     '</sheets></workbook>' % ns,
  'xl/_rels/workbook.xml.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                                'package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"'
                                ' Type="worksheet"/></Relationships>',
  'xl/worksheets/sheet1.xml': spec['sheetXml'] or
      '<?xml version="1.0"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, spec['rows']),
}
if spec['shared']:
    parts['xl/sharedStrings.xml'] = '<?xml version="1.0"?><sst %s>%s</sst>' % (ns, spec['shared'])
if spec['styles']:
    parts['xl/styles.xml'] = '<?xml version="1.0"?><styleSheet %s>%s</styleSheet>' % (ns, spec['styles'])
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in parts.items():
        z.writestr(name, data)
if spec['corrupt']:
    # The sheet's checksum, in its local header and in the central directory, no longer matches.
    with zipfile.ZipFile(out) as z:
        info = z.getinfo('xl/worksheets/sheet1.xml')
    data = bytearray(open(out, 'rb').read())
    name = info.filename.encode()
    central = data.find(b'PK\x01\x02')
    while data[central + 46:central + 46 + len(name)] != name:
        central = data.find(b'PK\x01\x02', central + 4)
    for at in (info.header_offset + 14, central + 16):
        data[at] ^= 0xFF
    open(out, 'wb').write(bytes(data))
)PY";

// The fields line up with the JSON keys the Python script reads. An empty string is false in
// Python, so an empty sheetXml falls back to wrapping rows in sheetData, and empty shared or
// styles leave that part out of the archive. The cases fill this struct by position, so reordering
// the fields changes every workbook they build.
struct WorkbookSpec {
    QString rows;
    QString shared;
    QString styles;
    QString sheetXml;
    bool corrupt = false;
};

// Serialises the spec to a JSON file beside the workbook and runs the embedded script on it with
// python3, allowing up to 60 seconds. A nonzero exit shows the script's error output. Because an
// ASSERT inside a void helper returns only from the helper, the calling loop goes on after a
// failure here.
void hostileWorkbook(const QString& path, const WorkbookSpec& spec)
{
    QJsonObject o;
    o["rows"] = spec.rows;
    o["shared"] = spec.shared;
    o["styles"] = spec.styles;
    o["sheetXml"] = spec.sheetXml;
    o["corrupt"] = spec.corrupt;
    test::WriteBytes(path + ".json", QJsonDocument(o).toJson(QJsonDocument::Compact));
    QProcess p;
    // When Python runs a script given with -c, sys.argv[0] is "-c", so the script sees the
    // workbook path as sys.argv[1] and the spec path as sys.argv[2].
    p.start("/usr/bin/python3", {"-c", kHostileWorkbookWriter, path, path + ".json"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

// Reserving piece.size() * times up front lets strings of several megabytes be built without
// repeated reallocation.
QString repeated(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// "A1:x" -> the cells of a row as the reader gives them.
QStringList cellsWithLast(int column, const QString& value)
{
    // The column index counts from zero, and every cell before it stays an empty string. For
    // example, cellsWithLast(16383, "7") gives 16,384 cells, which is a full row up to column XFD,
    // with "7" only in the last one.
    QStringList cells(column + 1);
    cells[column] = value;
    return cells;
}

} // namespace

TEST(ImportHostileFiles, WorkbooksAreReadByTheCellsTheyHoldOrRefused)
{
    struct Case {
        const char* name;
        WorkbookSpec spec;
        // Each row is keyed by the row number nextRow reports, not by its position in the sheet. A
        // row number that repeats would replace the earlier entry.
        QMap<qint64, QStringList> rows; // read before the end or the fault
        const char* fault;              // empty: the sheet reads to its end
        // This is left empty when the reader's default limits apply, so setLimits is called only
        // for cases that need a different cap.
        std::optional<XlsxSheetReader::Limits> limits;
        bool anyRows = false;           // the rows before the fault are not checked
    };
    // This is a single inline-text cell "a" at A1, used as the known first row that the reader
    // must deliver before it reaches the fault that follows.
    const QString inlineA = "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>";
    XlsxSheetReader::Limits smallSheet;
    // The cap case repeats a cell of 22 characters 4,000 times, which is about 88,000 characters
    // of sheet XML and more than 65,536. That text packs far below 64 KiB, so the expected fault
    // shows the limit is measured on the unpacked sheet.
    smallSheet.sheetBytes = 64 * 1024;
    // Worked expectations. Row 5 is followed by a row claiming 3, which is read as 6, and the
    // unnumbered row after it becomes 7. Inside that row, "C9" keeps only its column C, and the
    // unreferenced cell after it lands in D. In the row-text case, 150 texts of 30,000 characters
    // make 4,500,000, more than 4,194,304, while no single text passes the per-cell cap. In the
    // entity case, five expansions of f would come to five million characters. The corrupt case
    // packs 2,000 rows so that reading can begin before the bad checksum is met.
    const std::vector<Case> cases = {
        {"a row numbered two thousand million (the 1.5 KB file that took the program down)",
         {"<row r=\"1\">" + inlineA + "</row><row r=\"2000000000\"><c r=\"A2000000000\" t=\"inlineStr\"><is><t>x</t>"
          "</is></c></row>"},
         {{1, {"a"}}},
         "The worksheet has a row past row 1,048,576, the last a worksheet can hold"},
        {"cells in column ZZZ, past the last column",
         {"<row r=\"1\">" + repeated("<c r=\"ZZZ1\"><v>1</v></c>", 3000) + "</row>"},
         {},
         "The worksheet has a cell past column XFD (16,384), the last a worksheet can hold"},
        {"cells without references running past the last column",
         {"<row>" + repeated("<c><v>1</v></c>", 16385) + "</row>"},
         {},
         "past column XFD"},
        {"the last row and the last column the format allows",
         {"<row r=\"1048576\"><c r=\"XFD1048576\"><v>7</v></c></row>"},
         {{1048576, cellsWithLast(16383, "7")}},
         ""},
        {"rows out of order or unnumbered follow the row before; cells without references follow theirs",
         {"<row r=\"5\"><c><v>1</v></c><c><v>2</v></c></row><row r=\"3\"><c r=\"B3\"><v>3</v></c></row>"
          "<row><c r=\"C9\"><v>4</v></c><c><v>5</v></c></row>"},
         {{5, {"1", "2"}}, {6, {"", "3"}}, {7, {"", "", "4", "5"}}},
         ""},
        {"shared text numbers out of range, and a date serial no calendar holds",
         {"<row><c t=\"s\"><v>5</v></c><c t=\"s\"><v>-1</v></c><c t=\"s\"><v>0</v></c><c s=\"0\"><v>1e300</v></c>"
          "<c s=\"0\"><v>45356</v></c></row>",
          "<si><t>one</t></si>", "<cellXfs><xf numFmtId=\"14\"/></cellXfs>"},
         {{1, {"", "", "one", "1e+300", "05/03/2024"}}},
         ""},
        {"a megabyte of blanks packed into a few bytes",
         {"<row>" + inlineA + "</row>" + QString(2 * 1024 * 1024, ' ')},
         {{1, {"a"}}},
         "The worksheet holds a text longer than any cell can hold"},
        {"a cell text longer than a cell can hold",
         {"<row><c t=\"inlineStr\"><is><t>" + QString(1100 * 1024, 'x') + "</t></is></c></row>"},
         {},
         "longer than any cell can hold"},
        {"a row whose texts together pass four million characters",
         {"<row>" + repeated("<c t=\"inlineStr\"><is><t>" + QString(30000, 'y') + "</t></is></c>", 150) + "</row>"},
         {},
         "Row 1 of the worksheet holds more text than the import takes (4194304 characters)"},
        {"a sheet larger than the cap",
         {"<row>" + repeated("<c r=\"A1\"><v>1</v></c>", 4000) + "</row>"},
         {},
         "The worksheet is larger than 64 KB: save the sheet as a CSV file and import that",
         smallSheet},
        {"a shared text table of entities expanding without end",
         {"", "", "",
          "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
          "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&f;&f;&f;&f;&f;</t></is></c></row></sheetData>"
          "</worksheet>"},
         {},
         "The worksheet cannot be read"},
        {"a sheet that ends inside a row",
         {"", "", "", "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c><v>1</v></c>"},
         {},
         "The worksheet cannot be read"},
        {"a packed sheet whose checksum does not match",
         {repeated("<row><c t=\"inlineStr\"><is><t>some text to pack</t></is></c></row>", 2000), "", "", "", true},
         {},
         "The workbook is damaged: its worksheet cannot be unpacked",
         std::nullopt,
         true},
    };
    // Every case overwrites the same book.xlsx and its .json spec inside this one temporary
    // directory.
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath("book.xlsx");
        hostileWorkbook(path, c.spec);
        XlsxSheetReader sheet;
        if (c.limits)
            sheet.setLimits(*c.limits);
        QMap<qint64, QStringList> rows;
        // nextRow fills number and cells as out-parameters, and the same two variables are reused
        // for each row.
        qint64 number = 0;
        QStringList cells;
        if (sheet.open(path)) { // a damaged part may be found out at once
            while (sheet.nextRow(number, cells))
                rows.insert(number, cells);
        }
        // When anyRows is set, the rows delivered before the fault may vary, so only the fault
        // text is checked.
        if (!c.anyRows) {
            EXPECT_EQ(rows, c.rows);
        }
        // A fault of "" means the sheet must read to its end with no fault text. Otherwise the
        // match uses contains, so a case can give just a distinctive part of the message.
        if (*c.fault) {
            EXPECT_TRUE(sheet.faultText().contains(c.fault)) << sheet.faultText().toStdString();
        } else {
            EXPECT_TRUE(sheet.faultText().isEmpty()) << sheet.faultText().toStdString();
        }
    }
    // This is a CSV line saved under an .xlsx name, so open must refuse it because it is not an
    // archive, not because of anything in the sheet.
    test::WriteBytes(tmp.filePath("plain.xlsx"), "First Name,Last Name\r\n");
    XlsxSheetReader notZip;
    EXPECT_FALSE(notZip.open(tmp.filePath("plain.xlsx")));
    EXPECT_EQ(notZip.faultText(), "The file is not an Excel workbook (.xlsx)");
}

TEST(ImportHostileFiles, CsvIsReadInOnePassUpToItsRecordCap)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QStringList> rows; // all rows, or those before the fault
        const char* fault;
        qint64 lastLine = 0; // the line the last row began on, when it matters
    };
    const QByteArray threeMb(3 * 1024 * 1024, 'x');
    const QByteArray overCap(int(ImportCsvReader::MaxRecordBytes) + 10, 'y');
    QByteArray quotedLines;
    for (int i = 0; i < 30000; ++i)
        quotedLines += "l\r\n";
    const QByteArray crAtPieceEnd((1 << 16) - 1, 'p'); // the reader's pieces are 64 KiB: the CR ends the first
    // The non-ASCII letters make the UTF-16 cases check that the decoded text is right, not only
    // that the byte order was detected.
    const QString text = QString::fromUtf8("First Name,Last Name\r\nÅsa,Nyström\r\n");
    // The line of 20,000 commas holds 20,001 fields, which is past the 16,384 limit, so the fault
    // comes before any row is returned. An empty file and a file holding only a UTF-8 mark both
    // end with no rows and no fault.
    const std::vector<Case> cases = {
        {"a field of 3 MB spread over many pieces", "a,\"" + threeMb + "\"\r\nb,c\r\n",
         {{"a", QString::fromLatin1(threeMb)}, {"b", "c"}}, "", 2},
        {"a record past the cap", "h\r\n" + overCap + "\r\nz\r\n", {{"h"}},
         "Line 2: a record is longer than 4 MB"},
        {"a line of commas", QByteArray(20000, ',') + "\n", {}, "Line 1: a record has more than 16,384 fields"},
        {"a quoted field of many lines across piece ends", "a,\"" + quotedLines + "\"\r\nnext,row\r\n",
         {{"a", QString::fromLatin1(quotedLines)}, {"next", "row"}}, "", 30002},
        {"a CR LF split by the end of a piece", crAtPieceEnd + "\r\nq,r\r\n",
         {{QString::fromLatin1(crAtPieceEnd)}, {"q", "r"}}, "", 2},
        {"UTF-16 little-endian without a byte-order mark", test::EncodedText(text, "UTF-16LE"),
         {{"First Name", "Last Name"}, {QString::fromUtf8("Åsa"), QString::fromUtf8("Nyström")}}, ""},
        {"UTF-16 big-endian without a byte-order mark", test::EncodedText(text, "UTF-16BE"),
         {{"First Name", "Last Name"}, {QString::fromUtf8("Åsa"), QString::fromUtf8("Nyström")}}, ""},
        {"a quoted field not closed at the end", "a,\"b\r\nc", {}, "Line 1: a quoted field is not closed"},
        {"an empty file", "", {}, ""},
        {"a byte-order mark alone", "\xEF\xBB\xBF", {}, ""},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(tmp.filePath("f.csv"), c.bytes);
        ImportCsvReader reader(tmp.filePath("f.csv"));
        // open succeeds for every case, including the empty file. All the faults here appear while
        // reading, through faultText.
        ASSERT_TRUE(reader.open());
        QList<QStringList> rows;
        QStringList fields;
        while (reader.readFields(fields))
            rows << fields;
        // The counts are asserted first so that the indexed comparison below stays within both
        // lists.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows.at(i) == c.rows.at(i)) << "row " << i;
        EXPECT_EQ(reader.faultText(), QString::fromLatin1(c.fault));
        if (c.lastLine) {
            EXPECT_EQ(reader.rowLine(), c.lastLine);
        }
    }
}

// Lines the reader passes over, such as photos, may be any length. The 1 MB cap applies to the
// lines it keeps, such as a name.
TEST(ImportHostileFiles, VcardsKeepLinesTheyReadWithinACap)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList firstNames;
        const char* fault;
    };
    // The photo is 40,000 continuation lines, each a space, 70 letters and CRLF, which comes to
    // about 2.9 MB on disk. The second card that follows it has no VERSION line and must still
    // give "Ben".
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(70, 'A') + "\r\n";
    for (int i = 0; i < 40000; ++i)
        photo += " " + QByteArray(70, 'B') + "\r\n"; // 2.8 MB folded
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n";
    const QByteArray end = "END:VCARD\r\n";
    const std::vector<Case> cases = {
        {"a folded photo of nearly 3 MB is passed over", card + photo + end + "BEGIN:VCARD\r\nN:Ode;Ben\r\n" + end,
         {"Ann", "Ben"}, ""},
        {"a photo of 3 MB on one line is passed over", card + "PHOTO:" + QByteArray(3 << 20, 'C') + "\r\n" + end,
         {"Ann"}, ""},
        {"a name longer than any line the reader keeps",
         "BEGIN:VCARD\r\nN:" + QByteArray(1100 * 1024, 'n') + "\r\n" + end, {}, "Line 2: a line is longer than 1 MB"},
        {"a card that never ends", card + "EMAIL:a@b.cc\r\n", {}, "Line 1: the card has no \"END:VCARD\""},
        {"a soft line break at the end of the file", "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:A;B=\r\n", {},
         "Line 1: the card has no \"END:VCARD\""},
        {"an empty file", "", {}, ""},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(tmp.filePath("c.vcf"), c.bytes);
        ImportVcardReader reader(tmp.filePath("c.vcf"));
        // Every case opens, including the empty file. Faults such as a card with no end come from
        // nextPerson, and they name the line where that card began.
        ASSERT_TRUE(reader.open()) << reader.faultText().toStdString();
        QStringList names;
        ImportPersonRow row;
        // Only the first name of each person is kept, which is enough to show which cards survived
        // and in what order.
        while (reader.nextPerson(row))
            names << row[ImportField::FirstName];
        EXPECT_EQ(names, c.firstNames);
        EXPECT_EQ(reader.faultText(), QString::fromLatin1(c.fault));
    }
    // UTF-16 without its mark is recognised by its zero bytes, and refused as before.
    test::WriteBytes(tmp.filePath("u.vcf"), test::EncodedText(QString::fromLatin1(card + end), "UTF-16LE"));
    // open looks at the file's bytes before any card is read and refuses it there, leaving the
    // reason in faultText.
    ImportVcardReader wide(tmp.filePath("u.vcf"));
    EXPECT_FALSE(wide.open());
    EXPECT_EQ(wide.faultText(), "vCard files in UTF-16 are not read; save the file as UTF-8");
}

TEST(ImportHostileFiles, DbaseTablesMustHoldTheRowsTheirHeaderClaims)
{
    // A dBase III header: rows, header length and record length as given; one field per entry.
    auto dbf = [](quint32 rows, quint16 headerLength, quint16 recordLength, const QList<QPair<QByteArray, int>>& fields,
                  const QByteArray& records) {
        // The table header is 32 bytes. The row count is written little-endian into bytes 4 to 7,
        // the header length into 8 and 9, and the record length into 10 and 11.
        QByteArray h(32, '\0');
        h[0] = 3;
        h[1] = 124;
        h[2] = 5;
        h[3] = 6;
        for (int i = 0; i < 4; ++i)
            h[4 + i] = char((rows >> (8 * i)) & 0xff);
        h[8] = char(headerLength & 0xff);
        h[9] = char(headerLength >> 8);
        h[10] = char(recordLength & 0xff);
        h[11] = char(recordLength >> 8);
        // Each field gets its own 32-byte entry: the name at the start, type 'C' at offset 11 and
        // the width at offset 16.
        for (const auto& [name, width] : fields) {
            QByteArray f(32, '\0');
            f.replace(0, name.size(), name);
            f[11] = 'C';
            f[16] = char(width);
            h += f;
        }
        return h + "\r" + records + "\x1a";
    };
    // The header length counts 32 bytes of table header, 32 per field, and 1 for the "\r" the
    // lambda writes after the field entries. For example, header(1) is 65 and header(2) is 97.
    auto header = [](int fields) { return quint16(32 + 32 * fields + 1); };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
        QStringList firstRow;
    };
    // In the sound table, a record length of 9 covers one leading byte plus two fields of 4,
    // giving "abcd" and "efgh". The refused tables claim more than the file holds: 1,000,000,000
    // rows of 5 bytes each, a header running to byte 60,000, 3 records of 5 bytes in 8 bytes of
    // data, or 400 bytes of fields in a 5-byte record.
    const std::vector<Case> cases = {
        {"a sound table", dbf(1, header(2), 9, {{"A", 4}, {"B", 4}}, " abcdefgh"), true, {"abcd", "efgh"}},
        {"a header claiming a thousand million rows", dbf(1000000000u, header(1), 5, {{"A", 4}}, " abcd"), false, {}},
        {"a header length past the end of the file", dbf(1, 60000, 5, {{"A", 4}}, " abcd"), false, {}},
        {"a record cut short", dbf(3, header(1), 5, {{"A", 4}}, " abcd ab"), false, {}},
        {"fields wider than the record", dbf(1, header(2), 5, {{"A", 200}, {"B", 200}}, " abcd"), false, {}},
        {"no header at all", "\x03\x7c", false, {}},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(tmp.filePath("t.dbf"), c.bytes);
        ImportDbfTable table;
        // Every refused table is turned down by open itself. None of them may open and then fail
        // later, when a row is read.
        ASSERT_EQ(table.open(tmp.filePath("t.dbf")), c.opens);
        if (!c.opens)
            continue;
        QStringList first;
        // Only row 0 is read, field by field, in the order of fieldNames.
        for (int f = 0; f < table.fieldNames().size(); ++f)
            first << table.text(0, f);
        EXPECT_EQ(first, c.firstRow);
    }
}

TEST(ImportHostileFiles, ElevenKListWithAHugeLineRejectsItAndKeepsItsStart)
{
    test::TestDataDir dir;
    dir.initialise();
    // The middle line is 3 MiB of letters with no address, set between two good addresses, so that
    // the lines after it must still be read.
    test::WriteBytes(dir.file("11k.txt"), "a@example.com\n" + QByteArray(3 << 20, 'x') + "\nb@example.com\n");
    Import11kJob job(dir.store());
    const Import11kJob::Result r = job.run(dir.path());
    ASSERT_TRUE(r.ok) << r.fault.toStdString();
    // Both addresses are added even though a line of several megabytes lies between them.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.rejected, 1);
    QFile rejects(Import11kJob::errorFile(dir.path()));
    ASSERT_TRUE(rejects.open(QIODevice::ReadOnly));
    // The error file keeps only the first 4,096 bytes of the rejected line, followed by a newline,
    // and not the whole 3 MiB.
    EXPECT_EQ(rejects.readAll(), QByteArray(4096, 'x') + "\n");
}
