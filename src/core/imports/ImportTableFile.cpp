/*
 * Reads four kinds of file as rows of texts behind one interface. open() picks the format with
 * formatOf, builds only that reader and settles the column names. next() then pulls rows through
 * readRaw, which dispatches on the format and hands workbook rows to readSheetRow, which turns
 * gaps in the sheet's row numbers into empty rows. Column names can still grow while reading,
 * whenever a row is wider than any before it. Progress comes from whichever reader is open, in
 * bytes, or in records for a dBase table.
 */
#include "core/imports/ImportTableFile.h"
#include "core/imports/ImportColumns.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportDbfTable.h"
#include "core/imports/ImportVcardReader.h"
#include "core/imports/XlsxSheetReader.h"
#include <QFile>
#include <QFileInfo>

namespace zephra {

ImportTableFile::ImportTableFile() = default;
ImportTableFile::~ImportTableFile() = default;

// The suffix decides first. Otherwise the first 64 bytes are checked for a workbook's archive head
// or for BEGIN:VCARD in any case. Anything else, and a file that cannot be opened, counts as text.
ImportTableFile::Format ImportTableFile::formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return Format::Workbook;
    if (suffix == QLatin1String("dbf"))
        return Format::Dbase;
    if (suffix == QLatin1String("vcf"))
        return Format::Vcard;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.peek(64);
        if (head.startsWith("PK\x03\x04"))
            return Format::Workbook;
        if (head.toUpper().contains("BEGIN:VCARD"))
            return Format::Vcard;
    }
    return Format::Text;
}

bool ImportTableFile::open(const QString& path, bool firstRowHeadings)
{
    // All state is reset, so one object can be opened again for another file; the format is set
    // even when the open then fails.
    m_names.clear();
    m_pending.clear();
    m_fault.clear();
    m_csv.reset();
    m_dbf.reset();
    m_vcard.reset();
    m_sheet.reset();
    m_sheetRow = 0;
    m_blankRows = 0;
    m_heldRow.reset();
    m_position = 0;
    m_rows = 0;
    m_format = formatOf(path);
    if (!QFileInfo(path).isFile()) {
        m_fault = QStringLiteral("File not found");
        return false;
    }
    switch (m_format) {
    case Format::Text:
        m_csv = std::make_unique<ImportCsvReader>(path);
        if (!m_csv->open()) {
            m_fault = m_csv->faultText();
            return false;
        }
        break;
    case Format::Workbook:
        m_sheet = std::make_unique<XlsxSheetReader>();
        if (!m_sheet->open(path)) {
            m_fault = m_sheet->faultText();
            return false;
        }
        break;
    case Format::Dbase:
        m_dbf = std::make_unique<ImportDbfTable>();
        if (!m_dbf->open(path)) {
            m_fault = QStringLiteral("The file cannot be read as a dBase table");
            return false;
        }
        // dBase and vCard have fixed column names and no heading row, so they return without
        // reading a row.
        m_names = m_dbf->fieldNames();
        m_rows = m_dbf->rowCount();
        return true;
    case Format::Vcard:
        m_vcard = std::make_unique<ImportVcardReader>(path);
        if (!m_vcard->open()) {
            m_fault = m_vcard->faultText();
            return false;
        }
        for (int i = 0; i < ImportFieldCount; ++i)
            m_names << ImportColumns::caption(ImportField(i));
        return true;
    }
    QStringList first;
    // A failed first read with no fault means an empty file: open succeeds with no columns, and
    // next() has nothing to give.
    if (!readRaw(first))
        return m_fault.isEmpty();
    if (firstRowHeadings) {
        // A blank heading gets the name of its 1-based position: headings "Name", "", "City"
        // become Name, Field2, City.
        for (int i = 0; i < first.size(); ++i)
            m_names << (first.at(i).trimmed().isEmpty() ? QStringLiteral("Field%1").arg(i + 1) : first.at(i).trimmed());
    } else {
        for (int i = 0; i < first.size(); ++i)
            m_names << QStringLiteral("Field%1").arg(i + 1);
        // Without headings the first row is data, kept so that next() gives it first.
        m_pending.append(first);
    }
    return true;
}

