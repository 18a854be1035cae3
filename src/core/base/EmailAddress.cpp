#include "core/base/EmailAddress.h"

namespace zephra {
namespace {

bool emailAtext(char16_t u)
{
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// A character that may stand inside the quoted local part, as itself or after a backslash.
bool emailQuotedChar(char16_t u)
{
    return u >= 0x20 && u <= 0x7e && u != '@' && u != '<' && u != '>';
}

// The length of the local part at the start of `addr` (a quoted string or dot-separated
// words), or -1 when it is not one.
qsizetype emailLocalLength(QStringView addr)
{
    if (addr.startsWith(u'"')) {
        qsizetype i = 1;
        for (; i < addr.size(); ++i) {
            const char16_t u = addr.at(i).unicode();
            if (u == '"')
                break;
            if (!emailQuotedChar(u))
                return -1;
            if (u == '\\' && (++i >= addr.size() || !emailQuotedChar(addr.at(i).unicode())))
                return -1;
        }
        // Closed, and not empty.
        return i < addr.size() && i > 1 ? i + 1 : -1;
    }
    qsizetype i = 0;
    bool afterDot = true; // no leading dot, no two dots together
    for (; i < addr.size(); ++i) {
        const char16_t u = addr.at(i).unicode();
        if (u == '.') {
            if (afterDot)
                return -1;
            afterDot = true;
        } else if (emailAtext(u)) {
            afterDot = false;
        } else {
            break;
        }
    }
    return i > 0 && !afterDot ? i : -1;
}

bool emailDomain(QStringView domain)
{
    if (domain.size() > EmailAddress::kMaxDomain)
        return false;
    // A name of the Internet: at least two labels, the top one of two characters or more.
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0 || dot + 2 >= domain.size())
        return false;
    qsizetype label = 0;
    for (qsizetype i = 0; i <= domain.size(); ++i) {
        const char16_t u = i < domain.size() ? domain.at(i).unicode() : u'.';
        if (u == '.') {
            if (label == 0 || label > 63 || domain.at(i - 1) == u'-')
                return false;
            label = 0;
            continue;
        }
        const bool alnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!alnum && (u != '-' || label == 0))
            return false;
        ++label;
    }
    return true;
}

bool emailAddrSpec(QStringView addr)
{
    if (addr.isEmpty() || addr.size() > EmailAddress::kMaxAddress)
        return false;
    const qsizetype local = emailLocalLength(addr);
    if (local < 0 || local > EmailAddress::kMaxLocal || local >= addr.size() || addr.at(local) != u'@')
        return false;
    return emailDomain(addr.mid(local + 1));
}

// The display name: surrounding blanks dropped, a quoted name unquoted.
QString emailDisplayName(QStringView raw)
{
    QString name = raw.trimmed().toString();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        QString plain;
        for (qsizetype i = 1; i + 1 < name.size(); ++i) {
            if (name.at(i) == QLatin1Char('\\') && i + 2 < name.size())
                ++i;
            plain += name.at(i);
        }
        name = plain.trimmed();
    }
    return name;
}

} // namespace

EmailAddress EmailAddress::parse(const QString& text)
{
    EmailAddress out;
    if (text.size() > kMaxName + kMaxAddress + 3)
        return out;
    for (const QChar c : text) {
        if (EmailAddress::isControl(c))
            return out;
    }
    QStringView addr(text);
    QString name;
    const qsizetype lt = text.indexOf(QLatin1Char('<'));
    const qsizetype gt = text.indexOf(QLatin1Char('>'));
    if (lt >= 0 || gt >= 0) {
        // "name <address>": one pair of brackets closing the text.
        if (lt < 0 || gt != text.size() - 1 || gt < lt || text.count(QLatin1Char('<')) != 1 ||
            text.count(QLatin1Char('>')) != 1)
            return out;
        name = emailDisplayName(QStringView(text).left(lt));
        if (name.size() > kMaxName)
            return out;
        addr = QStringView(text).mid(lt + 1, gt - lt - 1);
    }
    if (!emailAddrSpec(addr))
        return out;
    out.m_valid = true;
    out.m_address = addr.toString();
    out.m_name = name;
    return out;
}

bool IsValidEmail(const QString& text)
{
    return EmailAddress::parse(text).isValid();
}

void SplitEmail(const QString& text, QString& local, QString& domain)
{
    const int at = text.indexOf(QLatin1Char('@'));
    if (at < 0) {
        local = text;
        domain.clear();
        return;
    }
    local = text.left(at);
    domain = text.mid(at + 1);
}

} // namespace zephra
