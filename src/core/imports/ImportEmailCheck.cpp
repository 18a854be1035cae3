/*
 * Decides, for each imported e-mail address, whether it is stored, and tallies the ones refused
 * for the closing summary. check() returns the text to store. On a refusal it raises m_count and,
 * until kNamed are kept, appends the row's label and a one-line, shortened copy of the value to
 * m_named. text() turns the count and those labels into a single paragraph.
 */
#include "core/imports/ImportEmailCheck.h"
#include "core/base/EmailAddress.h"

namespace zephra {
namespace {

// The value as the summary shows it: on one line (control characters as blanks), shortened.
QString emailCheckShown(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        // The copy stops at 60 characters with an ellipsis, so a 100-character value shows as its
        // first 60 characters and one ellipsis, while a value of exactly 60 shows whole.
        if (out.size() >= 60) {
            out += QChar(0x2026);
            break;
        }
        out += EmailAddress::isControl(c) ? QLatin1Char(' ') : c;
    }
    return out;
}

} // namespace

QString ImportEmailCheck::check(const QString& value, int width, const std::function<QString()>& where)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return value.isNull() ? QString() : QString(QLatin1String(""));
    if ((width <= 0 || trimmed.size() <= width) && IsValidEmail(trimmed))
        return trimmed;
    ++m_count;
    // where() is called only while fewer than kNamed are kept, so a label is built for the first
    // five refusals alone.
    if (m_named.size() < kNamed)
        m_named << where() + QStringLiteral(": \"") + emailCheckShown(value) + QLatin1Char('"');
    return QString(QLatin1String(""));
}

QString ImportEmailCheck::text() const
{
    if (m_count == 0)
        return {};
    QString t = QString::number(m_count) +
                (m_count == 1 ? QStringLiteral(" e-mail address was") : QStringLiteral(" e-mail addresses were")) +
                QStringLiteral(" not valid (or too long for the register) and not imported; the rows were imported "
                               "without them: ") +
                m_named.join(QStringLiteral("; "));
    if (m_count > m_named.size())
        t += QStringLiteral("; and %1 more").arg(m_count - m_named.size());
    return t + QLatin1Char('.');
}

} // namespace zephra
