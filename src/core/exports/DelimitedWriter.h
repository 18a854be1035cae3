#pragma once
#include "core/exports/TextExportWriter.h"

namespace zephra {

// Tab Delimited: a title line of the field names, then the values joined by TAB; a TAB or
// line break inside a value becomes a blank, so each row stays one line.
// Comma Delimited: no title line; every value in double quotes, a quote inside a value
// doubled, line breaks kept inside the quotes (RFC 4180).
class DelimitedWriter : public TextExportWriter {
public:
    enum Kind { Tab, Comma };
    explicit DelimitedWriter(Kind kind) : TextExportWriter(true), m_kind(kind) {}
    void writeRow(const QVariantList& values) override;

    static QString tabValue(const QString& text);
    static QString quotedValue(const QString& text);

protected:
    void started() override;

private:
    Kind m_kind;
};

} // namespace zephra
