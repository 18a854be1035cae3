/*
 * Opens an .xlsx workbook through libzip and reads its first worksheet row by row as text. open()
 * finds the sheet's relationship id in workbook.xml, resolves it to a path through
 * workbook.xml.rels, then loads the whole shared-string table and the date flag of each cell
 * style. The sheet itself is streamed: an XlsxPartDevice unpacks it on demand under byte caps, and
 * a QXmlStreamReader pulls from it. nextRow() hands each row to readRow(), which calls cellValue()
 * for each cell. The first fault is kept in m_fault, and once it is set no further rows are
 * returned.
 */
#include "core/imports/XlsxSheetReader.h"
#include <QDate>
#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <zip.h>

namespace zephra {

// One member of the workbook's zip as a device the XML reader pulls from: unpacked piece by
// piece and given up past `cap` bytes, or at a stretch of more than `run` bytes without a
// '<' or '>' (the XML reader would hold such a text or tag whole). The size the archive
// states is never trusted for memory; it only feeds the progress bar.
class XlsxPartDevice : public QIODevice {
public:
    XlsxPartDevice(zip_t* za, const QString& name, qint64 cap, qint64 run) : m_cap(cap), m_runCap(run)
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        m_exists = zip_stat(za, n.constData(), ZIP_FL_NOCASE, &st) == 0;
        // The stated size is clamped to the cap, so a part that claims to be huge still shows no
        // more than the cap on the progress bar.
        if (m_exists && (st.valid & ZIP_STAT_SIZE))
            m_stated = qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(cap)));
        m_file = m_exists ? zip_fopen(za, n.constData(), ZIP_FL_NOCASE) : nullptr;
        // Unbuffered, so QIODevice keeps no read buffer of its own and reads go straight to
        // readData.
        if (m_file)
            open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Kept apart from "absent" so callers can report an unpacking fault rather than a missing
        // part.
        m_damaged = m_exists && !m_file; // named in the archive, but its headers disagree
    }
    ~XlsxPartDevice() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    XlsxPartDevice(const XlsxPartDevice&) = delete;
    XlsxPartDevice& operator=(const XlsxPartDevice&) = delete;

    bool found() const { return m_file != nullptr; }
    bool exists() const { return m_exists; }
    bool overCap() const { return m_overCap; }
    bool overRun() const { return m_overRun; }
    qint64 cap() const { return m_cap; }
    bool damaged() const { return m_damaged; }
    qint64 unpacked() const { return m_unpacked; }
    qint64 stated() const { return m_stated; }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!m_file || m_ended)
            return 0;
        // Unpacks at most 64 KiB per call; zip_fread returns 0 at the end of the member and a
        // negative value on an error.
        const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(qMin<qint64>(maxSize, 1 << 16)));
        if (got <= 0) {
            m_damaged = got < 0; // a broken deflate stream or a wrong checksum
            m_ended = true;
            return 0;
        }
        m_unpacked += got;
        // m_run carries over between calls, so a run of text that spans two chunks is counted
        // whole.
        for (zip_int64_t i = 0; i < got; ++i) {
            const char c = data[i];
            m_run = c == '<' || c == '>' ? 0 : m_run + 1;
            if (m_run > m_runCap)
                m_overRun = true;
        }
        // The cap is checked after each chunk, so m_unpacked may pass the cap by up to one chunk.
        // That chunk is not handed on, and the XML reader sees an early end.
        if (m_unpacked > m_cap)
            m_overCap = true;
        if (m_overCap || m_overRun) {
            m_ended = true;
            return 0;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_file = nullptr;
    bool m_exists = false;
    qint64 m_cap;
    qint64 m_runCap;
    qint64 m_run = 0;
    bool m_overRun = false;
    qint64 m_stated = 0;
    qint64 m_unpacked = 0;
    bool m_overCap = false;
    bool m_damaged = false;
    bool m_ended = false;
};

