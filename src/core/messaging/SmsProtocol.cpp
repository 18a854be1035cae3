/*
 * Pure text helpers for the two SMS gateway protocols: numbers, path encoding and template filling
 * on the way out, and parsing of credit, ZNAPS, plain-code and XML replies on the way back. Values
 * pass through encodeText before fillAccount places them, and fillRecipient expects message text
 * already encoded that way; maskSecret hides the password in the texts these helpers build.
 */
#include "core/messaging/SmsProtocol.h"
#include "core/base/Conversions.h"
#include <QCryptographicHash>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

namespace zephra {
namespace {
// The RFC 3986 unreserved set; a UTF-8 byte of 0x80 or above is negative as char, falls outside
// every range and is encoded.
bool smsIsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
} // namespace

QString SmsProtocol::normaliseNumber(const QString& hphone)
{
    QString n = hphone.trimmed();
    const bool international = n.startsWith(QLatin1Char('+'));
    if (international)
        n.remove(0, 1);
    QString digits;
    digits.reserve(n.size());
    // Only '-' and ' ' are dropped; any other separator stays and then fails the digit test,
    // giving an empty result.
    for (const QChar c : n) {
        if (c == QLatin1Char('-') || c == QLatin1Char(' '))
            continue;
        digits += c;
    }
    if (digits.isEmpty() || !IsAllDigits(digits))
        return {};
    // "+60 12-345 6789" becomes 60123456789 here; "012-345 6789" is 10 digits starting 01 and
    // becomes 60123456789 below, but the same with a leading "+" is refused.
    if (digits.size() == 11 && digits.startsWith(QLatin1String("601")))
        return digits;
    if (!international && digits.size() == 10 && digits.startsWith(QLatin1String("01")))
        return QLatin1Char('6') + digits;
    return {};
}

bool SmsProtocol::isLoginProtocol(const QString& code)
{
    return code.trimmed().compare(QLatin1String("INFOBLAST"), Qt::CaseInsensitive) == 0;
}

bool SmsProtocol::isZnaps(const QString& code)
{
    return code.trimmed().compare(QLatin1String("ZNAPS"), Qt::CaseInsensitive) == 0;
}

QString SmsProtocol::encodeText(const QString& text, const QString& spaceSep)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += spaceSep;
        } else if (smsIsUnreserved(c)) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString SmsProtocol::fillAccount(const QString& pattern, const QString& userId, const QString& password,
                                 const QString& alias, const QString& spaceSep)
{
    QString out = pattern;
    out.replace(QLatin1String("[smsuserid]"), encodeText(userId, spaceSep), Qt::CaseSensitive);
    out.replace(QLatin1String("[smsuserpass]"), encodeText(password, spaceSep), Qt::CaseSensitive);
    out.replace(QLatin1String("[sendname]"), encodeText(alias, spaceSep), Qt::CaseSensitive);
    return out;
}

QString SmsProtocol::fillRecipient(const QString& pattern, const QString& number, const QString& encodedText)
{
    QString out = pattern;
    // The number goes in first, so message text can never bring in a "[hphone]" to be replaced; in
    // encoded text its brackets are escapes anyway.
    out.replace(QLatin1String("[hphone]"), number, Qt::CaseSensitive);
    out.replace(QLatin1String("[text]"), encodedText, Qt::CaseSensitive);
    return out;
}

QString SmsProtocol::requestUrl(const QString& server, const QString& path)
{
    QString host = server.trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    const bool hasScheme = host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                           host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QString p = path.trimmed();
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return (hasScheme ? QString() : QStringLiteral("http://")) + host + p;
}

QString SmsProtocol::maskSecret(const QString& text, const QString& secret, const QString& spaceSep)
{
    if (secret.isEmpty())
        return text;
    QString out = text;
    // The encodeText form (blanks as spaceSep), Qt's percent-encoding (blanks as %20, as formBody
    // writes them) and the plain text.
    const QString forms[] = {encodeText(secret, spaceSep), QString::fromLatin1(QUrl::toPercentEncoding(secret)),
                             secret};
    for (const QString& form : forms)
        out.replace(form, QStringLiteral("****"));
    return out;
}

double SmsProtocol::parseBalance(const QString& reply)
{
    // "OK,1234.50" gives 1234.5 from everything after the first comma; a reply over 20 characters
    // is taken as no credit reply.
    if (reply.size() > 20)
        return 0.0;
    const int comma = int(reply.indexOf(QLatin1Char(',')));
    if (comma < 0)
        return 0.0;
    return StrToAmount(reply.mid(comma + 1));
}

QString SmsProtocol::formatAmount(double value)
{
    // A fixed English locale keeps "," for thousands and "." for decimals whatever the system
    // locale: 1234.5 gives "1,234.50".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value, 'f', 2);
}

SmsProtocol::ZnapsReply SmsProtocol::parseZnaps(const QString& reply)
{
    ZnapsReply r;
    if (reply.size() > 20)
        return r;
    r.phone = reply.section(QLatin1Char(','), 0, 0).trimmed();
    r.transaction = reply.section(QLatin1Char(','), 1, 1).trimmed();
    // "60123456789,T42,0,x" gives phone 60123456789, transaction T42 and result "0x".
    r.result = reply.section(QLatin1Char(','), 2).remove(QLatin1Char(',')).trimmed();
    return r;
}

int SmsProtocol::parsePlainCode(const QString& reply)
{
    return StrToWhole(reply);
}

// "<reply status=\"OK\"><sessionid>ab</sessionid></reply>" gives (status, OK) and (sessionid, ab).
SmsProtocol::Pairs SmsProtocol::readXmlPairs(const QString& reply, int limit)
{
    Pairs pairs;
    QXmlStreamReader xml(reply);
    QString element;
    // A malformed reply sets the reader's error, which makes atEnd() true and ends the loop with
    // the pairs read so far.
    while (!xml.atEnd() && pairs.size() < limit) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            element = xml.name().toString().toLower();
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& a : attributes) {
                if (pairs.size() >= limit)
                    break;
                pairs.append({a.name().toString().toLower(), a.value().toString()});
            }
        } else if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) {
            // Text takes the name of the element last opened; after an end tag the name is empty,
            // so text following a closed child is stored under an empty name.
            pairs.append({element, xml.text().toString().trimmed()});
        } else if (token == QXmlStreamReader::EndElement) {
            element.clear();
        }
    }
    return pairs;
}

QString SmsProtocol::pairValue(const Pairs& pairs, const QString& name)
{
    for (const auto& p : pairs) {
        // The first pair of that name wins; names were lower-cased when read, so `name` must be
        // lower case. A missing name and an empty value both give an empty text.
        if (p.first == name)
            return p.second;
    }
    return {};
}

bool SmsProtocol::statusOk(const Pairs& pairs)
{
    // "OK" and " ok " both count.
    return pairValue(pairs, QStringLiteral("status")).trimmed().toLower() == QLatin1String("ok");
}

QString SmsProtocol::sha1Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray SmsProtocol::formBody(const Pairs& fields)
{
    QByteArray body;
    for (const auto& f : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names are encoded as well as values; Qt writes a blank as %20, not "+".
        body += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return body;
}

} // namespace zephra
