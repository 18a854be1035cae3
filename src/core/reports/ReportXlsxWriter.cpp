/*
 * Streams report rows into an .xlsx workbook with libxlsxwriter. open() must come first: it
 * creates a scratch file beside the target, then the workbook in constant-memory mode, its cell
 * formats and the title row. Each writeRow() call then appends one sheet row, in order, and
 * close() finishes the workbook and renames the scratch file over the target. open() and the
 * destructor both run abandon(), which discards an unfinished workbook and its scratch file, so a
 * writer can be reopened or dropped at any point.
 */
#include "core/reports/ReportXlsxWriter.h"
#include "core/reports/ReportFormat.h"
#include "core/base/ProcessScratch.h"
#include <QFile>
#include <QFileInfo>
#include <xlsxwriter.h>

namespace zephra::reports {
namespace {

// Sets the message when the caller asked for one and returns false, so each failure path is a
// single return.
bool rxlsxFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

ReportXlsxWriter::~ReportXlsxWriter()
{
    abandon();
}

bool ReportXlsxWriter::open(const QString& path, const QList<ExportColumn>& columns, QString* error)
{
    // Any earlier unfinished workbook and its scratch file are discarded before the members are
    // reset.
    abandon();
    m_path = path;
    m_columns = columns;
    m_row = 0;
    // Written beside the file under a scratch name and renamed over it when complete; fails
    // early, with a plain message, when the folder cannot take the file.
    ProcessScratch::sweepFolder(QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
    m_partPath = ProcessScratch::createBeside(path, QStringLiteral(".xlsx"));
    if (m_partPath.isEmpty())
        return rxlsxFail(error, QStringLiteral("The file %1 cannot be written.").arg(path));
    lxw_workbook_options options{};
    // Constant-memory mode writes out each row once the next one begins, so rows must go top to
    // bottom, as writeRow() writes them.
    options.constant_memory = LXW_TRUE;
    const QByteArray native = QFile::encodeName(m_partPath);
    m_book = workbook_new_opt(native.constData(), &options);
    if (!m_book)
        return rxlsxFail(error, QStringLiteral("The file %1 cannot be written.").arg(path));
    m_sheet = workbook_add_worksheet(m_book, nullptr);
    lxw_format* title = workbook_add_format(m_book);
    format_set_bold(title);
    m_date = workbook_add_format(m_book);
    format_set_num_format(m_date, "d/m/yyyy");
    m_amount = workbook_add_format(m_book);
    format_set_num_format(m_amount, "#,##0.00");
    for (int c = 0; c < columns.size(); ++c) {
        // A column is at least as wide as its title plus two characters, so a column of width 5
        // titled "Postcode" gets 10.
        const double width = std::max<double>(columns[c].width, columns[c].title.size() + 2);
        worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr);
    }
    // Freezes row 0, the titles, so they stay in view while scrolling.
    worksheet_freeze_panes(m_sheet, 1, 0);
    for (int c = 0; c < columns.size(); ++c)
        worksheet_write_string(m_sheet, 0, lxw_col_t(c), columns[c].title.toUtf8().constData(), title);
    m_row = 0;
    return true;
}

void ReportXlsxWriter::writeRow(const QVariantMap& row)
{
    // Row 0 holds the titles, so data row n goes to sheet row n + 1. Once m_row reaches maxRows -
    // 1 (1048575 data rows), further rows are dropped. Before open() succeeds, nothing is written.
    if (!m_sheet || m_row + 1 >= maxRows)
        return;
    const lxw_row_t r = lxw_row_t(m_row + 1);
    for (int c = 0; c < m_columns.size(); ++c) {
        const ExportColumn& col = m_columns[c];
        const QVariant v = row.value(col.field);
        // A missing or null value leaves the cell empty, but the row still advances, so later rows
        // stay on their own lines.
        if (v.isNull() || !v.isValid())
            continue;
        switch (col.type) {
        case ExportColumn::Type::Date: {
            const QDate d = ReportFormat::toDate(v);
            if (d.isValid()) {
                // The date is written with a zero time, so the cell holds a true date value shown
                // as d/m/yyyy; a date that does not parse leaves the cell empty.
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(m_sheet, r, lxw_col_t(c), &dt, m_date);
            }
            break;
        }
        case ExportColumn::Type::Number:
        case ExportColumn::Type::Amount: {
            bool ok = false;
            const double n = v.toDouble(&ok);
            // A value that does not convert to a number leaves the cell blank, and only Amount
            // columns get the two-decimal format.
            if (ok)
                worksheet_write_number(m_sheet, r, lxw_col_t(c), n,
                                       col.type == ExportColumn::Type::Amount ? m_amount : nullptr);
            break;
        }
        case ExportColumn::Type::Text: {
            QString text = v.toString();
            if (text.isEmpty())
                break;
            if (text.size() > 32767) // a cell holds no more
                text.truncate(32767);
            worksheet_write_string(m_sheet, r, lxw_col_t(c), text.toUtf8().constData(), nullptr);
            break;
        }
        }
    }
    ++m_row;
}

bool ReportXlsxWriter::close(QString* error)
{
    if (!m_book)
        return rxlsxFail(error, QStringLiteral("No spreadsheet is open."));
    // workbook_close() writes and frees the workbook whatever its result, so the pointers are
    // cleared before the result is checked, and abandon() cannot close it a second time.
    const lxw_error result = workbook_close(m_book);
    m_book = nullptr;
    m_sheet = nullptr;
    if (result != LXW_NO_ERROR) {
        QFile::remove(m_partPath);
        return rxlsxFail(error, QStringLiteral("The file %1 cannot be written (%2).")
                                    .arg(m_path, QString::fromUtf8(lxw_strerror(result))));
    }
    // QFile::rename() does not replace an existing file, so the old target is removed first.
    QFile::remove(m_path);
    if (!QFile::rename(m_partPath, m_path)) {
        QFile::remove(m_partPath);
        return rxlsxFail(error, QStringLiteral("The file %1 cannot be written.").arg(m_path));
    }
    return true;
}

void ReportXlsxWriter::abandon()
{
    if (m_book) {
        workbook_close(m_book);
        m_book = nullptr;
        m_sheet = nullptr;
    }
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
}

} // namespace zephra::reports
