/*
 * Gives "now": the function set for tests when there is one, else the system clock.
 */
#include "core/base/Clock.h"

namespace zephra {
namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

void Clock::setNowForTesting(std::function<QDateTime()> s)
{
    // An empty function brings back the system clock.
    source() = std::move(s);
}

} // namespace zephra
