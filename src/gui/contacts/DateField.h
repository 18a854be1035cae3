#pragma once
#include <QDateTime>
#include <QLineEdit>

class QAction;
class QCalendarWidget;
class QFrame;

namespace zephra::gui {

// The date field of every form: a single-line field that may stay empty, reads a typed date in
// the short date format (day/month/year, with or without separators, two-digit years from
// 1950 to 2049) and offers a calendar pop-up (the button, F4 or Alt+Down) that opens at the
// field's date, or at today when the field is empty. Enter and Tab leave it like any other
// field; typing overtypes as in the other fields (separators are stepped over), and Up and
// Down change the day, month, year (hour, minute) under the cursor.
// With `withTime` it holds a date and a time of day ("dd/mm/yyyy hh:mm").
class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr, bool withTime = false);

    // The date shown; a null date when the field is empty or cannot be read.
    QDate date() const;
    void setDate(const QDate& date);
    // Date and time (the time is 00:00 when none was typed); null when empty or unreadable.
    QDateTime dateTime() const;
    void setDateTime(const QDateTime& value);
    bool withTime() const { return m_withTime; }
    // True when the field shows nothing but blanks.
    bool isEmpty() const;
    // True when the field holds a readable date (an empty field is not valid: test isEmpty()).
    bool isValid() const;
    void openCalendar();
    QCalendarWidget* calendar() const { return m_calendar; }

    // Reads a date typed in the short date format: "15/03/1980", "15-3-80", "15031980",
    // "150380", "1503" (this year), "15/3" (this year). Null when it is not a date.
    static QDate parseDate(const QString& text, int thisYear);
    // Reads "date" or "date time" ("hh:mm", "hhmm", "h:mm"); the time defaults to 00:00.
    static QDateTime parseDateTime(const QString& text, int thisYear);

Q_SIGNALS:
    // Emitted when the value changes by setDate/setDateTime, the calendar, or leaving the field.
    void dateChanged(const QDate& date);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString format() const;
    void showValue(const QDateTime& value);
    void commitTyped();
    void stepSection(int by);

    bool m_withTime;
    QDateTime m_value; // the last accepted value (null: empty)
    // An unreadable date the user typed stays in the field, selected, to be corrected; until
    // it is edited the field's value is still the last accepted one.
    QString m_keptBad;
    bool showsKeptBad() const { return !m_keptBad.isNull() && text() == m_keptBad; }
    QAction* m_button;
    QFrame* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

} // namespace zephra::gui
