/*
 * Reads a vCard file card by card into ImportPersonRow values, working on bytes. readPhysical
 * gives one line, caps its length and hands back a line read ahead; readLogicalLine joins folded
 * and quoted-printable continuations. parseLine splits a line into name, types and a value decoded
 * in its character set, and nextPerson maps the properties of one card onto the row's fields. The
 * first fault is kept and stops every later call, so a file is read either to its end or to its
 * first fault.
 */
#include "core/imports/ImportVcardReader.h"
#include "core/imports/ImportTextDecoder.h"

namespace zephra {
namespace {

// Every trailing CR and LF goes, so CRLF, LF and stray CR line ends all come out the same.
QByteArray vcardChomp(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Only the part before the first colon is checked, so both ENCODING=QUOTED-PRINTABLE and a bare
// QUOTED-PRINTABLE parameter count. It runs on the raw line because soft line breaks must be
// joined before the line is parsed.
bool vcardIsQuotedPrintable(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = (colon < 0 ? line : line.left(colon)).toUpper();
    return head.contains("QUOTED-PRINTABLE");
}

} // namespace

ImportVcardReader::ImportVcardReader(const QString& path) : m_file(path)
{
}

bool ImportVcardReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_fault = QStringLiteral("The file cannot be read: ") + m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    // The character set is detected over the whole file before reading starts. UTF-16 is refused
    // because lines are split on the newline byte and values are decoded line by line.
    m_encoding = ImportTextDecoder::detectFile(m_file.fileName());
    if (m_encoding.startsWith(QLatin1String("UTF-16"))) {
        m_fault = QStringLiteral("vCard files in UTF-16 are not read; save the file as UTF-8");
        return false;
    }
    return true;
}

void ImportVcardReader::fail(qint64 line, const QString& why)
{
    // Only the first fault is kept; later calls leave it as it is.
    if (m_fault.isEmpty())
        m_fault = QStringLiteral("Line %1: %2").arg(line).arg(why);
}

// One physical line without its line end; at most MaxLineBytes of it are kept, the rest is
// read and dropped (`cut` says so). False at the end of the file.
bool ImportVcardReader::readPhysical(QByteArray& out, bool& cut)
{
    // A line that readLogicalLine read ahead is given back first; it was already counted in
    // m_physical when it was read.
    if (m_haveLookahead) {
        out = m_lookahead;
        cut = m_lookaheadCut;
        m_haveLookahead = false;
        return true;
    }
    if (m_file.atEnd())
        return false;
    out = m_file.readLine(MaxLineBytes);
    cut = false;
    // For a line longer than the cap, the rest up to its newline is drained in 64 KiB pieces and
    // dropped. A last line with no newline at the end of the file is not marked cut.
    while (!out.endsWith('\n') && !m_file.atEnd()) {
        cut = true;
        if (m_file.readLine(1 << 16).endsWith('\n'))
            break;
    }
    out = vcardChomp(out);
    ++m_physical;
    return true;
}

// One logical line: folded continuation lines (starting with a blank) and quoted-printable
// soft line breaks ("=" at the end) joined, at most MaxLineBytes of it kept (`cut` says when
// more was dropped). False at the end of the file.
bool ImportVcardReader::readLogicalLine(QByteArray& line, qint64& lineNo, bool& cut)
{
    // Blank lines are skipped, and lineNo is the physical number of the logical line's first line.
    do {
        if (!readPhysical(line, cut))
            return false;
    } while (line.trimmed().isEmpty());
    lineNo = m_physical;
    // A UTF-8 byte-order mark is dropped wherever a line starts with one.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    const bool qp = vcardIsQuotedPrintable(line);
    QByteArray more;
    bool moreCut = false;
    // A piece already cut marks the line cut. So does a piece that would take the line past the
    // cap, and such a piece is dropped whole.
    auto join = [&line, &cut](const QByteArray& piece, bool pieceCut) {
        cut = cut || pieceCut || line.size() + piece.size() > MaxLineBytes;
        if (line.size() + piece.size() <= MaxLineBytes)
            line += piece;
    };
    while (true) {
        // At a quoted-printable soft break the "=" is removed and the next physical line is
        // appended as it is, whatever it starts with.
        if (qp && line.endsWith('=')) {
            if (!readPhysical(more, moreCut))
                break;
            line.chop(1);
            join(more, moreCut);
            continue;
        }
        if (!readPhysical(more, moreCut))
            break;
        // A folded line loses its one leading blank and the rest is appended.
        if (!more.isEmpty() && (more.at(0) == ' ' || more.at(0) == '\t')) {
            join(more.mid(1), moreCut);
            continue;
        }
        // Any other line belongs to the next property and is kept for the next readPhysical call.
        m_lookahead = more;
        m_lookaheadCut = moreCut;
        m_haveLookahead = true;
        break;
    }
    return true;
}

QByteArray ImportVcardReader::decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // "=" followed by two hex digits becomes that byte, so "=3D" gives "="; an "=" without two
        // valid hex digits after it is kept as it is.
        if (c == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString ImportVcardReader::unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash escapes the next character: "\n" or "\N" becomes a line break, and any other
        // character is kept without its backslash, so "\," gives ",". A backslash at the very end
        // stays.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            if (n == QLatin1Char('n') || n == QLatin1Char('N'))
                out += QLatin1Char('\n');
            else
                out += n;
            continue;
        }
        out += c;
    }
    return out;
}

