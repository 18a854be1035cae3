/*
 * Small standalone helpers for parsing numbers from text, padding, splitting, searching a list,
 * dates, rounding and file checks. The parsers return 0 on text they cannot read, and searches
 * return -1, instead of failing.
 */
#include "core/base/Conversions.h"
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>

namespace zephra {

QString IifStr(bool condition, const QString& whenTrue, const QString& whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

int IifInt(bool condition, int whenTrue, int whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

// Blank text or a lone "-" counts as 0, and commas are dropped as thousands separators: "1,234.50"
// gives 1234.5. Text that cannot be read, or that gives an infinite value, gives 0.
double StrToAmount(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("-"))
        t = QStringLiteral("0.00");
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Cuts at the first dot before parsing, so "1,234.99" becomes "1,234" and then 1234, and "-.5"
// becomes "-" and then 0.
int StrToWhole(const QString& text)
{
    QString t = text.trimmed();
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        t = t.left(dot);
    if (t.isEmpty() || t == QLatin1String("-"))
        t = QStringLiteral("0");
    t.remove(QLatin1Char(','));
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : 0;
}

// An empty string gives true, and only the ASCII digits pass.
bool IsAllDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString StripCommas(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    return t;
}

// The fill is repeated once per missing character. Text already as long as length comes back
// unchanged, never cut.
QString PadLeft(const QString& text, int length, const QString& fill)
{
    if (text.size() >= length)
        return text;
    return fill.repeated(length - text.size()) + text;
}

QString PadRight(const QString& text, int length, const QString& fill)
{
    if (text.size() >= length)
        return text;
    return text + fill.repeated(length - text.size());
}

// ZeroPad(7, 3) gives "007".
QString ZeroPad(int value, int width)
{
    return PadLeft(QString::number(value), width, QStringLiteral("0"));
}

QString RightStr(const QString& text, int n)
{
    return n >= text.size() ? text : text.right(n);
}

// The delimiter appended at the end makes the last piece come out like the others: "a,,b" with ","
// gives "a", "" and "b", and empty text gives one empty item.
void SplitText(const QString& text, const QString& delimiter, QStringList& target)
{
    target.clear();
    if (delimiter.isEmpty()) {
        target << text;
        return;
    }
    const QString all = text + delimiter;
    int from = 0;
    for (;;) {
        const int at = all.indexOf(delimiter, from);
        if (at < 0)
            break;
        target << all.mid(from, at - from);
        from = at + delimiter.size();
    }
}

// A negative start counts as 0; the match is exact and case-sensitive.
int IndexOfText(const QStringList& items, const QString& text, int start)
{
    for (int i = std::max(0, start); i < items.size(); ++i) {
        if (items.at(i) == text)
            return i;
    }
    return -1;
}

QString SqlDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate FirstOfMonth(const QDate& date)
{
    return QDate(date.year(), date.month(), 1);
}

double RoundAmount(double value, int decimals, int mode)
{
    // Only 0 to 3 decimals are used; 5 acts as 3.
    decimals = std::clamp(decimals, 0, 3);
    const double scale = std::pow(10.0, decimals);
    // A non-zero mode rounds in the current rounding mode, so 2.5 with 0 decimals gives 2 and 3.5
    // gives 4.
    if (mode != 0) {
        return std::nearbyint(value * scale) / scale; // default rounding mode: halves to even
    }
    // Values such as 1.005 are held as 1.00499...: a value within a hair of a half unit is
    // treated as that half and rounded away from zero; everything else rounds normally.
    const double scaled = value * scale;
    const double frac = std::fabs(scaled - std::trunc(scaled));
    // For 1.005 with 2 decimals, scaled is 100.4999..., which is within 1e-7 of the half, so the
    // result is (100 + 1) / 100 = 1.01. Likewise -2.5 with 0 decimals gives -3.
    if (std::fabs(frac - 0.5) < 1e-7)
        return (std::trunc(scaled) + std::copysign(1.0, value)) / scale;
    return std::round(scaled) / scale;
}

// Removes every double quote, wherever it is, so a quoted path can be checked. A directory gives
// false.
bool QuotedFileExists(const QString& path)
{
    QString p = path;
    p.remove(QLatin1Char('"'));
    return QFileInfo(p).isFile();
}

// True when the storage behind the path cannot be read, is not ready, or reports no total size.
bool IsDriveNotReady(const QString& path)
{
    const QStorageInfo info(path);
    return !info.isValid() || !info.isReady() || info.bytesTotal() <= 0;
}

} // namespace zephra
