/*
 * Counts down failed name or password tries and builds the message that reports the tries left.
 */
#include "core/security/TriesCounter.h"

namespace zephra {

QString TriesCounter::fail(const QString& text)
{
    // The count stops at 0, so further failures keep reporting 0 tries.
    if (m_remaining > 0)
        --m_remaining;
    return message(text, m_remaining);
}

QString TriesCounter::message(const QString& text, int remaining)
{
    return text + QString::number(remaining) + QStringLiteral(" tr") +
           (remaining == 1 ? QStringLiteral("y") : QStringLiteral("ies")) + QStringLiteral(" left.");
}

} // namespace zephra