namespace {

constexpr qint64 kXlsxSmallPartBytes = 16ll * 1024 * 1024; // workbook, relationships, styles

// Why a part could not be read to its end, or empty when it could.
QString xlsxPartFault(const XlsxPartDevice& part, const QXmlStreamReader& x, const QString& what)
{
    // Caps and damage are checked before the XML error, because a stream cut short also leaves the
    // reader with a "premature end" error that would hide the real cause.
    if (part.overCap()) {
        const qint64 cap = part.cap();
        // A cap of 64 MiB reads "64 MB" and a cap of 512 KiB reads "512 KB".
        const QString size = cap >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(cap / (1024 * 1024))
                                                 : QStringLiteral("%1 KB").arg(cap / 1024);
        return QStringLiteral("The %1 is larger than %2: save the sheet as a CSV file and import that").arg(what, size);
    }
    if (part.overRun())
        return QStringLiteral("The %1 holds a text longer than any cell can hold").arg(what);
    if (part.damaged())
        return QStringLiteral("The workbook is damaged: its %1 cannot be unpacked").arg(what);
    if (x.hasError())
        return QStringLiteral("The %1 cannot be read: %2").arg(what, x.errorString());
    return {};
}

// The text of the element the reader stands on (a shared string or an inline string): its
// runs joined, phonetic hints left out. Leaves the reader on the element's end.
QString xlsxRichText(QXmlStreamReader& x)
{
    QString text;
    // depth counts the elements opened below the starting one. Each <t> is read whole by
    // readElementText, so it never changes depth.
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("t")) {
                const QString part = x.readElementText(QXmlStreamReader::IncludeChildElements); // consumes </t>
                if (phonetic == 0)
                    text += part;
                continue;
            }
            ++depth;
            // Text inside <rPh> (phonetic hints) is skipped while this counter is above zero.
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

QString xlsxDateText(double serial)
{
    // Serial 1 is 1 January 1900; the 1900 leap-year slip is why day 0 sits on 30 December 1899.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return XlsxSheetReader::numberText(serial);
    // The time of day is dropped: serial 2.5 floors to 2, two days after the base day. Values past
    // 3e6 days, or that are not finite, stay numbers.
    const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(serial)));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : XlsxSheetReader::numberText(serial);
}

} // namespace

// The open workbook: the archive and the worksheet being read.
struct XlsxSheetReader::Open {
    // The destructor first detaches the XML reader from the device, then closes the member before
    // the archive is discarded. Each step must come before the thing it points to is freed.
    zip_t* za = nullptr;
    std::unique_ptr<XlsxPartDevice> sheet;
    QXmlStreamReader xml;
    ~Open()
    {
        xml.setDevice(nullptr);
        sheet.reset();
        if (za)
            zip_discard(za);
    }
};

XlsxSheetReader::XlsxSheetReader() = default;
XlsxSheetReader::~XlsxSheetReader() = default;

// Reads letters up to the first character that is not a letter. "AB7" gives 1·26+2 = 28, so the
// result is 27; "XFD" gives 16384, so the result is 16383.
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

// Examples: "dd/mm/yyyy" returns true at its first 'd'. "[Red]0.00" returns false because the
// bracket is skipped. "0;dd" returns false because the first section ends at ';'. "\"Qty\" 0"
// returns false because the quoted text is skipped.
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
            ++i; // the next character is shown literally (or is padding)
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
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
    // 3.0 gives "3". Integral values at or above 1e15 fall through to the 'g' form, and 0.1 gives
    // "0.1" with up to 15 significant digits.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

void XlsxSheetReader::fail(const QString& why)
{
    // The first fault wins, so a later, more general message such as "ends inside a row" never
    // overwrites the real cause.
    if (m_fault.isEmpty())
        m_fault = why;
}

qint64 XlsxSheetReader::bytesRead() const
{
    return m_open && m_open->sheet ? m_open->sheet->unpacked() : 0;
}

qint64 XlsxSheetReader::bytesTotal() const
{
    return m_open && m_open->sheet ? m_open->sheet->stated() : 0;
}

