#pragma once
#include <QDate>
#include <QDateTime>
#include <functional>

namespace zephra {

// The one source of "now" for the program; tests set a fixed time.
class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    static void setNowForTesting(std::function<QDateTime()> source);
};

} // namespace zephra
