/*
 * A line-edit date field that keeps the last accepted value in m_value apart from the shown text.
 * Reads parse the text each time through parseDate or parseDateTime; commitTyped, run when focus
 * leaves other than by a window or pop-up switch, either accepts the text through showValue or
 * keeps the unreadable text in m_keptBad while the value stays the last good one. showValue
 * formats a value and emits dateChanged when it changes, and commitTyped also emits it for
 * unreadable text. The calendar pop-up is built on first use and writes back through showValue.
 */
#include "gui/contacts/DateField.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/shell/MessageBox.h"
#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// Two-digit years are read as 1950 to 2049.
constexpr int kDateFieldEpoch = 1950;

// Two digits map into the hundred years from kDateFieldEpoch: "80" gives 1900 + 80 = 1980 since 80
// >= 50, "49" gives 1900 + 100 + 49 = 2049; longer strings are taken as the full year.
int dateFieldFullYear(const QString& digits)
{
    const int y = digits.toInt();
    if (digits.size() > 2)
        return y;
    const int century = kDateFieldEpoch / 100 * 100;
    return y >= kDateFieldEpoch % 100 ? century + y : century + 100 + y;
}

bool dateFieldIsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char(' ');
}

// Draws a page with a red top band and a 4 by 3 grid of marks at 16, 24 and 32 pixels, scaling
// every coordinate by u = size / 16 so the shape stays the same.
QIcon dateFieldCalendarIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const qreal u = size / 16.0;
        const QRectF page(1.5 * u, 2.5 * u, 13 * u, 12 * u);
        p.setPen(QPen(QColor(70, 70, 70), u));
        p.setBrush(Qt::white);
        p.drawRect(page);
        p.fillRect(QRectF(page.left(), page.top(), page.width(), 3 * u), QColor(200, 40, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawRect(QRectF(page.left() + (1.5 + 2.8 * col) * u, page.top() + (4.5 + 2.4 * row) * u, 1.6 * u, 1.4 * u));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
} // namespace

DateField::DateField(QWidget* parent, bool withTime) : QLineEdit(parent), m_withTime(withTime)
{
    m_button = addAction(dateFieldCalendarIcon(), QLineEdit::TrailingPosition);
    m_button->setToolTip(QStringLiteral("Calendar (F4)"));
    connect(m_button, &QAction::triggered, this, &DateField::openCalendar);
    // Sixteen characters fit "dd/mm/yyyy hh:mm" and ten fit "dd/mm/yyyy".
    setMaxLength(withTime ? 16 : 10);
    const int chars = withTime ? 17 : 11;
    // One zero width more than the text length, plus a fixed 40 pixels.
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 40);
}

QString DateField::format() const
{
    return m_withTime ? DateFormat() + QLatin1Char(' ') + TimeFormat() : DateFormat();
}

