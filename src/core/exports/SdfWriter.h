#pragma once
#include "core/exports/TextExportWriter.h"

namespace zephra {

// SDF: fixed-width text without a title line. Each column takes the width of its field
// definition (text: the field width; dates 10; integers 11, right-aligned; logicals 5);
// longer values are cut, line breaks and TABs inside a value become blanks.
class SdfWriter : public TextExportWriter {
public:
    SdfWriter() : TextExportWriter(true) {}
    void writeRow(const QVariantList& values) override;

    static int widthOf(const ExportColumn& column);
};

} // namespace zephra
