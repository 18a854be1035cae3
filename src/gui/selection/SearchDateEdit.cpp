/*
 * Line edit for an optional search date typed as day/month/year. The validator allows only digits
 * and slashes while typing, and date() reads the text with the shared date format, falling back to
 * d/M/yyyy.
 */
#include "gui/selection/SearchDateEdit.h"
#include "core/shell/Conversions.h"
#include <QFontMetrics>
#include <QRegularExpressionValidator>

namespace zephra::gui {

SearchDateEdit::SearchDateEdit(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("dd/mm/yyyy"));
    // Allows up to two, two and four digits, so partial text such as "3/" passes and the field can
    // hold text that is not a date.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,2}(/\\d{0,2}(/\\d{0,4})?)?")), this));
    setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 16);
}

QDate SearchDateEdit::date() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return {};
    QDate d = QDate::fromString(t, DateFormat());
    // For example, "3/7/2024" is read by the fallback format.
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    return d;
}

void SearchDateEdit::setDate(const QDate& date)
{
    setText(date.isValid() ? date.toString(DateFormat()) : QString());
}

bool SearchDateEdit::isAcceptable() const
{
    return text().trimmed().isEmpty() || date().isValid();
}

} // namespace zephra::gui