QDate DateField::parseDate(const QString& text, int thisYear)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    QString day, month, year;
    // Day and month take one or two digits split by / . - or space; the year is optional and must
    // be two or four digits, so "15/3/980" is not a date.
    static const QRegularExpression separated(QStringLiteral("^(\\d{1,2})[/.\\- ](\\d{1,2})(?:[/.\\- ](\\d{2}|\\d{4}))?$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    const QRegularExpressionMatch m = separated.match(t);
    if (m.hasMatch()) {
        day = m.captured(1);
        month = m.captured(2);
        year = m.captured(3);
    } else if (digitsOnly.match(t).hasMatch() && (t.size() == 4 || t.size() == 6 || t.size() == 8)) {
        day = t.left(2);
        month = t.mid(2, 2);
        year = t.mid(4);
    } else {
        return {};
    }
    const int y = year.isEmpty() ? thisYear : dateFieldFullYear(year);
    // "31/02" gives a null date here, which every caller treats as unreadable.
    return QDate(y, month.toInt(), day.toInt()); // invalid when out of range
}

QDateTime DateField::parseDateTime(const QString& text, int thisYear)
{
    const QString t = text.trimmed();
    // The text after the last whitespace, one or two digits, an optional colon and two digits, is
    // taken as the time: "15/03/1980 9:30" gives 09:30.
    static const QRegularExpression withClock(QStringLiteral("^(.*\\S)\\s+(\\d{1,2}):?(\\d{2})$"));
    const QRegularExpressionMatch m = withClock.match(t);
    if (m.hasMatch()) {
        const QDate d = parseDate(m.captured(1), thisYear);
        const QTime clock(m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid() && clock.isValid())
            return QDateTime(d, clock);
    }
    // When the tail is no valid time the whole text is read as a date: "15 3 1980" first splits as
    // "15 3" and 19:80, which fails, then parses as 15 March 1980.
    const QDate d = parseDate(t, thisYear);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

QDateTime DateField::dateTime() const
{
    // While the kept unreadable text is still shown unchanged, reads give the last accepted value
    // rather than null.
    if (showsKeptBad())
        return m_value;
    const int year = Clock::today().year();
    if (m_withTime)
        return parseDateTime(text(), year);
    const QDate d = parseDate(text(), year);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

QDate DateField::date() const
{
    return dateTime().date();
}

bool DateField::isEmpty() const
{
    return text().trimmed().isEmpty();
}

bool DateField::isValid() const
{
    return dateTime().isValid();
}

void DateField::showValue(const QDateTime& value)
{
    const QDateTime next = value.isValid() ? value : QDateTime();
    // Any set from code drops the kept unreadable text, so reads go back to parsing.
    m_keptBad = QString();
    setText(next.isValid() ? next.toString(format()) : QString());
    // Compared as a whole date-time, so a change of the time alone also emits, though only the
    // date is passed.
    if (next != m_value) {
        m_value = next;
        Q_EMIT dateChanged(m_value.date());
    }
}

void DateField::setDate(const QDate& date)
{
    showValue(date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime());
}

void DateField::setDateTime(const QDateTime& value)
{
    showValue(value);
}

void DateField::commitTyped()
{
    // Clearing the field is accepted as a null value, not reported as unreadable.
    if (isEmpty()) {
        showValue({});
        return;
    }
    const QDateTime typed = dateTime();
    if (typed.isValid()) {
        showValue(typed);
        return;
    }
    // An unreadable date: say so, and leave the typed text in the field, selected, so that it
    // can be corrected; the field's value stays the last good one meanwhile.
    const QString bad = text().trimmed();
    m_keptBad = text();
    // Whoever checks the field sees the last good value.
    Q_EMIT dateChanged(m_value.date());
    // With checks suspended the text is still kept, but no message or refocus follows.
    if (FieldMarker::checksSuspended(this))
        return;
    ShowMessageKind(QStringLiteral("'%1' is not a valid date").arg(bad), QStringLiteral("warning"));
    // The refocus waits for the event loop, after the focus change in progress; it is dropped if
    // the text was edited meanwhile, the field is hidden or its window is no longer active.
    QTimer::singleShot(0, this, [this] {
        if (!showsKeptBad() || !isVisible() || !window()->isActiveWindow())
            return;
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void DateField::openCalendar()
{
    // A read-only or disabled field never opens the pop-up, whatever key or button asked.
    if (isReadOnly() || !isEnabled())
        return;
    // The pop-up and calendar are built once, on first opening, and reused afterwards.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("datePopup"));
        m_popup->setFrameShape(QFrame::Box);
        auto* box = new QVBoxLayout(m_popup);
        box->setContentsMargins(1, 1, 1, 1);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calDate"));
        m_calendar->setFirstDayOfWeek(Qt::Monday);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        box->addWidget(m_calendar);
        const auto pick = [this](const QDate& d) {
            // A pick keeps the field's time of day when it has a time and a readable value,
            // otherwise the time is midnight.
            const QTime clock = m_withTime && isValid() ? dateTime().time() : QTime(0, 0);
            m_popup->hide();
            showValue(QDateTime(d, clock));
            setFocus(Qt::PopupFocusReason);
            selectAll();
        };
        // Both a click and activation (Enter or a double click) on a day pick it.
        connect(m_calendar, &QCalendarWidget::clicked, this, pick);
        connect(m_calendar, &QCalendarWidget::activated, this, pick);
    }
    const QDate shown = isValid() ? date() : Clock::today();
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // A pop-up that would cross the bottom of the screen opens above the field instead; x is
        // kept on screen, and std::max keeps the bounds ordered when the pop-up is wider than the
        // area: with an area from 0 to 1919, a 300-wide pop-up at x 1800 moves to 1619.
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(at);
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateField::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_F4 || (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        openCalendar();
        return;
    }
    // Plain Up and Down step a part of the value; with modifiers they fall through to the line
    // edit.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && event->modifiers() == Qt::NoModifier && !isReadOnly()) {
        stepSection(key == Qt::Key_Up ? 1 : -1);
        return;
    }
    if (key == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        // Insert flips the insert mode shared through OvertypeFilter instead of reaching
        // QLineEdit.
        OvertypeFilter::setInsertOn(!OvertypeFilter::insertOn());
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // In overtype the character under the cursor is selected so the typed one replaces it: in
    // "15/03/1980" with the cursor at 2, typing 7 steps over the '/', selects the '0' at 3 and
    // gives "15/73/1980".
    if (printable && !OvertypeFilter::insertOn() && !isReadOnly() && !hasSelectedText()) {
        // Overtype; a digit typed before a separator lands on the digit after it.
        int at = cursorPosition();
        const QString t = text();
        if (typed.at(0).isDigit())
            while (at < t.size() && dateFieldIsSeparator(t.at(at)))
                ++at;
        setCursorPosition(at);
        // At the end of the text nothing is selected, so the character is appended up to the
        // maximum length.
        if (at < t.size())
            setSelection(at, 1);
    }
    QLineEdit::keyPressEvent(event);
}

void DateField::stepSection(int by)
{
    // Up and Down change the part under the cursor: day, month, year, hour or minute.
    const int at = cursorPosition();
    QDateTime value = dateTime();
    // An empty or unreadable field jumps to today at 00:00 on the first press, whichever way.
    if (!value.isValid()) {
        value = QDateTime(Clock::today(), QTime(0, 0));
    } else if (at <= 2) {
        value = value.addDays(by);
    } else if (at <= 5) {
        value = value.addMonths(by);
    } else if (at <= 10 || !m_withTime) {
        value = value.addYears(by);
    } else if (at <= 13) {
        // Hours step through addSecs, so 23:00 plus one hour becomes 00:00 on the next day.
        value = value.addSecs(3600 * by);
    } else {
        value = value.addSecs(60 * by);
    }
    showValue(value);
    // showValue resets the text, so the cursor is put back on the same part for the next press.
    setCursorPosition(at);
}

void DateField::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Switching windows or opening the calendar pop-up does not commit, so a half-typed date is
    // not judged yet; read-only fields never commit.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !isReadOnly())
        commitTyped();
    QLineEdit::focusOutEvent(event);
}

void DateField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ReadOnlyChange || event->type() == QEvent::EnabledChange)
        m_button->setVisible(!isReadOnly() && isEnabled());
    QLineEdit::changeEvent(event);
}

} // namespace zephra::gui
