/*
 * Turns the first worksheet of an .xlsx zip into rows of strings. open reads the workbook part for
 * the first sheet's relationship id and resolves it through the workbook relationships to the
 * sheet's path. It then loads the shared strings and a per-style date flag, and streams the sheet,
 * converting each cell by its type attribute and style. xlsxReadPart loads whole zip members into
 * memory, and xlsxRichText gathers the text of a string item. Any failure in open sets m_fault and
 * leaves m_rows empty.
 */
#include "core/exchange/XlsxSheetReader.h"
#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <zip.h>

namespace zephra {
namespace {

// One member of the workbook's zip, or empty (found = false) when missing.
struct XlsxPart {
    // Also false when the member is over the size limit or yields fewer bytes than its stated
    // size.
    bool found = false;
    QByteArray bytes;
};

XlsxPart xlsxReadPart(zip_t* za, const QString& name)
{
    XlsxPart part;
    const QByteArray n = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    // The lookup ignores letter case; a member whose size the zip does not state counts as
    // missing, since the buffer is sized from it.
    if (zip_stat(za, n.constData(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return part;
    zip_file_t* zf = zip_fopen(za, n.constData(), ZIP_FL_NOCASE);
    if (!zf)
        return part;
    constexpr zip_uint64_t kLimit = 512ull * 1024 * 1024; // a sheet larger than this is no address list
    // Checked before allocating, so an oversized declared size never reaches resize.
    if (st.size > kLimit) {
        zip_fclose(zf);
        return part;
    }
    part.bytes.resize(qsizetype(st.size));
    const zip_int64_t got = zip_fread(zf, part.bytes.data(), st.size);
    zip_fclose(zf);
    // Only a read of exactly the stated size counts; a short or failed read gives found = false.
    part.found = got == zip_int64_t(st.size);
    return part;
}

// The text of the element the reader stands on (a shared string or an inline string): its
// runs joined, phonetic hints left out. Leaves the reader on the element's end.
QString xlsxRichText(QXmlStreamReader& x)
{
    QString text;
    // depth counts open elements starting with the one the reader stands on, so reaching 0 means
    // its end tag was read; phonetic counts enclosing rPh elements, whose text is skipped.
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("t")) {
                const QString part = x.readElementText(QXmlStreamReader::IncludeChildElements); // consumes </t>
                if (phonetic == 0)
                    text += part;
                // The depth bookkeeping is skipped because readElementText already consumed the
                // </t>.
                continue;
            }
            ++depth;
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
        } else if (x.isEndElement()) {
            --depth;
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return text;
}

// std::floor drops the time of day, so serial 2.5 keeps day 2; a day outside QDate's range falls
// back to the plain number text.
QString xlsxDateText(double serial)
{
    // Serial 1 is 1 January 1900; the 1900 leap-year slip is why day 0 sits on 30 December 1899.
    const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(serial)));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : XlsxSheetReader::numberText(serial);
}

} // namespace

// Letters accumulate base 26 with A = 1: "AB7" gives 1, then 1*26+2 = 28, stops at '7' and returns
// 27; lower case is accepted, and a fourth letter gives -1.
int XlsxSheetReader::columnOfReference(const QString& reference)
{
    int column = 0;
    int letters = 0;
    for (QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        column = column * 26 + (u - u'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

// Only the first section is examined: "0.00" and "General" give false, "dd/mm/yyyy" gives true,
// "[Red]0" and "\"days\" 0" give false, and "h:mm" gives true because m is not told apart from
// minutes.
bool XlsxSheetReader::isDateFormat(const QString& code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Together with the loop's own increment this skips the character after the escape.
            ++i; // the next character is shown literally (or is padding)
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            // The loop's increment then steps past ']'; an unclosed '[' makes the whole code count
            // as not a date.
            i = close;
        } else if (c == QLatin1Char(';')) {
            break; // the first section decides
        } else {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y'))
                return true;
        }
    }
    return false;
}

QString XlsxSheetReader::numberText(double value)
{
    // Below 1e15 an integral double converts to qint64 exactly, so 42.0 gives "42"; other values
    // use 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

bool XlsxSheetReader::open(const QString& path)
{
    m_rows.clear();
    m_fault.clear();
    int code = 0;
    // The libzip error code is not examined; every open failure gives the same message.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!za) {
        m_fault = QStringLiteral("The file is not an Excel workbook (.xlsx)");
        return false;
    }
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    // The first sheet of the workbook, through its relationship; sheet1.xml when unnamed.
    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    // workbook.xml is required; the relationships part is optional, and without it or without a
    // sheet id the default sheet1.xml path stays.
    const XlsxPart workbook = xlsxReadPart(za, QStringLiteral("xl/workbook.xml"));
    const XlsxPart rels = xlsxReadPart(za, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook.found) {
        m_fault = QStringLiteral("The file is not an Excel workbook (.xlsx)");
        return false;
    }
    QString firstSheetRel;
    {
        QXmlStreamReader x(workbook.bytes);
        // Stops at the first sheet element that has an attribute whose local name is id, which
        // matches r:id whatever its prefix.
        while (!x.atEnd() && firstSheetRel.isEmpty()) {
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("sheet")) {
                const QXmlStreamAttributes a = x.attributes();
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        firstSheetRel = attr.value().toString();
            }
        }
    }
    if (rels.found && !firstSheetRel.isEmpty()) {
        QXmlStreamReader x(rels.bytes);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes a = x.attributes();
            if (a.value(QLatin1String("Id")) != firstSheetRel)
                continue;
            QString target = a.value(QLatin1String("Target")).toString();
            // Targets are relative to xl/ unless they start with '/', which means the package
            // root: "worksheets/sheet2.xml" and "/xl/worksheets/sheet2.xml" both give
            // "xl/worksheets/sheet2.xml".
            sheetPath = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            break;
        }
    }

