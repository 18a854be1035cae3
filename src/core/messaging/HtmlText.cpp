/*
 * Turns an HTML message body into readable plain text in one left-to-right pass. toPlain splits
 * the markup into text runs and tags: runs are decoded by htmlTextDecode, which asks entity for
 * each "&name;", and fed to an HtmlTextWriter, while tags read by htmlTextReadTag update the
 * pass's state: the hidden element being skipped, the preformatted depth, a stack of open lists
 * with their next numbers, a stack of open links with the writer position where their text began,
 * and whether the current table row has a cell yet. The writer collapses blanks and holds
 * requested line breaks until more text arrives, and its result() trims line ends and surplus
 * empty lines.
 */
#include "core/messaging/HtmlText.h"
#include <QList>
#include <QStringList>

namespace zephra {
namespace {

// One row of the named-entity table: the name without '&' and ';', and the single UTF-16 unit it
// decodes to.
struct HtmlTextEntity {
    const char* name;
    char16_t code;
};

// The named entities a message body is likely to hold.
constexpr HtmlTextEntity kHtmlTextEntities[] = {
    {"amp", u'&'},       {"lt", u'<'},         {"gt", u'>'},        {"quot", u'"'},      {"apos", u'\''},
    {"nbsp", u' '},      {"copy", u'\u00a9'},  {"reg", u'\u00ae'},  {"trade", u'\u2122'}, {"euro", u'\u20ac'},
    {"pound", u'\u00a3'}, {"yen", u'\u00a5'},  {"cent", u'\u00a2'}, {"sect", u'\u00a7'}, {"deg", u'\u00b0'},
    {"hellip", u'\u2026'}, {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'},
    {"ldquo", u'\u201c'}, {"rdquo", u'\u201d'}, {"laquo", u'\u00ab'}, {"raquo", u'\u00bb'}, {"bull", u'\u2022'},
    {"middot", u'\u00b7'}, {"times", u'\u00d7'}, {"divide", u'\u00f7'}, {"shy", u'\u00ad'},  {"iexcl", u'\u00a1'},
    {"iquest", u'\u00bf'}, {"para", u'\u00b6'}, {"plusmn", u'\u00b1'}, {"frac12", u'\u00bd'}, {"ordm", u'\u00ba'},
    // Latin letters with marks.
    {"Agrave", u'\u00c0'}, {"agrave", u'\u00e0'}, {"Aacute", u'\u00c1'}, {"aacute", u'\u00e1'},
    {"Acirc", u'\u00c2'}, {"acirc", u'\u00e2'}, {"Atilde", u'\u00c3'}, {"atilde", u'\u00e3'},
    {"Auml", u'\u00c4'}, {"auml", u'\u00e4'}, {"Aring", u'\u00c5'}, {"aring", u'\u00e5'},
    {"AElig", u'\u00c6'}, {"aElig", u'\u00e6'}, {"Ccedil", u'\u00c7'}, {"ccedil", u'\u00e7'},
    {"Egrave", u'\u00c8'}, {"egrave", u'\u00e8'}, {"Eacute", u'\u00c9'}, {"eacute", u'\u00e9'},
    {"Ecirc", u'\u00ca'}, {"ecirc", u'\u00ea'}, {"Euml", u'\u00cb'}, {"euml", u'\u00eb'},
    {"Igrave", u'\u00cc'}, {"igrave", u'\u00ec'}, {"Iacute", u'\u00cd'}, {"iacute", u'\u00ed'},
    {"Icirc", u'\u00ce'}, {"icirc", u'\u00ee'}, {"Iuml", u'\u00cf'}, {"iuml", u'\u00ef'},
    {"Ntilde", u'\u00d1'}, {"ntilde", u'\u00f1'}, {"Ograve", u'\u00d2'}, {"ograve", u'\u00f2'},
    {"Oacute", u'\u00d3'}, {"oacute", u'\u00f3'}, {"Ocirc", u'\u00d4'}, {"ocirc", u'\u00f4'},
    {"Otilde", u'\u00d5'}, {"otilde", u'\u00f5'}, {"Ouml", u'\u00d6'}, {"ouml", u'\u00f6'},
    {"Oslash", u'\u00d8'}, {"oslash", u'\u00f8'}, {"Ugrave", u'\u00d9'}, {"ugrave", u'\u00f9'},
    {"Uacute", u'\u00da'}, {"uacute", u'\u00fa'}, {"Ucirc", u'\u00db'}, {"ucirc", u'\u00fb'},
    {"Uuml", u'\u00dc'}, {"uuml", u'\u00fc'}, {"Yacute", u'\u00dd'}, {"yacute", u'\u00fd'},
    {"szlig", u'\u00df'}, {"yuml", u'\u00ff'},
};

// U+00A0 counts as a blank, so outside preformatted text a no-break space collapses like an
// ordinary space and result() trims it from line ends.
bool htmlTextIsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f') || c == QChar(0xa0);
}

// Elements whose content is never shown.
bool htmlTextHidden(const QString& tag)
{
    // The name must already be lower case, as htmlTextReadTag makes it; toPlain skips everything
    // after the opening tag, other tags included, until a closing tag of the same name.
    return tag == QLatin1String("head") || tag == QLatin1String("script") || tag == QLatin1String("style") ||
           tag == QLatin1String("title") || tag == QLatin1String("template");
}

// Elements that stand apart from the text around them by an empty line.
bool htmlTextParagraph(const QString& tag)
{
    // The list is built once on first use; `hr` is listed but toPlain handles it before reaching
    // this check.
    static const QStringList tags{"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "table",
                                  "blockquote", "pre", "address", "figure", "hr"};
    return tags.contains(tag);
}

// Elements that start a line of their own.
bool htmlTextLine(const QString& tag)
{
    static const QStringList tags{"div", "tr", "li", "dt", "dd", "section", "article", "header", "footer",
                                  "nav", "main", "aside", "center", "form", "caption", "tbody", "thead",
                                  "tfoot", "body", "html", "figcaption", "fieldset", "legend"};
    return tags.contains(tag);
}

// One tag as read: its name in lower case, whether it closes, and its attributes.
struct HtmlTextTag {
    QString name;
    bool closing = false;
    QList<QPair<QString, QString>> attributes;
    // Returns the first attribute with that key, or a null string when there is none, so a missing
    // `start` fails toInt and a missing `href` counts as empty.
    QString attribute(const char* key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == QLatin1String(key))
                return v;
        return {};
    }
};

// Reads the tag that starts at html[at] ('<'); returns the index after its '>'.
qsizetype htmlTextReadTag(const QString& html, qsizetype at, HtmlTextTag& tag)
{
    const qsizetype n = html.size();
    qsizetype i = at + 1;
    if (i < n && html.at(i) == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameFrom = i;
    // A name is letters, digits, '-' and ':'; any other character ends it, so "<br/>" reads as an
    // opening "br".
    while (i < n && (html.at(i).isLetterOrNumber() || html.at(i) == QLatin1Char('-') || html.at(i) == QLatin1Char(':')))
        ++i;
    tag.name = html.mid(nameFrom, i - nameFrom).toLower();
    while (i < n && html.at(i) != QLatin1Char('>')) {
        // Blanks and '/' between attributes are skipped, which is why a self-closing tag is read
        // as an opening one with `closing` left false.
        if (htmlTextIsBlank(html.at(i)) || html.at(i) == QLatin1Char('/')) {
            ++i;
            continue;
        }
        const qsizetype keyFrom = i;
        while (i < n && !htmlTextIsBlank(html.at(i)) && html.at(i) != QLatin1Char('=') && html.at(i) != QLatin1Char('>'))
            ++i;
        const QString key = html.mid(keyFrom, i - keyFrom).toLower();
        while (i < n && htmlTextIsBlank(html.at(i)))
            ++i;
        QString value;
        if (i < n && html.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < n && htmlTextIsBlank(html.at(i)))
                ++i;
            // A quoted value may hold blanks and '>'; an unquoted one stops at a blank or '>'.
            if (i < n && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                const QChar quote = html.at(i++);
                const qsizetype valueFrom = i;
                while (i < n && html.at(i) != quote)
                    ++i;
                value = html.mid(valueFrom, i - valueFrom);
                // An unterminated quote runs to the end of the input, so the tag then ends there
                // too.
                if (i < n)
                    ++i;
            } else {
                const qsizetype valueFrom = i;
                while (i < n && !htmlTextIsBlank(html.at(i)) && html.at(i) != QLatin1Char('>'))
                    ++i;
                value = html.mid(valueFrom, i - valueFrom);
            }
        }
        // The key is empty only when the scan stopped on '=', which was consumed above, so the
        // loop always advances; such a stray value is dropped.
        if (!key.isEmpty())
            tag.attributes.append({key, value});
    }
    // A tag without '>' consumes the rest of the input.
    return i < n ? i + 1 : n;
}

// Decodes the entities of a text run.
QString htmlTextDecode(QStringView text)
{
    // Text without '&' has nothing to decode and is copied as it is.
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            const qsizetype end = text.indexOf(QLatin1Char(';'), i + 1);
            // The name must be non-empty and at most 11 characters: for "&hellip;" at i = 0, end =
            // 7 and 7 - 0 <= 12 passes. An unknown or malformed name leaves the '&' as text and
            // the scan goes on with the next character.
            if (end > i + 1 && end - i <= 12) {
                const QString decoded = HtmlText::entity(text.mid(i + 1, end - i - 1));
                if (!decoded.isNull()) {
                    out += decoded;
                    i = end;
                    continue;
                }
            }
        }
        out += text.at(i);
    }
    return out;
}

