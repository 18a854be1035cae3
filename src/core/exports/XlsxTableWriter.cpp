/*
 * Wraps the libxlsxwriter C library to write one worksheet. The constructor creates the workbook
 * with a bold title format and a date format. setColumns() sizes the columns and writes the title
 * row, writeRow() writes one typed row below it per call, and close() finishes the file. check()
 * turns each library error code into an ExportError that names the file.
 */
#include "core/exports/XlsxTableWriter.h"
#include "core/exports/ExportError.h"
#include "core/base/Text.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <xlsxwriter.h>

namespace zephra {

XlsxTableWriter::XlsxTableWriter(const QString& path, const QString& sheetName, const QString& dateFormat) : m_path(path)
{
    // Kept in a local, so that the pointer placed in options stays valid for the
    // workbook_new_opt() call.
    QByteArray tmp = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // Constant-memory mode streams rows to temporary files in tmpdir, so rows have to be written
    // in order.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data();
    // ZIP64 lets the archive grow past the 4 GB limit of plain ZIP.
    options.use_zip64 = LXW_TRUE;
    m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!m_book)
        throw ExportError(L("Unable to create the workbook ") + QDir::toNativeSeparators(path));
    m_sheet = workbook_add_worksheet(m_book, sheetName.toUtf8().constData());
    m_titleFormat = workbook_add_format(m_book);
    format_set_bold(m_titleFormat);
    m_dateFormat = workbook_add_format(m_book);
    format_set_num_format(m_dateFormat, dateFormat.toUtf8().constData());
    if (!m_sheet)
        throw ExportError(L("Unable to add a worksheet to ") + QDir::toNativeSeparators(path));
}

XlsxTableWriter::~XlsxTableWriter()
{
    // Not closed: the library still has to free the workbook, which writes a file; the
    // caller owns the path and removes what it does not want.
    if (m_book)
        workbook_close(m_book);
}

void XlsxTableWriter::check(int error, const char* what) const
{
    if (error != LXW_NO_ERROR)
        throw ExportError(QString::fromUtf8(what) + L(" in ") + QDir::toNativeSeparators(m_path) + L(": ") +
                          QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error))));
}

QString XlsxTableWriter::cellText(const QString& text)
{
    // A line break in a cell is LF, as the spreadsheet programs write it themselves.
    QString t = text;
    // \r\n is replaced first and any lone \r after it, so abc\r\ndef and abc\rdef both give
    // abc\ndef.
    if (t.contains(QLatin1Char('\r')))
        t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // 32767 is the cell text limit in Excel; a surrogate pair cut at that point leaves a high
    // surrogate, which is dropped below.
    t.truncate(32767);
    if (!t.isEmpty() && t.back().isHighSurrogate())
        t.chop(1);
    for (QChar& ch : t) {
        const char16_t u = ch.unicode();
        // Other control characters and U+FFFE and U+FFFF are not allowed in XML 1.0, so each one
        // becomes a blank.
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            ch = QLatin1Char(' ');
    }
    return t;
}

void XlsxTableWriter::setColumns(const QList<Column>& columns)
{
    m_columns = columns;
    for (int c = 0; c < columns.size(); ++c) {
        const Column& col = columns.at(c);
        // An untitled width fits the title plus 2: a 3-letter title gives 5, which the clamp
        // raises to 6, and dates get at least 11.
        double width = col.width > 0 ? col.width : col.title.size() + 2;
        if (col.type == CellType::Date)
            width = std::max(width, 11.0);
        width = std::clamp(width, 6.0, 60.0);
        check(worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr), "Unable to size a column");
        check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), cellText(col.title).toUtf8().constData(), m_titleFormat),
              "Unable to write the titles");
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    // Data rows start on row 1, under the frozen title row.
    m_row = 1;
}

void XlsxTableWriter::writeText(int col, const QString& text)
{
    if (text.isEmpty())
        return;
    check(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(col), cellText(text).toUtf8().constData(), nullptr),
          "Unable to write a cell");
}

void XlsxTableWriter::writeRow(const QVariantList& values)
{
    // Row 0 holds the titles, so the sheet takes kMaxRows - 1 data rows, the count that the
    // message reports.
    if (m_row >= kMaxRows)
        throw ExportError(L("More rows than a worksheet holds (") + QString::number(kMaxRows - 1) + L(") for ") +
                          QDir::toNativeSeparators(m_path));
    for (int c = 0; c < m_columns.size() && c < values.size(); ++c) {
        const QVariant& v = values.at(c);
        // A null value leaves its cell blank, whatever the column type.
        if (v.isNull())
            continue;
        const lxw_row_t row = lxw_row_t(m_row);
        switch (m_columns.at(c).type) {
        case CellType::Number: {
            bool ok = false;
            // A value that does not convert to a number is still kept, as text.
            const double d = v.toDouble(&ok);
            if (ok)
                check(worksheet_write_number(m_sheet, row, lxw_col_t(c), d, nullptr), "Unable to write a cell");
            else
                writeText(c, v.toString());
            break;
        }
        case CellType::Date: {
            // Text dates are read from their first ten characters as ISO, so 2021-03-04T10:00
            // gives 4 March 2021.
            const QDate d = v.typeId() == QMetaType::QString ? QDate::fromString(v.toString().left(10), Qt::ISODate) : v.toDate();
            // Spreadsheet dates start in 1900; earlier ones stay text.
            if (d.isValid() && d.year() >= 1900) {
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0.0};
                check(worksheet_write_datetime(m_sheet, row, lxw_col_t(c), &dt, m_dateFormat), "Unable to write a cell");
            } else if (d.isValid()) {
                writeText(c, d.toString(QStringLiteral("dd/MM/yyyy")));
            } else {
                // When the value is neither a date nor date text, it goes in as raw text, and an
                // empty one leaves the cell blank.
                writeText(c, v.toString());
            }
            break;
        }
        case CellType::Boolean:
            check(worksheet_write_boolean(m_sheet, row, lxw_col_t(c), v.toBool() ? 1 : 0, nullptr), "Unable to write a cell");
            break;
        default:
            writeText(c, v.toString());
            break;
        }
    }
    ++m_row;
}

void XlsxTableWriter::close()
{
    lxw_workbook* book = m_book;
    m_book = nullptr;
    // m_book is cleared first, so the destructor does not close the workbook again, even when this
    // close throws.
    check(workbook_close(book), "Unable to write the workbook");
}

} // namespace zephra