    // Indexed in the order of the si elements, which is the index a cell with t="s" holds.
    QStringList shared;
    const XlsxPart strings = xlsxReadPart(za, QStringLiteral("xl/sharedStrings.xml"));
    if (strings.found) {
        QXmlStreamReader x(strings.bytes);
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
                shared << xlsxRichText(x);
    }

    // Which cell styles show a date: built-in formats 14-22 and 45-47, and custom date codes.
    QSet<int> dateFormats{14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47};
    // Entry n is the date flag of the n-th xf inside cellXfs, the number a cell's s attribute
    // refers to; custom numFmt entries are read in document order, so they are known before the
    // cellXfs entries that use them.
    QList<bool> dateStyles;
    const XlsxPart styles = xlsxReadPart(za, QStringLiteral("xl/styles.xml"));
    if (styles.found) {
        QXmlStreamReader x(styles.bytes);
        bool inCellXfs = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                const QXmlStreamAttributes a = x.attributes();
                if (x.name() == QLatin1String("numFmt")) {
                    if (isDateFormat(a.value(QLatin1String("formatCode")).toString()))
                        dateFormats.insert(a.value(QLatin1String("numFmtId")).toInt());
                } else if (x.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                    // xf elements also occur in cellStyleXfs; the inCellXfs flag keeps only those
                    // of cellXfs.
                    dateStyles << dateFormats.contains(a.value(QLatin1String("numFmtId")).toInt());
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
    }

    const XlsxPart sheet = xlsxReadPart(za, sheetPath);
    if (!sheet.found) {
        m_fault = QStringLiteral("The workbook holds no worksheet");
        return false;
    }
    QXmlStreamReader x(sheet.bytes);
    // Points into m_rows at the current row; cells met before any row element are ignored.
    QStringList* row = nullptr;
    int nextColumn = 0;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == QLatin1String("row")) {
            // With two rows read, r="5" pads to four rows and then appends the fifth; a missing or
            // zero r adds just one row.
            const int number = x.attributes().value(QLatin1String("r")).toInt();
            while (number > 0 && m_rows.size() < number - 1)
                m_rows.append(QStringList()); // rows the sheet leaves out are empty
            m_rows.append(QStringList());
            row = &m_rows.last();
            nextColumn = 0;
        } else if (x.name() == QLatin1String("c") && row) {
            const QXmlStreamAttributes a = x.attributes();
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            // A cell without a usable reference takes the column after the previous cell.
            int column = columnOfReference(a.value(QLatin1String("r")).toString());
            if (column < 0)
                column = nextColumn;
            QString raw;
            QString inlineText;
            bool isInline = false;
            // Reads the cell's children up to its end tag: v holds the stored value or a formula's
            // result, is holds inline rich text; other children are passed over.
            while (!x.atEnd()) {
                const auto t = x.readNext();
                if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("c"))
                    break;
                if (t != QXmlStreamReader::StartElement)
                    continue;
                if (x.name() == QLatin1String("v")) {
                    raw = x.readElementText();
                } else if (x.name() == QLatin1String("is")) {
                    inlineText = xlsxRichText(x);
                    isInline = true;
                }
            }
            QString value;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = raw.toInt(&ok);
                // A non-numeric or out-of-range index yields an empty text.
                value = ok && i >= 0 && i < shared.size() ? shared.at(i) : QString();
            } else if (type == QLatin1String("inlineStr") || isInline) {
                value = inlineText;
            } else if (type == QLatin1String("b")) {
                value = raw == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False");
            } else if (type == QLatin1String("str") || type == QLatin1String("e") || raw.isEmpty()) {
                value = raw;
            } else {
                bool ok = false;
                const double d = raw.toDouble(&ok);
                if (!ok)
                    value = raw;
                else if (style >= 0 && style < dateStyles.size() && dateStyles.at(style))
                    value = xlsxDateText(d);
                else
                    value = numberText(d);
            }
            // Columns skipped by the sheet become empty texts; a column already filled, from a
            // reference behind nextColumn, is overwritten.
            while (row->size() < column)
                row->append(QString());
            if (row->size() == column)
                row->append(value);
            else
                (*row)[column] = value;
            nextColumn = column + 1;
        }
    }
    // A parse error anywhere in the sheet discards all rows read so far.
    if (x.hasError()) {
        m_fault = QStringLiteral("The worksheet cannot be read: ") + x.errorString();
        m_rows.clear();
        return false;
    }
    // Trailing empty rows bring nothing.
    while (!m_rows.isEmpty() && m_rows.last().join(QString()).trimmed().isEmpty())
        m_rows.removeLast();
    return true;
}

} // namespace zephra
