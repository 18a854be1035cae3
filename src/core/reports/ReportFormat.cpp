/*
 * Turns report field values into printed text: format() tries a date first (from a date, a
 * date-time or ISO text), then a number when the mask is not a date mask, then booleans and plain
 * text. A mask counts as a date mask when it contains "yy" or "dd" in either case; number masks
 * are read by formatNumber() for their decimals and thousands comma.
 */
#include "core/reports/ReportFormat.h"
#include "core/base/Conversions.h"
#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace zephra::reports {
namespace {

bool rfmtIsDateMask(const QString& mask)
{
    return mask.contains(QLatin1String("yy"), Qt::CaseInsensitive) || mask.contains(QLatin1String("dd"), Qt::CaseInsensitive);
}

// "dd/mm/yyyy" to the Qt form "dd/MM/yyyy" (minutes are not used in report masks).
QString rfmtQtDateMask(const QString& mask)
{
    QString m = mask;
    // Every lower-case m becomes M, so a mask cannot ask for minutes; D and Y are lowered because
    // Qt's day and year codes are lower-case.
    m.replace(QLatin1Char('m'), QLatin1Char('M'));
    m.replace(QLatin1Char('D'), QLatin1Char('d'));
    m.replace(QLatin1Char('Y'), QLatin1Char('y'));
    return m;
}

} // namespace

QDate ReportFormat::toDate(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        // Only text that starts with the yyyy-mm-dd shape is tried, so "2024-03-07 10:15" also
        // gives the date; other text stays invalid and falls through to number or text formatting.
        if (s.size() >= 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-'))
            return QDate::fromString(s.left(10), Qt::ISODate);
    }
    return {};
}

QString ReportFormat::formatNumber(double value, const QString& mask)
{
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    int decimals = 0;
    // The decimals are the run of 0 or # right after the point: "###,##0.00" gives 2, "#,##0"
    // gives 0.
    if (point >= 0)
        for (qsizetype i = point + 1; i < mask.size() && (mask[i] == QLatin1Char('0') || mask[i] == QLatin1Char('#')); ++i)
            ++decimals;
    // Only a comma before the point asks for separators; with no point the whole mask is searched.
    const bool thousands = mask.left(point < 0 ? mask.size() : point).contains(QLatin1Char(','));
    const double scale = std::pow(10.0, decimals);
    // Rounding works on the magnitude and the sign is put back at the end: -1234.567 with
    // "###,##0.00" gives 1234.57, then "1,234.57", then "-1,234.57".
    const double rounded = std::round(std::abs(value) * scale) / scale;
    QString digits = QString::number(rounded, 'f', decimals);
    QString whole = digits.section(QLatin1Char('.'), 0, 0);
    const QString frac = decimals > 0 ? digits.section(QLatin1Char('.'), 1, 1) : QString();
    if (thousands)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, QLatin1Char(','));
    QString out = whole;
    if (decimals > 0)
        out += QLatin1Char('.') + frac;
    // A negative value that rounds to zero prints with no minus sign: -0.004 with "0.00" gives
    // "0.00".
    if (value < 0 && rounded != 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString ReportFormat::format(const QVariant& value, const QString& mask)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDate date = toDate(value);
    // A number mask on a date is ignored and the program's short date format is used.
    if (date.isValid())
        return date.toString(mask.isEmpty() || !rfmtIsDateMask(mask) ? DateFormat() : rfmtQtDateMask(mask));
    if (!mask.isEmpty() && !rfmtIsDateMask(mask)) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            return formatNumber(v, mask);
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

} // namespace zephra::reports
