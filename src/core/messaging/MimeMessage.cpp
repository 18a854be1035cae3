/*
 * Builds one outgoing e-mail as bytes. The setters turn their input into header values and MIME
 * parts at the moment they are called. toBytes() only puts these prepared pieces together, with a
 * new boundary and Message-ID each time it runs. oneLine() strips line breaks from every header
 * value, and headerText() and mailbox() encode any value that is not plain ASCII.
 * quotedPrintable() and attachmentPart() produce parts that always end in CRLF, so each boundary
 * line that follows starts on a new line.
 */
#include "core/messaging/MimeMessage.h"
#include "core/messaging/HtmlText.h"
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QUuid>

namespace zephra {
namespace {

bool mimePlainAscii(const QString& text)
{
    // Printable ASCII only, from space to '~'. An empty text passes.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray mimeQuoted(const QString& text)
{
    QByteArray out("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += '\\';
        // Each character is narrowed to one byte, so callers pass only text that mimePlainAscii()
        // accepted.
        out += char(c.unicode());
    }
    return out + '"';
}

QByteArray mimeUuid()
{
    // Id128 gives 32 hex digits with no braces or hyphens. This is used both in boundaries and in
    // the Message-ID.
    return QUuid::createUuid().toByteArray(QUuid::Id128);
}

const char* const kMimeHex = "0123456789ABCDEF";

} // namespace

QString MimeMessage::oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (const QChar c : text) {
        // Every C0 control, DEL and the Unicode line and paragraph separators count as breaks. A
        // run of them, such as "\r\n\t", becomes one blank, so "a\r\n\tb" gives "a b".
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029);
        if (!control)
            out += c;
        else if (!inBreak)
            out += QLatin1Char(' ');
        inBreak = control;
    }
    return out.trimmed();
}

QByteArray MimeMessage::headerText(const QString& text)
{
    const QString clean = oneLine(text);
    // Printable ASCII goes out unchanged and unfolded.
    if (mimePlainAscii(clean))
        return clean.toLatin1();
    // Encoded words of at most 39 bytes of UTF-8 each (52 characters of base64), never
    // cutting a character in two.
    QByteArray out;
    QByteArray chunk;
    auto flush = [&out, &chunk] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // 39 bytes encode to 52 base64 characters, so each word is 10 + 52 + 2 = 64 characters. After
    // "Subject: " the first line is 73 characters, and each folded line is 65.
    for (qsizetype i = 0; i < clean.size(); ++i) {
        qsizetype n = 1;
        // A surrogate pair is taken as one character, so its 4 UTF-8 bytes always land in the same
        // word.
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size() && clean.at(i + 1).isLowSurrogate())
            n = 2;
        const QByteArray bytes = clean.mid(i, n).toUtf8();
        if (chunk.size() + bytes.size() > 39)
            flush();
        chunk += bytes;
        i += n - 1;
    }
    flush();
    return out;
}

QByteArray MimeMessage::mailbox(const QString& address, const QString& name)
{
    const QByteArray addr = oneLine(address).toUtf8();
    const QString cleanName = oneLine(name);
    if (cleanName.isEmpty())
        return addr;
    // An ASCII name is quoted, with '"' and '\' escaped. Any other name becomes encoded words,
    // which are not quoted.
    const QByteArray shown = mimePlainAscii(cleanName) ? mimeQuoted(cleanName) : headerText(cleanName);
    return shown + " <" + addr + '>';
}

QByteArray MimeMessage::quotedPrintable(const QString& text)
{
    QString normal = text;
    // CRLF and lone CR are first turned into LF. Every LF is then written as CRLF, so the output
    // uses CRLF line ends whatever the input used.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray utf8 = normal.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8 + 16);
    qsizetype column = 0;
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(utf8.at(i));
        if (c == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        }
        const bool lineEnd = i + 1 == size || utf8.at(i + 1) == '\n';
        // Space and tab are written literally except as the last byte before a line end, where
        // they are encoded, for example a trailing space becomes "=20". '=' is always encoded as
        // "=3D".
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
        qsizetype width = literal ? 1 : 3;
        // The limit of 75 leaves room for the '=' of the soft break, so no encoded line exceeds 76
        // characters.
        if (column + width > 75) {
            out += "=\r\n";
            column = 0;
        }
        // A dot opening a line is encoded, so no line of the message is a lone dot.
        if (literal && !(column == 0 && c == '.')) {
            out += char(c);
        } else {
            // Bytes are written as uppercase hex, so the UTF-8 bytes of "é" (C3 A9) become
            // "=C3=A9".
            out += '=';
            out += kMimeHex[c >> 4];
            out += kMimeHex[c & 15];
            width = 3;
        }
        column += width;
    }
    // An empty text gives a bare CRLF, so the part still ends a line before the next boundary.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

QByteArray MimeMessage::dateText(const QDateTime& date)
{
    const QLocale c = QLocale::c();
    // The offset is in minutes and written as sign, hours, minutes. UTC+5:30 gives "+0530" and
    // UTC-3:30 gives "-0330". The C locale keeps day and month names in English.
    const int offset = date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return (c.toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
            QStringLiteral("%1%2").arg(absOffset / 60, 2, 10, QLatin1Char('0')).arg(absOffset % 60, 2, 10, QLatin1Char('0')))
        .toLatin1();
}