// Splits at semicolons that are not escaped, so "A;B;;C" gives A, B, an empty part and C. Escapes
// stay in a part until its own unescape, so "\;" ends up as a semicolon inside one component.
QStringList ImportVcardReader::components(const QString& value)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << unescape(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts << unescape(current);
    return parts;
}

ImportVcardReader::Property ImportVcardReader::parseLine(const QByteArray& line, const QString& fileEncoding)
{
    Property p;
    // The name and parameters end at the first colon outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    // Double quotes toggle, so a colon inside a quoted parameter value does not end the name.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // A line with no colon gives an empty name, which nextPerson takes as a fault.
    if (colon < 0)
        return p;
    const QList<QByteArray> head = line.left(colon).split(';');
    QByteArray name = head.value(0).trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1); // "item1.EMAIL"
    p.name = QString::fromLatin1(name);
    QString charset;
    bool qp = false;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString param = QString::fromLatin1(head.at(i)).trimmed();
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // A parameter without "=" is read as a type, as in "TEL;WORK;FAX:". A list such as
        // "WORK,FAX" is split at its commas and upper-cased.
        const QString key = eq < 0 ? QStringLiteral("TYPE") : param.left(eq).toUpper();
        QString val = eq < 0 ? param : param.mid(eq + 1);
        val.remove(QLatin1Char('"'));
        if (key == QLatin1String("CHARSET"))
            charset = val;
        else if (key == QLatin1String("ENCODING") && val.toUpper() == QLatin1String("QUOTED-PRINTABLE"))
            qp = true;
        else if (key == QLatin1String("TYPE") || key == QLatin1String("PREF")) {
            // A PREF parameter marks the property preferred whatever its value.
            if (key == QLatin1String("PREF"))
                p.types << QStringLiteral("PREF");
            else if (val.toUpper() == QLatin1String("QUOTED-PRINTABLE"))
                qp = true;
            else
                for (const QString& t : val.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    p.types << t.trimmed().toUpper();
        }
    }
    // The value keeps its escapes for the callers to remove. Quoted-printable is turned into bytes
    // first, then decoded in the CHARSET parameter's character set, or in the file's when there is
    // none.
    QByteArray raw = line.mid(colon + 1);
    if (qp)
        raw = decodeQuotedPrintable(raw);
    p.value = ImportTextDecoder::decode(raw, charset.isEmpty() ? fileEncoding : charset);
    return p;
}

