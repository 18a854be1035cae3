/*
 * Writes each row as one fixed-width line, with widths from widthOf() and values cleaned by the
 * delimited writer's tabValue() and cut to fit.
 */
#include "core/exports/SdfWriter.h"
#include "core/exports/DelimitedWriter.h"

namespace zephra {

int SdfWriter::widthOf(const ExportColumn& column)
{
    switch (column.type) {
    case ExportField::Type::Date: return 10;
    case ExportField::Type::Integer: return 11;
    case ExportField::Type::Logical: return 5;
    default: return column.width > 0 ? column.width : 20;
    }
}

void SdfWriter::writeRow(const QVariantList& values)
{
    QString line;
    const QList<ExportColumn>& cols = columns();
    for (int i = 0; i < cols.size(); ++i) {
        const int width = widthOf(cols.at(i));
        // The cut comes after cleaning, so the width counts the characters that actually land on
        // the line.
        QString text = DelimitedWriter::tabValue(textOf(values.value(i), cols.at(i).type)).left(width);
        // A surrogate pair cut in two leaves a lone high surrogate; dropping it makes the field
        // one short, which the padding below fills.
        if (text.size() == width && text.back().isHighSurrogate())
            text.chop(1); // never half a character
        if (cols.at(i).type == ExportField::Type::Integer)
            line += text.rightJustified(width, QLatin1Char(' '));
        else
            line += text.leftJustified(width, QLatin1Char(' '));
    }
    put(line);
    endLine();
}

} // namespace zephra