void MimeMessage::setFrom(const QString& address, const QString& name)
{
    // The bare address is kept separately because toBytes() takes the Message-ID domain from it.
    m_fromAddress = oneLine(address);
    m_from = mailbox(address, name);
}

void MimeMessage::setTo(const QString& address, const QString& name)
{
    m_to = oneLine(address).isEmpty() ? QByteArray("undisclosed-recipients:;") : mailbox(address, name);
}

void MimeMessage::setSubject(const QString& subject)
{
    m_subject = headerText(subject);
}

void MimeMessage::setBody(const QString& text, bool html, const QString& plain)
{
    auto part = [](const char* type, const QString& content) {
        return QByteArray("Content-Type: ") + type +
               "; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(content);
    };
    m_textPart = part(html ? "text/html" : "text/plain", text);
    // Only an HTML body gets a plain part. A null `plain` lets HtmlText derive one, while an empty
    // but non-null `plain` gives an empty text/plain part.
    m_plainPart = html ? part("text/plain", plain.isNull() ? HtmlText::toPlain(text) : plain) : QByteArray();
}

void MimeMessage::addHeader(const QByteArray& name, const QString& value)
{
    m_headers.append({name, oneLine(value).toUtf8()});
}

QByteArray MimeMessage::attachmentPart(const QString& fileName, const QByteArray& content)
{
    const QString name = oneLine(QFileInfo(fileName).fileName());
    // The type is chosen from the file name's extension only, never from the content.
    const QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    QByteArray nameParam;
    QByteArray disposition;
    if (mimePlainAscii(name)) {
        nameParam = "name=" + mimeQuoted(name);
        disposition = "filename=" + mimeQuoted(name);
    } else {
        // A non-ASCII name goes into the name parameter as encoded words unfolded onto one line,
        // and into filename* in RFC 2231 form: charset, two quotes, percent-encoded UTF-8.
        nameParam = "name=\"" + headerText(name).replace("\r\n ", " ") + '"';
        disposition = "filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
    }
    QByteArray part = "Content-Type: " + (type.isEmpty() ? QByteArray("application/octet-stream") : type.toLatin1()) +
                      ";\r\n " + nameParam + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n " +
                      disposition + "\r\n\r\n";
    const QByteArray base64 = content.toBase64();
    part.reserve(part.size() + base64.size() + base64.size() / 38 + 4);
    // Base64 is cut into 76-character lines, each ending in CRLF. Empty content gives headers with
    // no lines after them.
    for (qsizetype at = 0; at < base64.size(); at += 76) {
        part += base64.mid(at, 76);
        part += "\r\n";
    }
    return part;
}

QByteArray MimeMessage::toBytes(const QDateTime& date) const
{
    const QByteArray boundary = "=_zephra_" + mimeUuid();
    QByteArray domain;
    const qsizetype at = m_fromAddress.lastIndexOf(QLatin1Char('@'));
    // The domain keeps only ASCII letters, digits, '.' and '-' from after the last '@'. An address
    // with no '@', or nothing usable after it, falls back to "localhost".
    for (const QChar c : at >= 0 ? m_fromAddress.mid(at + 1) : QString()) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            domain += char(c.unicode());
        else if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            domain += char(c.unicode());
    }
    if (domain.isEmpty())
        domain = "localhost";

    // The 700 bytes roughly cover the headers. The reservation is only a size hint.
    qsizetype size = m_textPart.size() + m_plainPart.size() + 700;
    for (const QByteArray& part : m_attachments)
        size += part.size() + boundary.size() + 8;
    QByteArray out;
    out.reserve(size);
    out += "Date: " + dateText(date) + "\r\n";
    out += "From: " + m_from + "\r\n";
    out += "To: " + m_to + "\r\n";
    out += "Subject: " + m_subject + "\r\n";
    out += "Message-ID: <" + mimeUuid() + '.' + QByteArray::number(date.toSecsSinceEpoch()) + '@' + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "X-Mailer: " + mailerName().toLatin1() + "\r\n";
    for (const auto& [name, value] : m_headers)
        out += name + ": " + value + "\r\n";
    // The text: one part, or the plain and the HTML reading as alternatives.
    QByteArray text = m_textPart;
    if (!m_plainPart.isEmpty()) {
        // Without attachments the alternative block is the whole body and uses the main boundary,
        // with its own preamble. With attachments it is nested under a separate boundary.
        const QByteArray inner = m_attachments.isEmpty() ? boundary : "=_zephra_alt_" + mimeUuid();
        text = "Content-Type: multipart/alternative;\r\n boundary=\"" + inner + "\"\r\n\r\n";
        if (m_attachments.isEmpty())
            text += "This is a multi-part message in MIME format.\r\n";
        // The plain part comes first, so mail programs that take the last alternative they
        // understand show the HTML.
        text += "--" + inner + "\r\n" + m_plainPart + "--" + inner + "\r\n" + m_textPart + "--" + inner + "--\r\n";
        if (m_attachments.isEmpty()) {
            out += text;
            return out;
        }
    }
    // A plain-text body, or any body with attachments, goes as multipart/mixed, with the text
    // first and then each attachment part.
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n" + text;
    for (const QByteArray& part : m_attachments)
        out += "--" + boundary + "\r\n" + part;
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace zephra