bool ImportVcardReader::nextPerson(ImportPersonRow& row)
{
    if (!m_fault.isEmpty())
        return false;
    QByteArray line;
    qint64 lineNo = 0;
    bool cut = false;
    // Find the next card.
    while (true) {
        if (!readLogicalLine(line, lineNo, cut))
            return false;
        const Property p = parseLine(line, m_encoding);
        if (p.name == QLatin1String("BEGIN") && p.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0)
            break;
        fail(lineNo, QStringLiteral("\"BEGIN:VCARD\" expected"));
        return false;
    }
    row = ImportPersonRow();
    row.line = lineNo;
    QString formatted;
    bool haveEmailPref = false, haveAdrWork = false, haveAdr = false, haveFaxWork = false, havePhoneWork = false;
    while (true) {
        qint64 at = 0;
        if (!readLogicalLine(line, at, cut)) {
            fail(row.line, QStringLiteral("the card has no \"END:VCARD\""));
            return false;
        }
        const Property p = parseLine(line, m_encoding);
        // A cut line is a fault when it belongs to an item the import reads or its name cannot be
        // parsed; any other cut item is skipped whole.
        if (cut) {
            static const QStringList kRead{QStringLiteral("N"),     QStringLiteral("FN"),    QStringLiteral("ORG"),
                                           QStringLiteral("TITLE"), QStringLiteral("EMAIL"), QStringLiteral("TEL"),
                                           QStringLiteral("ADR"),   QStringLiteral("BEGIN"), QStringLiteral("END")};
            if (p.name.isEmpty() || kRead.contains(p.name)) {
                fail(at, QStringLiteral("a line is longer than %1 MB").arg(MaxLineBytes / (1024 * 1024)));
                return false;
            }
            continue; // a photo or another item the import does not read
        }
        if (p.name.isEmpty()) {
            fail(at, QStringLiteral("a line without \":\""));
            return false;
        }
        // END ends the card whatever its value.
        if (p.name == QLatin1String("END"))
            break;
        if (p.name == QLatin1String("BEGIN")) {
            fail(at, QStringLiteral("a card begins inside another"));
            return false;
        }
        const bool pref = p.types.contains(QLatin1String("PREF"));
        const bool work = p.types.contains(QLatin1String("WORK"));
        if (p.name == QLatin1String("N")) {
            const QStringList n = components(p.value);
            row[ImportField::LastName] = n.value(0).trimmed();
            row[ImportField::FirstName] = n.value(1).trimmed();
            // Several additional names, separated by commas, become one text separated by spaces.
            row[ImportField::MiddleName] = n.value(2).trimmed().replace(QLatin1Char(','), QLatin1Char(' '));
            row[ImportField::Title] = n.value(3).trimmed();
        } else if (p.name == QLatin1String("FN")) {
            formatted = unescape(p.value).trimmed();
        } else if (p.name == QLatin1String("ORG")) {
            row[ImportField::Company] = components(p.value).value(0).trimmed();
        } else if (p.name == QLatin1String("TITLE")) {
            row[ImportField::JobTitle] = unescape(p.value).trimmed();
        } else if (p.name == QLatin1String("EMAIL")) {
            QString address = unescape(p.value).trimmed();
            if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                address = address.mid(7);
            // The first address is taken, then replaced once by the first PREF one: EMAIL a,
            // EMAIL;PREF b, EMAIL;PREF c gives b.
            if (row[ImportField::Email].isEmpty() || (pref && !haveEmailPref)) {
                row[ImportField::Email] = address;
                haveEmailPref = pref;
            }
        } else if (p.name == QLatin1String("TEL")) {
            QString number = unescape(p.value).trimmed();
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            // Mobile takes the first CELL number, and CELL wins when FAX is also given. Fax takes
            // the first FAX number, replaced once by the first WORK one. Any other number that is
            // neither HOME nor PAGER goes to the business phone by the same rule.
            if (p.types.contains(QLatin1String("CELL"))) {
                if (row[ImportField::Mobile].isEmpty())
                    row[ImportField::Mobile] = number;
            } else if (p.types.contains(QLatin1String("FAX"))) {
                if (row[ImportField::BusinessFax].isEmpty() || (work && !haveFaxWork)) {
                    row[ImportField::BusinessFax] = number;
                    haveFaxWork = work;
                }
            } else if (!p.types.contains(QLatin1String("HOME")) && !p.types.contains(QLatin1String("PAGER"))) {
                if (row[ImportField::BusinessPhone].isEmpty() || (work && !havePhoneWork)) {
                    row[ImportField::BusinessPhone] = number;
                    havePhoneWork = work;
                }
            }
        } else if (p.name == QLatin1String("ADR")) {
            // The first address is used, replaced once by the first WORK address.
            if (!haveAdr || (work && !haveAdrWork)) {
                const QStringList a = components(p.value);
                // post office box; extended address; street; locality; region; postal code; country
                QStringList street;
                // The street is the street component, then the extended address, with the
                // non-blank ones joined by a line break. The post office box, locality, region and
                // country are not kept.
                for (int i : {2, 1}) {
                    if (!a.value(i).trimmed().isEmpty())
                        street << a.value(i).trimmed();
                }
                row[ImportField::Street] = street.join(QLatin1Char('\n'));
                row[ImportField::ZipCode] = a.value(5).trimmed();
                haveAdr = true;
                haveAdrWork = work;
            }
        }
    }
    // With no name in N the formatted name becomes the first name. A lone last name is moved to
    // the first name, so a card with a last name or a formatted name but no first name still fills
    // FirstName.
    if (row[ImportField::FirstName].isEmpty() && row[ImportField::LastName].isEmpty() && !formatted.isEmpty())
        row[ImportField::FirstName] = formatted;
    else if (row[ImportField::FirstName].isEmpty() && !row[ImportField::LastName].isEmpty()) {
        row[ImportField::FirstName] = row[ImportField::LastName];
        row[ImportField::LastName].clear();
    }
    return true;
}

} // namespace zephra
