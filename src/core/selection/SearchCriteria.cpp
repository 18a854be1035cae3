/*
 * Default criteria and small pure helpers that the advanced search uses to turn criteria into
 * query terms. defaults returns the member initialisers unchanged. afterReset differs from them
 * only in age2 and useOr. The helpers depend only on their argument and share no state.
 */
#include "core/selection/SearchCriteria.h"

namespace zephra {

SearchCriteria SearchCriteria::defaults()
{
    return SearchCriteria{};
}

SearchCriteria SearchCriteria::afterReset()
{
    // Starts from the member initialisers (for example sex "All" and age1 0), and changes only the
    // upper age and the OR option.
    SearchCriteria c;
    c.age2 = 99;
    c.useOr = false;
    return c;
}

QStringList SearchCriteria::remarkWords(const QString& remarks)
{
    QStringList words;
    QString word;
    // Example: "a,,b" gives "a", "", "b". An empty text gives one empty word. Once the 30th comma
    // has been reached, the 30 words are returned and the rest of the text is dropped.
    for (const QChar ch : remarks) {
        if (ch == QLatin1Char(',')) {
            words << word;
            word.clear();
            if (words.size() == 30)
                return words;
        } else {
            word += ch;
        }
    }
    words << word;
    return words;
}

QString SearchCriteria::consentField(const QString& channel)
{
    if (channel == QLatin1String("sms"))
        return QStringLiteral("procsms");
    if (channel == QLatin1String("label"))
        return QStringLiteral("proclabel");
    if (channel == QLatin1String("email"))
        return QStringLiteral("procemail");
    // Any other channel, including an empty one, maps to the export consent field.
    return QStringLiteral("procexp");
}

QString SearchCriteria::channelWord(const QString& channel)
{
    if (channel == QLatin1String("sms"))
        return QStringLiteral("SMS");
    if (channel == QLatin1String("label"))
        return QStringLiteral("Labels");
    if (channel == QLatin1String("email"))
        return QStringLiteral("E-Mail");
    // The export channel has no word, so the caption receives an empty text.
    return {};
}

QString SearchCriteria::startBound(const QString& text)
{
    // Example: "Acme" (4 characters) becomes "Acme##%". A 6-character text such as "Acme L" is
    // returned unchanged.
    return text.size() > 5 ? text : text + QStringLiteral("##%");
}

QString SearchCriteria::endBound(const QString& text)
{
    return text.size() > 5 ? text : text + QStringLiteral("zz%");
}

} // namespace zephra
