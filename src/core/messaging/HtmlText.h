#pragma once
#include <QString>

namespace zephra {

// The plain-text reading of an HTML message body, for the text/plain part that goes beside
// the HTML one: paragraphs, headings, list items, table rows and line breaks become lines,
// list items get "- " (numbered lists "1. "), runs of blanks become one, entities are
// decoded, the head, scripts, styles and comments are left out, an image shows its
// alternative text, and a link keeps its text followed by its address in angle brackets
// ("our shop <https://example.com/shop>") unless the text already is that address.
// Lines end in "\n"; no line ends with blanks, only preformatted text starts one with
// blanks, and no more than one empty line follows another.
class HtmlText {
public:
    static QString toPlain(const QString& html);
    // The character an HTML entity name stands for ("amp", "#64", "#x40"); a null QString
    // when the name is unknown.
    static QString entity(QStringView name);
};

} // namespace zephra
