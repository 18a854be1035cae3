/*
 * Gives each export format its dialog caption, default file name and browse-dialog filter, while
 * all() lists the formats in the order the dialog offers them. Every lookup is a switch with one
 * case per format, so a new format needs a case in each of the three and a place in all().
 */
#include "core/exports/ExportFormat.h"
#include "core/base/Text.h"

namespace zephra {

QList<ExportFormat> ExportFormats::all()
{
    return {ExportFormat::Tab,   ExportFormat::Comma,  ExportFormat::Sdf,  ExportFormat::XBase,
            ExportFormat::Excel, ExportFormat::Sqlite, ExportFormat::VCard};
}

// The "&" marks the mnemonic letter of a Qt caption: "X&Base" is picked with B.
QString ExportFormats::caption(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Tab: return L("&Tab Delimited");
    case ExportFormat::Comma: return L("&Comma Delimited");
    case ExportFormat::Sdf: return L("&SDF");
    case ExportFormat::XBase: return L("X&Base");
    case ExportFormat::Excel: return L("&Excel");
    case ExportFormat::Sqlite: return L("S&QLite Database");
    case ExportFormat::VCard: return L("&vCard");
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return {};
}

QString ExportFormats::defaultFileName(ExportFormat format)
{
    switch (format) {
    // Every default name shares the stem ADEXPORT and differs only in its extension.
    case ExportFormat::Tab: return L("ADEXPORT.TAB");
    case ExportFormat::Comma: return L("ADEXPORT.TXT");
    case ExportFormat::Sdf: return L("ADEXPORT.SDF");
    case ExportFormat::XBase: return L("ADEXPORT.DBF");
    case ExportFormat::Excel: return L("ADEXPORT.XLSX");
    case ExportFormat::Sqlite: return L("ADEXPORT.DB");
    case ExportFormat::VCard: return L("ADEXPORT.VCF");
    }
    return {};
}

QString ExportFormats::fileFilter(ExportFormat format)
{
    switch (format) {
    // ";;" separates the filters of the dialog; upper- and lower-case patterns are both listed so
    // either spelling of the extension matches.
    case ExportFormat::Tab: return L("Tab delimited files (*.TAB *.tab);;All files (*)");
    case ExportFormat::Comma: return L("Comma delimited files (*.TXT *.CSV *.txt *.csv);;All files (*)");
    case ExportFormat::Sdf: return L("SDF files (*.SDF *.sdf);;All files (*)");
    case ExportFormat::XBase: return L("dBase files (*.DBF *.dbf);;All files (*)");
    case ExportFormat::Excel: return L("Excel workbooks (*.XLSX *.xlsx);;All files (*)");
    case ExportFormat::Sqlite: return L("SQLite databases (*.DB *.db *.sqlite);;All files (*)");
    case ExportFormat::VCard: return L("vCard files (*.VCF *.vcf);;All files (*)");
    }
    return {};
}

} // namespace zephra
