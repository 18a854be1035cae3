#pragma once
#include "core/exports/ExportField.h"
#include "core/exports/ExportFormat.h"
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace zephra {

// A column of an export file: the field's name, type and text width.
struct ExportColumn {
    QString name;
    ExportField::Type type = ExportField::Type::String;
    int width = 0;
    QString desc; // the field's description, for formats that label values
};

// One writer per file format. The export hands it the columns, then the rows one at a time,
// then finish(). Values come in column order: text (QString) for string and integer columns,
// a QDate for dates (a null date when there is none) and a bool for logicals.
// A writer works on a scratch file beside the target and puts it in place only in finish(),
// so a writer destroyed before finish() leaves the old target untouched.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    virtual void begin(const QString& target, const QList<ExportColumn>& columns) = 0;
    virtual void writeRow(const QVariantList& values) = 0;
    // Completes the file and puts it in place; throws ExportError on failure.
    virtual void finish() = 0;
    // The status text while the file is started ("Creating Table..." for a table).
    virtual QString startText() const { return {}; }

    static std::unique_ptr<ExportWriter> create(ExportFormat format);

    // The text of a value in the text formats: dates day/month/year, logicals True/False.
    static QString textOf(const QVariant& value, ExportField::Type type);
    // The whole number of an integer column's text, by the lenient rule (0 when it is none).
    static qint64 wholeOf(const QVariant& value);
};

} // namespace zephra