bool XlsxSheetReader::open(const QString& path)
{
    // All state is cleared, so a reader can be opened again and a failed open leaves nothing of
    // the previous workbook behind.
    m_open.reset();
    m_shared.clear();
    m_dateStyles.clear();
    m_lastRow = 0;
    m_fault.clear();
    auto open = std::make_unique<Open>();
    int code = 0;
    open->za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!open->za) {
        m_fault = QStringLiteral("The file is not an Excel workbook (.xlsx)");
        return false;
    }
    zip_t* za = open->za;

    // The first sheet of the workbook, through its relationship; sheet1.xml when unnamed.
    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    QString firstSheetRel;
    {
        XlsxPartDevice workbook(za, QStringLiteral("xl/workbook.xml"), kXlsxSmallPartBytes, m_limits.runBytes);
        if (!workbook.found()) {
            m_fault = workbook.exists() ? xlsxPartFault(workbook, QXmlStreamReader(), QStringLiteral("workbook"))
                                        : QStringLiteral("The file is not an Excel workbook (.xlsx)");
            return false;
        }
        QXmlStreamReader x(&workbook);
        // attr.name() is the local name, so the namespaced r:id matches "id". Reading stops at the
        // first <sheet> that carries one.
        while (!x.atEnd() && firstSheetRel.isEmpty()) {
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("sheet")) {
                const QXmlStreamAttributes a = x.attributes();
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        firstSheetRel = attr.value().toString();
            }
        }
        // This is a fault only when the workbook could not be read. A readable workbook without an
        // id keeps the sheet1.xml default.
        if (firstSheetRel.isEmpty())
            m_fault = xlsxPartFault(workbook, x, QStringLiteral("workbook"));
    }
    if (!firstSheetRel.isEmpty()) {
        XlsxPartDevice rels(za, QStringLiteral("xl/_rels/workbook.xml.rels"), kXlsxSmallPartBytes, m_limits.runBytes);
        QXmlStreamReader x(&rels);
        // A missing relationships part skips the loop, so the default path stays and no fault is
        // raised.
        while (rels.found() && !x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes a = x.attributes();
            if (a.value(QLatin1String("Id")) != firstSheetRel)
                continue;
            const QString target = a.value(QLatin1String("Target")).toString();
            // An absolute target "/xl/worksheets/sheet2.xml" loses its slash, and a relative
            // "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml".
            sheetPath = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            break;
        }
        m_fault = xlsxPartFault(rels, x, QStringLiteral("workbook"));
    }
    if (!m_fault.isEmpty())
        return false;

    {
        XlsxPartDevice strings(za, QStringLiteral("xl/sharedStrings.xml"), m_limits.partBytes, m_limits.runBytes);
        // With the default 64 MiB cap this allows 4,194,304 texts.
        const qsizetype maxShared = m_limits.partBytes / 16; // an empty text costs more than its XML
        QXmlStreamReader x(&strings);
        // Without a sharedStrings part the table stays empty, and any "s" cell then reads as empty
        // text.
        while (strings.found() && !x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("si"))
                continue;
            if (m_shared.size() >= maxShared) {
                m_fault = QStringLiteral("The workbook holds more than %1 texts: save the sheet as a CSV file and "
                                         "import that")
                              .arg(maxShared);
                return false;
            }
            // xlsxRichText leaves the reader on </si>, so the next readNext moves on to the
            // following entry.
            m_shared << xlsxRichText(x);
        }
        m_fault = xlsxPartFault(strings, x, QStringLiteral("workbook's text table"));
        if (!m_fault.isEmpty())
            return false;
    }

    {
        // Which cell styles show a date: built-in formats 14-22 and 45-47, and custom date codes.
        QSet<int> dateFormats{14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47};
        XlsxPartDevice styles(za, QStringLiteral("xl/styles.xml"), kXlsxSmallPartBytes, m_limits.runBytes);
        QXmlStreamReader x(&styles);
        bool inCellXfs = false;
        while (styles.found() && !x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                const QXmlStreamAttributes a = x.attributes();
                if (x.name() == QLatin1String("numFmt")) {
                    if (isDateFormat(a.value(QLatin1String("formatCode")).toString()))
                        dateFormats.insert(a.value(QLatin1String("numFmtId")).toInt());
                } else if (x.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == QLatin1String("xf")) {
                    // m_dateStyles is indexed by an xf's position inside <cellXfs>, which is what
                    // a cell's s attribute counts. xf elements outside <cellXfs> are not added.
                    // Each flag uses the custom formats read before that xf.
                    m_dateStyles << dateFormats.contains(a.value(QLatin1String("numFmtId")).toInt());
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        m_fault = xlsxPartFault(styles, x, QStringLiteral("workbook's styles"));
        if (!m_fault.isEmpty())
            return false;
    }

    // The sheet device lives as long as the reader and uses the larger sheetBytes cap.
    open->sheet = std::make_unique<XlsxPartDevice>(za, sheetPath, m_limits.sheetBytes, m_limits.runBytes);
    if (!open->sheet->found()) {
        // open->xml has no device yet, so it cannot carry an error; only the part's own flags
        // decide the message.
        m_fault = open->sheet->exists() ? xlsxPartFault(*open->sheet, open->xml, QStringLiteral("worksheet"))
                                        : QStringLiteral("The workbook holds no worksheet");
        return false;
    }
    open->xml.setDevice(open->sheet.get());
    // m_open is set only on success, so nextRow returns false after a failed open.
    m_open = std::move(open);
    return true;
}

bool XlsxSheetReader::nextRow(qint64& number, QStringList& cells)
{
    if (!m_open || !m_fault.isEmpty())
        return false;
    QXmlStreamReader& x = m_open->xml;
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("row"))
            return readRow(number, cells);
    }
    // A clean end leaves the fault empty, so false with an empty faultText means the sheet is
    // done.
    fail(xlsxPartFault(*m_open->sheet, x, QStringLiteral("worksheet")));
    return false;
}

