#pragma once
#include <QList>
#include <QPair>
#include <QString>

namespace zephra {

// The texts of the two SMS gateway protocols: handphone numbers, the request templates and
// their placeholders, and the gateways' replies. All pure; nothing here talks to a network.
class SmsProtocol {
public:
    using Pairs = QList<QPair<QString, QString>>;

    // A handphone number in the 11-digit form the gateways take ("60123456789"), or an empty
    // text when it is no Malaysian mobile number. Blanks and "-" may stand anywhere; a
    // number written with a leading "+" must then be the 11-digit form ("+60 12-345 6789"),
    // one without it may also be the 10-digit local form ("012-345 6789"), which gets a "6".
    static QString normaliseNumber(const QString& hphone);
    // The 10-digit local form the login protocol sends ("0123456789").
    static QString localNumber(const QString& normalised) { return normalised.mid(1); }

    // The gateway with this code speaks the login protocol; every other one the URL protocol.
    static bool isLoginProtocol(const QString& code);
    static bool isZnaps(const QString& code);

    // Text for a request path: every blank becomes `spaceSep`, the unreserved characters of
    // RFC 3986 stay, every other character goes as the percent-encoded bytes of its UTF-8.
    static QString encodeText(const QString& text, const QString& spaceSep);
    // A template with "[smsuserid]", "[smsuserpass]" and "[sendname]" filled in (encoded).
    static QString fillAccount(const QString& pattern, const QString& userId, const QString& password,
                               const QString& alias, const QString& spaceSep);
    // A send template with "[hphone]" and then "[text]" filled in; `encodedText` is already
    // encoded (encodeText).
    static QString fillRecipient(const QString& pattern, const QString& number, const QString& encodedText);
    // The full address of a URL-protocol request on `server` (a host name, optionally with
    // ":port"; one given with "http://" or "https://" is used as it is).
    static QString requestUrl(const QString& server, const QString& path);
    // A text that may hold the password (a URL, an error), with the password in every form
    // it can take there replaced by "****".
    static QString maskSecret(const QString& text, const QString& secret, const QString& spaceSep = QStringLiteral("%20"));

    // The credit reply: "status,balance". A reply longer than 20 characters, one without a
    // comma or an unreadable balance gives 0.
    static double parseBalance(const QString& reply);
    // "1,234.50": thousands separators and 2 decimals.
    static QString formatAmount(double value);

    // The ZNAPS reply: "phone,transaction,result" (further commas dropped from the result).
    // A reply longer than 20 characters gives empty fields.
    struct ZnapsReply {
        QString phone;
        QString transaction;
        QString result;
    };
    static ZnapsReply parseZnaps(const QString& reply);
    // The result code of any other URL-protocol gateway: the whole reply as a whole number.
    static int parsePlainCode(const QString& reply);

    // The login protocol's XML reply as name/value pairs (at most `limit`): each attribute of
    // a start or empty tag (name in lower case), and each element's text under the element's
    // name in lower case. A reply that is no XML gives the pairs read before the fault.
    static Pairs readXmlPairs(const QString& reply, int limit = 10);
    static QString pairValue(const Pairs& pairs, const QString& name);
    static bool statusOk(const Pairs& pairs);

    // SHA-1 of the UTF-8 text, 40 lower-case hexadecimal digits.
    static QString sha1Hex(const QString& text);
    // name=value pairs joined by "&", each value percent-encoded (form encoding).
    static QByteArray formBody(const Pairs& fields);
};

} // namespace zephra
