/*
 * Works on the three ^code^ placeholders of a message body. substitute fills them from one
 * recipient, isPersonalised detects them, and problem validates the carets.
 */
#include "core/messaging/TemplateCodes.h"

namespace zephra {

QString TemplateCodes::substitute(const QString& text, const TemplateRecipient& recipient)
{
    QString out = text;
    out.replace(salutationCode(), recipient.salutation, Qt::CaseSensitive);
    out.replace(shortnameCode(), recipient.shortname, Qt::CaseSensitive);
    out.replace(nameCode(), recipient.name, Qt::CaseSensitive);
    return out;
}

bool TemplateCodes::isPersonalised(const QString& text)
{
    return text.contains(salutationCode(), Qt::CaseSensitive) || text.contains(shortnameCode(), Qt::CaseSensitive) ||
           text.contains(nameCode(), Qt::CaseSensitive);
}

QString TemplateCodes::problem(const QString& text)
{
    if (!text.contains(QLatin1Char('^')))
        return {};
    // An odd count is reported first, e.g. "Hi ^name" has one caret. With an even count, "^Name^"
    // fails the next check instead.
    if (text.count(QLatin1Char('^')) % 2 != 0)
        return QStringLiteral("Template delimiter is non-matching");
    QString rest = text;
    rest.remove(salutationCode(), Qt::CaseSensitive);
    rest.remove(shortnameCode(), Qt::CaseSensitive);
    rest.remove(nameCode(), Qt::CaseSensitive);
    return rest.contains(QLatin1Char('^')) ? QStringLiteral("Template codes must be in lowercase and be valid") : QString();
}

} // namespace zephra
