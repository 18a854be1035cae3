/*
 * Picks the writer for an export format and holds the value rules the writers share. create() maps
 * each listed format to a new writer, and textOf() and wholeOf() are static helpers that the text,
 * table and spreadsheet writers call on each value.
 */
#include "core/exports/ExportWriter.h"
#include "core/exports/DbfExportWriter.h"
#include "core/exports/DelimitedWriter.h"
#include "core/exports/SdfWriter.h"
#include "core/exports/SqliteExportWriter.h"
#include "core/exports/VCardWriter.h"
#include "core/exports/XlsxExportWriter.h"
#include "core/base/Conversions.h"
#include <QDate>

namespace zephra {

std::unique_ptr<ExportWriter> ExportWriter::create(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Tab: return std::make_unique<DelimitedWriter>(DelimitedWriter::Tab);
    case ExportFormat::Comma: return std::make_unique<DelimitedWriter>(DelimitedWriter::Comma);
    case ExportFormat::Sdf: return std::make_unique<SdfWriter>();
    case ExportFormat::XBase: return std::make_unique<DbfExportWriter>();
    case ExportFormat::Excel: return std::make_unique<XlsxExportWriter>();
    case ExportFormat::Sqlite: return std::make_unique<SqliteExportWriter>();
    case ExportFormat::VCard: return std::make_unique<VCardWriter>();
    }
    // Reached only for a value outside the listed formats, in which case the caller gets no
    // writer.
    return nullptr;
}

QString ExportWriter::textOf(const QVariant& value, ExportField::Type type)
{
    switch (type) {
    case ExportField::Type::Date: {
        const QDate d = value.toDate();
        // An invalid or null date becomes empty text, with no placeholder; 4 March 2021 gives
        // 04/03/2021.
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    case ExportField::Type::Logical:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

qint64 ExportWriter::wholeOf(const QVariant& value)
{
    return StrToWhole(value.toString());
}

} // namespace zephra
