/*
 * Checks e-mail address text in a limited form and splits an address at its first "@".
 */
#include "core/shell/EmailAddress.h"

namespace zephra {

bool IsValidEmailChars(const QString& text)
{
    // Only ASCII letters, digits, '-', '.' and '_' pass. Empty text passes.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsValidEmail(const QString& text)
{
    QString address = text;
    if (address.contains(QLatin1Char('<')) && address.contains(QLatin1Char('>'))) {
        const int lt = address.indexOf(QLatin1Char('<'));
        // What follows the first "<", less the last character of the whole text.
        address = address.mid(lt + 1, address.size() - lt - 2);
    }
    // The first "@" splits the text. A second "@" ends up in the domain and fails the character
    // check.
    const int at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    // The domain needs at least 5 characters, and its first dot must not be the first position or
    // one of its last two. "ab.cd" passes with dot 3; "abc.d" fails with dot 4 > 3.
    if (local.isEmpty() || domain.size() < 5)
        return false;
    const int dot = domain.indexOf(QLatin1Char('.')) + 1; // first position, counted from 1
    if (dot == 0 || dot > domain.size() - 2)
        return false;
    return IsValidEmailChars(local) && IsValidEmailChars(domain);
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
