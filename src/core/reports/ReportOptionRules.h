#pragma once
#include "core/reports/ReportKind.h"
#include <QDate>
#include <QString>

namespace zephra::reports {

// The checks and conversions of the report options: dates, counts, output file names and the
// move of a yearly date into the report's year. All pure.
class ReportOptionRules {
public:
    // "d/m/yyyy", "d/m/yy" (two-digit years from 1950 to 2049), also with "-" or "."; an
    // invalid date when the text cannot be read. Empty text gives an invalid date too.
    static QDate parseDate(const QString& text);
    // The hint for an Ending date that cannot be used with this Starting date, or empty.
    static QString endingDateError(const ReportKindInfo& kind, const QDate& start, const QDate& end);
    // The hint for a count range From..To that cannot be used, or empty.
    static QString countError(int from, int to);

    // The file name rules: empty gives the default name, double quotes go, the extension is
    // appended when it does not occur in the text, and the name is trimmed. The file's own
    // name is shown in upper case; its folder keeps its case.
    static QString normaliseFileName(const QString& typed, const QString& defaultName, const QString& extension);
    static QString blankFileNameError(const QString& normalised);
    // Upper-cases the file part of a path and leaves the folder part alone.
    static QString upperCaseName(const QString& path);

    static bool isLeapYear(int year);
    // Day and month of a yearly date in another year; 29 February becomes 28 February in a
    // year that is not a leap year. Invalid when the source is invalid.
    static QDate shiftIntoYear(const QDate& source, int year);
};

} // namespace zephra::reports
