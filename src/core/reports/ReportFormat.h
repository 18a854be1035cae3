#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

namespace zephra::reports {

// Display formats of field elements: number masks such as "###,##0.00" (a comma asks for
// thousand separators, the zeros after the point give the decimals) and date masks such as
// "dd/mm/yyyy". Without a mask dates print in the program's short date format.
class ReportFormat {
public:
    static QString format(const QVariant& value, const QString& mask);
    static QString formatNumber(double value, const QString& mask);
    // A date from a date, a date-time or an ISO text ("2024-03-07"); invalid otherwise.
    static QDate toDate(const QVariant& value);
};

} // namespace zephra::reports