// The plain text as it is written: words separated by single blanks, breaks asked for by
// the elements and given only when more text follows.
class HtmlTextWriter {
public:
    // In preformatted text a '\n' becomes a line end at once, '\r' is dropped and every other
    // character, blanks included, is kept. Elsewhere a run of blanks only sets m_blank, so at most
    // one space appears before the next visible character.
    void text(const QString& words, bool pre)
    {
        for (const QChar c : words) {
            if (pre) {
                if (c == QLatin1Char('\n')) {
                    newline();
                    continue;
                }
                if (c == QLatin1Char('\r'))
                    continue;
                put(c);
                continue;
            }
            if (htmlTextIsBlank(c)) {
                m_blank = true;
                continue;
            }
            put(c);
        }
    }
    void put(QChar c)
    {
        // Pending breaks come first; the separating space is added only when the output does not
        // already end in a space or line end, so no line starts with a space and no space is
        // doubled.
        flushBreaks();
        if (m_blank && !m_out.isEmpty() && !m_out.endsWith(QLatin1Char('\n')) && !m_out.endsWith(QLatin1Char(' ')))
            m_out += QLatin1Char(' ');
        m_blank = false;
        m_out += c;
    }
    void word(const QString& w)
    {
        for (const QChar c : w)
            put(c);
    }
    void blank() { m_blank = true; }
    // At least `lines` line ends before the next text (1: a new line, 2: an empty line between).
    void breakLines(int lines)
    {
        // Requests from nested elements combine by maximum, not sum; a break replaces the
        // separating space, so m_blank is cleared.
        m_breaks = std::max(m_breaks, lines);
        m_blank = false;
    }
    void newline()
    {
        // Unlike breakLines this always appends a line end, so two "<br>" give an empty line,
        // though result() keeps at most one empty line in a row.
        flushBreaks();
        m_out += QLatin1Char('\n');
        m_blank = false;
    }
    // The text written since `from`.
    QString since(qsizetype from) const { return m_out.mid(from); }
    qsizetype size() const { return m_out.size(); }
    QString result() const
    {
        // Each line loses its trailing blanks; empty lines at the start and after another empty
        // line are dropped, and trailing empty lines are removed. A non-empty result ends with
        // exactly one '\n'; no text gives a null string.
        QStringList lines = m_out.split(QLatin1Char('\n'));
        QStringList kept;
        for (QString& line : lines) {
            // Only preformatted text can start a line with blanks; its indentation stays.
            qsizetype end = line.size();
            while (end > 0 && htmlTextIsBlank(line.at(end - 1)))
                --end;
            line.truncate(end);
            if (line.isEmpty() && (kept.isEmpty() || kept.last().isEmpty()))
                continue;
            kept << line;
        }
        while (!kept.isEmpty() && kept.last().isEmpty())
            kept.removeLast();
        return kept.isEmpty() ? QString() : kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    void flushBreaks()
    {
        // Only the missing line ends are added: output ending in one '\n' with two requested gets
        // one more. With nothing written yet the request is dropped, so the text never starts with
        // empty lines.
        if (m_breaks == 0)
            return;
        if (!m_out.isEmpty()) {
            int have = 0;
            for (qsizetype i = m_out.size() - 1; i >= 0 && m_out.at(i) == QLatin1Char('\n'); --i)
                ++have;
            for (int i = have; i < m_breaks; ++i)
                m_out += QLatin1Char('\n');
        }
        m_breaks = 0;
    }
    QString m_out;
    int m_breaks = 0;
    bool m_blank = false;
};

// The address a link shows: "mailto:" left out, for comparing with its text.
QString htmlTextLinkShown(const QString& href)
{
    // Seven characters is the length of "mailto:".
    QString shown = href.trimmed();
    if (shown.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        shown = shown.mid(7);
    return shown;
}

} // namespace

QString HtmlText::entity(QStringView name)
{
    // Numeric references take decimal, or hex after 'x' or 'X': "#x2014" gives U+2014 and "#169"
    // gives U+00A9. Zero, values past U+10FFFF and surrogate codes give a null string, which
    // htmlTextDecode treats as unknown.
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'))
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return {};
        // A no-break space by number ("#160", "#xa0") is returned as an ordinary space.
        if (code == 0xa0)
            return QStringLiteral(" ");
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // Named lookup is case-sensitive, so "Agrave" and "agrave" are distinct.
    for (const HtmlTextEntity& e : kHtmlTextEntities)
        if (name == QLatin1String(e.name))
            return QString(QChar(e.code));
    return {};
}

QString HtmlText::toPlain(const QString& html)
{
    HtmlTextWriter w;
    const qsizetype n = html.size();
    QString hiddenUntil; // the element whose closing tag ends a hidden stretch
    int pre = 0;
    struct List {
        bool numbered = false;
        int next = 1;
    };
    QList<List> lists;
    struct Link {
        QString href;
        qsizetype from = 0;
    };
    QList<Link> links;
    bool rowStarted = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            // A text run reaches to the next '<'; inside a hidden element it is dropped.
            const qsizetype next = html.indexOf(QLatin1Char('<'), i);
            const qsizetype end = next < 0 ? n : next;
            if (hiddenUntil.isEmpty())
                w.text(htmlTextDecode(QStringView(html).mid(i, end - i)), pre > 0);
            i = end;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            // An unterminated comment swallows the rest of the input.
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Declarations such as a doctype, and processing instructions, are skipped up to the next
        // '>'.
        if (i + 1 < n && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (i + 1 >= n || !(html.at(i + 1).isLetter() || html.at(i + 1) == QLatin1Char('/'))) {
            // A lone "<" is text.
            if (hiddenUntil.isEmpty())
                w.text(QStringLiteral("<"), pre > 0);
            ++i;
            continue;
        }
        HtmlTextTag tag;
        i = htmlTextReadTag(html, i, tag);
        const QString& name = tag.name;
        // While hidden, only the matching closing tag counts; every other tag is skipped.
        if (!hiddenUntil.isEmpty()) {
            if (tag.closing && name == hiddenUntil)
                hiddenUntil.clear();
            continue;
        }
        if (!tag.closing && htmlTextHidden(name)) {
            hiddenUntil = name;
            continue;
        }
        if (name == QLatin1String("br")) {
            w.newline();
            continue;
        }
        if (name == QLatin1String("hr")) {
            w.breakLines(1);
            // A rule is a line of 30 dashes on its own line, followed by an empty line.
            w.word(QString(30, QLatin1Char('-')));
            w.breakLines(2);
            continue;
        }
        if (name == QLatin1String("img")) {
            // An image with alternative text "Logo" is written as "[Logo]" with blanks on either
            // side; one without it leaves nothing.
            const QString alt = htmlTextDecode(tag.attribute("alt")).simplified();
            if (!alt.isEmpty()) {
                w.blank();
                w.word(QLatin1Char('[') + alt + QLatin1Char(']'));
                w.blank();
            }
            continue;
        }
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            // Each opening cell after the first in a row is preceded by two spaces; closing cells
            // are ignored.
            if (!tag.closing) {
                if (rowStarted)
                    w.word(QStringLiteral("  "));
                rowStarted = true;
            }
            continue;
        }
        // Any `tr` tag, opening or closing, resets the row and still falls through to request a
        // line break below.
        if (name == QLatin1String("tr"))
            rowStarted = false;
        if (name == QLatin1String("pre"))
            pre = std::max(0, pre + (tag.closing ? -1 : 1));
        const bool isList = name == QLatin1String("ul") || name == QLatin1String("ol");
        // A list inside a list item goes on the next line, not after an empty one.
        const bool nestedList = isList && lists.size() > (tag.closing ? 1 : 0);
        if (isList) {
            if (tag.closing) {
                if (!lists.isEmpty())
                    lists.removeLast();
            } else {
                List l;
                l.numbered = name == QLatin1String("ol");
                bool ok = false;
                // "<ol start=\"5\">" numbers its items 5., 6. and so on; a missing or non-numeric
                // `start` leaves 1.
                const int start = tag.attribute("start").toInt(&ok);
                if (ok)
                    l.next = start;
                lists << l;
            }
        }
        if (name == QLatin1String("a")) {
            if (!tag.closing) {
                // The opening records the decoded href and the writer position, so "&amp;" in a
                // link becomes "&".
                links << Link{htmlTextDecode(tag.attribute("href")).trimmed(), w.size()};
            } else if (!links.isEmpty()) {
                const Link link = links.takeLast();
                const QString text = w.since(link.from).simplified();
                const QString shown = htmlTextLinkShown(link.href);
                const bool useful = !link.href.isEmpty() && !link.href.startsWith(QLatin1Char('#')) &&
                                    !link.href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
                if (useful && shown.compare(text, Qt::CaseInsensitive) != 0 &&
                    link.href.compare(text, Qt::CaseInsensitive) != 0) {
                    w.blank();
                    w.word(QLatin1Char('<') + link.href + QLatin1Char('>'));
                }
            }
            continue;
        }
        if (name == QLatin1String("li") && !tag.closing) {
            w.breakLines(1);
            // An item outside any list, or in an unnumbered one, gets "- ".
            if (!lists.isEmpty() && lists.last().numbered)
                w.word(QString::number(lists.last().next++) + QStringLiteral(". "));
            else
                w.word(QStringLiteral("- "));
            continue;
        }
        // Both opening and closing tags of these elements request breaks, so text after "</p>" is
        // also set apart by an empty line.
        if (htmlTextParagraph(name))
            w.breakLines(nestedList ? 1 : 2);
        else if (htmlTextLine(name))
            w.breakLines(1);
    }
    return w.result();
}

} // namespace zephra
