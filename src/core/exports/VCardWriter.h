#pragma once
#include "core/exports/TextExportWriter.h"
#include <QHash>

namespace zephra {

// vCard 4.0 (RFC 6350), one card per contact, from whichever fields are chosen: FN and N from
// the contact name (the salutation as its prefix), ORG, TITLE, NICKNAME, TEL with their types,
// EMAIL, ADR from the company address, URL, BDAY, GENDER, and the remaining fields as labelled
// lines of NOTE. UTF-8 without a byte-order mark, values escaped, lines folded at 75 octets.
class VCardWriter : public TextExportWriter {
public:
    VCardWriter() : TextExportWriter(false) {}
    void writeRow(const QVariantList& values) override;

    // A text value with backslash, comma, semicolon and line breaks escaped.
    static QString escape(const QString& text);
    // The content line folded into lines of at most 75 octets, each ending in CR LF.
    static QByteArray fold(const QByteArray& line);

protected:
    void started() override;

private:
    void line(const QString& text);
    QHash<QString, int> m_index; // column name -> position
};

} // namespace zephra