bool ImportTableFile::readRaw(QStringList& row)
{
    switch (m_format) {
    case Format::Text:
        if (!m_csv->readFields(row)) {
            m_fault = m_csv->faultText();
            return false;
        }
        return true;
    case Format::Workbook:
        return readSheetRow(row);
    case Format::Dbase:
        // Deleted records are skipped; m_position is the record index, so progress counts skipped
        // records too. Each row gets one text per field name.
        while (m_position < m_dbf->rowCount() && m_dbf->isDeleted(int(m_position)))
            ++m_position;
        if (m_position >= m_dbf->rowCount())
            return false;
        row.clear();
        for (int f = 0; f < m_names.size(); ++f)
            row << m_dbf->text(int(m_position), f);
        ++m_position;
        return true;
    case Format::Vcard: {
        ImportPersonRow person;
        if (!m_vcard->nextPerson(person)) {
            m_fault = m_vcard->faultText();
            return false;
        }
        row.clear();
        // The values come in ImportField order, the same order as the captions open() used as
        // column names.
        for (const QString& v : person.value)
            row << v;
        return true;
    }
    }
    return false;
}

bool ImportTableFile::readSheetRow(QStringList& row)
{
    // The sheet gives only the rows it holds, each with its number. After row 3, a row numbered 6
    // adds 2 to m_blankRows and is held; the next three calls give an empty row, another empty
    // row, then row 6. An empty row from the sheet only adds to the count, so empty rows after the
    // last filled one are never given: nextRow fails first.
    while (true) {
        if (m_heldRow) {
            row.clear();
            if (m_blankRows > 0) {
                --m_blankRows;
            } else {
                row = std::move(*m_heldRow);
                m_heldRow.reset();
            }
            // m_position counts the rows given, empty ones included.
            ++m_position;
            return true;
        }
        qint64 number = 0;
        QStringList cells;
        if (!m_sheet->nextRow(number, cells)) {
            m_fault = m_sheet->faultText();
            return false;
        }
        m_blankRows += number - m_sheetRow - 1; // rows the sheet leaves out
        m_sheetRow = number;
        if (cells.join(QString()).trimmed().isEmpty())
            ++m_blankRows; // given only when a filled row follows
        else
            m_heldRow = std::move(cells);
    }
}

bool ImportTableFile::next(QStringList& row)
{
    if (!m_pending.isEmpty()) {
        row = m_pending.takeFirst();
    } else if (!readRaw(row)) {
        return false;
    }
    // Rows may hold more columns than the first: the extra ones get names of their own.
    while (m_names.size() < row.size())
        m_names << QStringLiteral("Field%1").arg(m_names.size() + 1);
    return true;
}

QString ImportTableFile::description() const
{
    switch (m_format) {
    case Format::Text: {
        if (!m_csv)
            return QStringLiteral("Text file");
        const char d = m_csv->delimiter();
        // Any delimiter other than a semicolon or TAB is reported as comma.
        const QString delim = d == ';' ? QStringLiteral("semicolon") : d == '\t' ? QStringLiteral("TAB")
                                                                                 : QStringLiteral("comma");
        return QStringLiteral("%1 text, %2-separated").arg(m_csv->encoding(), delim);
    }
    case Format::Workbook:
        return QStringLiteral("Excel workbook, first sheet");
    case Format::Dbase:
        return QStringLiteral("dBase table");
    case Format::Vcard:
        return QStringLiteral("vCard file");
    }
    return {};
}

qint64 ImportTableFile::progressDone() const
{
    if (m_csv)
        return m_csv->progressDone();
    if (m_vcard)
        return m_vcard->progressDone();
    if (m_sheet)
        return m_sheet->bytesRead();
    // For a dBase table, the records passed so far, measured against the record count.
    return m_position;
}

qint64 ImportTableFile::progressTotal() const
{
    if (m_csv)
        return m_csv->progressTotal();
    if (m_vcard)
        return m_vcard->progressTotal();
    if (m_sheet)
        return m_sheet->bytesTotal();
    return m_rows;
}

} // namespace zephra
