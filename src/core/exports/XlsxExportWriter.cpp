/*
 * Turns the export columns into typed spreadsheet columns and passes rows to XlsxTableWriter,
 * which writes the workbook into a staged scratch file. finish() closes the workbook before the
 * scratch file replaces the target.
 */
#include "core/exports/XlsxExportWriter.h"

namespace zephra {

void XlsxExportWriter::begin(const QString& target, const QList<ExportColumn>& columns)
{
    m_columns = columns;
    m_file = std::make_unique<StagedFile>(target, QStringLiteral(".xlsx"));
    m_sheet = std::make_unique<XlsxTableWriter>(m_file->scratchPath());
    QList<XlsxTableWriter::Column> cols;
    for (const ExportColumn& c : columns) {
        XlsxTableWriter::Column col;
        col.title = c.name;
        switch (c.type) {
        case ExportField::Type::Date: col.type = XlsxTableWriter::CellType::Date; break;
        case ExportField::Type::Integer: col.type = XlsxTableWriter::CellType::Number; break;
        case ExportField::Type::Logical: col.type = XlsxTableWriter::CellType::Boolean; break;
        default: col.type = XlsxTableWriter::CellType::Text; break;
        }
        // Only string columns take their width from the field: width 30 gives 31 and width 80
        // gives 51. Other columns pass 0 and are sized from their title.
        col.width = c.type == ExportField::Type::String && c.width > 0 ? std::min(c.width, 50) + 1 : 0;
        cols << col;
    }
    m_sheet->setColumns(cols);
}

void XlsxExportWriter::writeRow(const QVariantList& values)
{
    // Copied, so that integer cells can be replaced without touching the caller's list.
    m_cells = values;
    // Whole numbers by the lenient rule, as the table formats take them.
    for (int i = 0; i < m_columns.size() && i < m_cells.size(); ++i) {
        if (m_columns.at(i).type == ExportField::Type::Integer)
            m_cells[i] = wholeOf(m_cells.at(i));
    }
    m_sheet->writeRow(m_cells);
}

void XlsxExportWriter::finish()
{
    m_sheet->close();
    m_sheet.reset();
    m_file->commit();
}

} // namespace zephra