bool XlsxSheetReader::readRow(qint64& number, QStringList& cells)
{
    QXmlStreamReader& x = m_open->xml;
    {
        const QXmlStreamAttributes a = x.attributes();
        bool ok = false;
        const qint64 claimed = a.value(QLatin1String("r")).toLongLong(&ok);
        // A row out of order or without a number follows the one before it.
        number = ok && claimed > m_lastRow ? claimed : m_lastRow + 1;
    }
    // The number may pass MaxRows through a claim or through m_lastRow+1.
    if (number > MaxRows) {
        fail(QStringLiteral("The worksheet has a row past row 1,048,576, the last a worksheet can hold"));
        return false;
    }
    m_lastRow = number;
    cells.clear();
    int nextColumn = 0;
    qint64 chars = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("row"))
            return true;
        if (t != QXmlStreamReader::StartElement || x.name() != QLatin1String("c"))
            continue;
        const QXmlStreamAttributes a = x.attributes();
        int column = columnOfReference(a.value(QLatin1String("r")).toString());
        if (column < 0)
            column = nextColumn;
        if (column >= MaxColumns) {
            fail(QStringLiteral("The worksheet has a cell past column XFD (16,384), the last a worksheet can hold"));
            return false;
        }
        // A cell without an s attribute reads as style 0.
        const QString value = cellValue(a.value(QLatin1String("t")).toString(), a.value(QLatin1String("s")).toInt());
        chars += value.size();
        if (chars > m_limits.rowChars) {
            fail(QStringLiteral("Row %1 of the worksheet holds more text than the import takes (%2 characters)")
                     .arg(number)
                     .arg(m_limits.rowChars));
            return false;
        }
        // Empty values never grow the list, so the row ends on its last non-empty cell. resize
        // fills any gaps with empty texts: values in A and C give ["x", "", "z"].
        if (!value.isEmpty()) {
            if (cells.size() <= column)
                cells.resize(column + 1);
            cells[column] = value;
        }
        nextColumn = column + 1;
    }
    // The loop ended without </row>: either the part or the XML reader failed, or the document
    // simply stopped.
    fail(xlsxPartFault(*m_open->sheet, x, QStringLiteral("worksheet")));
    if (m_fault.isEmpty())
        fail(QStringLiteral("The worksheet ends inside a row"));
    return false;
}

// The value of the cell the reader stands on, as text; leaves the reader on the cell's end.
QString XlsxSheetReader::cellValue(const QString& type, int style)
{
    QXmlStreamReader& x = m_open->xml;
    QString raw;
    QString inlineText;
    bool isInline = false;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("c"))
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == QLatin1String("v")) {
            // SkipChildElements keeps only <v>'s own text.
            raw = x.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (x.name() == QLatin1String("is")) {
            inlineText = xlsxRichText(x);
            isInline = true;
        }
    }
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = raw.toInt(&ok);
        // An index that is missing, negative or past the table gives empty text.
        return ok && i >= 0 && i < m_shared.size() ? m_shared.at(i) : QString();
    }
    // An <is> child makes the cell inline even when its t attribute says otherwise.
    if (type == QLatin1String("inlineStr") || isInline)
        return inlineText;
    if (type == QLatin1String("b"))
        return raw == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False");
    // Formula strings and error values such as "#DIV/0!" pass through as written, as does a cell
    // without a value.
    if (type == QLatin1String("str") || type == QLatin1String("e") || raw.isEmpty())
        return raw;
    bool ok = false;
    const double d = raw.toDouble(&ok);
    if (!ok)
        return raw;
    // A style index outside the table counts as no date.
    if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style))
        return xlsxDateText(d);
    return numberText(d);
}

} // namespace zephra
