#pragma once
#include <QString>
#include <QStringList>

namespace zephra {

// The file formats the export writes, in the order the dialog offers them.
enum class ExportFormat { Tab, Comma, Sdf, XBase, Excel, Sqlite, VCard };

struct ExportFormats {
    static QList<ExportFormat> all();
    // The radio-button caption ("&Tab Delimited"...).
    static QString caption(ExportFormat format);
    static QString defaultFileName(ExportFormat format);
    // The filter of the browse dialog.
    static QString fileFilter(ExportFormat format);
};

} // namespace zephra
