/*
 * Pure checks and conversions behind the report options: reading date text, validating date and
 * count ranges, shaping output file names, and moving a yearly date into another year. The
 * functions share no state. normaliseFileName ends by calling upperCaseName, and
 * blankFileNameError expects a name that has already been normalised.
 */
#include "core/reports/ReportOptionRules.h"
#include "core/base/Conversions.h"
#include <QRegularExpression>

namespace zephra::reports {

QDate ReportOptionRules::parseDate(const QString& text)
{
    // Day first, then month, then a two- or four-digit year; the two separators may differ, so
    // "3.4-2024" is read.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\s*[/.-]\\s*(\\d{1,2})\\s*[/.-]\\s*(\\d{2}|\\d{4})\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    int year = m.captured(3).toInt();
    // Two-digit years pivot at 50: "49" becomes 2049 and "50" becomes 1950.
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    // QDate is invalid for an impossible day or month, so text such as "31/4/2024" also gives an
    // invalid date.
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

QString ReportOptionRules::endingDateError(const ReportKindInfo& kind, const QDate& start, const QDate& end)
{
    // Either date being unreadable gives no hint here.
    if (!start.isValid() || !end.isValid())
        return {};
    if (start > end)
        return QStringLiteral("Ending date must be later than or equal to starting date");
    // For a year-bound kind with Starting 15/6/2024, any Ending after 31/12/2024 is refused.
    const QDate lastOfYear(start.year(), 12, 31);
    if (kind.yearBound && end > lastOfYear)
        return QStringLiteral("Ending date must be earlier than or equal ") + lastOfYear.toString(DateFormat());
    return {};
}

QString ReportOptionRules::countError(int from, int to)
{
    return from > to ? QStringLiteral("Ending count must be greater than or equal to the starting count") : QString();
}

QString ReportOptionRules::upperCaseName(const QString& path)
{
    // lastIndexOf returns -1 when there is no separator, so slash + 1 is 0 and the whole text is
    // upper-cased.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.left(slash + 1) + path.mid(slash + 1).toUpper();
}

QString ReportOptionRules::normaliseFileName(const QString& typed, const QString& defaultName, const QString& extension)
{
    QString name = typed.trimmed().isEmpty() ? defaultName : typed;
    name.remove(QLatin1Char('"'));
    // An old-style ".XLS" name becomes ".XLSX" rather than ".XLS.XLSX".
    if (extension.compare(QLatin1String(".XLSX"), Qt::CaseInsensitive) == 0 &&
        name.trimmed().endsWith(QLatin1String(".XLS"), Qt::CaseInsensitive))
        name = name.trimmed() + QLatin1Char('X');
    // This is a substring test, so "a.pdf.bak" already counts as holding ".PDF" and gets nothing
    // appended.
    if (!name.contains(extension, Qt::CaseInsensitive))
        name += extension;
    return upperCaseName(name.trimmed());
}

QString ReportOptionRules::blankFileNameError(const QString& normalised)
{
    // A name that is nothing but its extension is as blank as an empty one.
    const QString bare = normalised.trimmed();
    const qsizetype slash = std::max(bare.lastIndexOf(QLatin1Char('/')), bare.lastIndexOf(QLatin1Char('\\')));
    const QString file = bare.mid(slash + 1);
    // ".PDF" alone counts as blank, while ".X.PDF" has a second dot and "A.PDF" does not start
    // with one, so neither of those is blank.
    const bool onlyExtension = file.startsWith(QLatin1Char('.')) && file.indexOf(QLatin1Char('.'), 1) < 0;
    return file.trimmed().isEmpty() || onlyExtension ? QStringLiteral("Blank file name not allowed") : QString();
}

bool ReportOptionRules::isLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

QDate ReportOptionRules::shiftIntoYear(const QDate& source, int year)
{
    if (!source.isValid())
        return {};
    int day = source.day();
    // 29/2/2024 moved into 2025 gives 28/2/2025; every other day keeps its number.
    if (source.month() == 2 && day == 29 && !isLeapYear(year))
        day = 28;
    return QDate(year, source.month(), day);
}

} // namespace zephra::reports
