/*
 * Tests DateField, the day/month/year text field. A table of typed strings checks the static
 * parsers against a fixed current year. A fixture dialog with a line edit before and after the
 * field checks leaving on Enter and Tab and the warning on an unreadable date. It also covers
 * overtyping with the program-wide insert state, Up and Down stepping, the calendar popup and the
 * date-and-time variant. SetUp pins the clock and TearDown releases it, so "today" in these tests
 * is the pinned value.
 */
#include "core/base/Clock.h"
#include "gui/contacts/DateField.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/OvertypeFilter.h"
#include "support/MessageRecorder.h"
#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

TEST(DateField, ReadsTheShortDateFormatWithTheEpoch1950)
{
    // Separators may be /, - or ., or be left out with eight or six digits; two-digit years split
    // at 50, so 49 gives 2049 and 50 gives 1950; and day and month alone take the given year.
    // Impossible days, month 13, seven digits, a three-digit year and trailing letters all give a
    // null date, while surrounding spaces are allowed.
    const struct {
        const char* typed;
        QDate expected; // null: not a date
    } cases[] = {
        {"15/03/1980", QDate(1980, 3, 15)}, {"15031980", QDate(1980, 3, 15)}, {"150380", QDate(1980, 3, 15)},
        {"15/3/80", QDate(1980, 3, 15)},    {"1-3-49", QDate(2049, 3, 1)},    {"01.01.50", QDate(1950, 1, 1)},
        {" 29/02/2024 ", QDate(2024, 2, 29)}, {"1503", QDate(2026, 3, 15)},   {"15/3", QDate(2026, 3, 15)},
        {"", QDate()},                       {"31/02/1980", QDate()},         {"29/02/2023", QDate()},
        {"15/13/1980", QDate()},             {"1503198", QDate()},            {"15/03/198", QDate()},
        {"abc", QDate()},                    {"15/03/1980x", QDate()},
    };
    // The second argument is the current year, used when only day and month are typed.
    for (const auto& c : cases)
        EXPECT_EQ(DateField::parseDate(QString::fromLatin1(c.typed), 2026), c.expected) << c.typed;
    // The time after the date is optional and may be written with or without a colon; a missing
    // time reads as midnight, and hour 25 makes the whole value invalid.
    EXPECT_EQ(DateField::parseDateTime(QStringLiteral("15/03/25 14:30"), 2026), QDateTime(QDate(2025, 3, 15), QTime(14, 30)));
    EXPECT_EQ(DateField::parseDateTime(QStringLiteral("15032025 0905"), 2026), QDateTime(QDate(2025, 3, 15), QTime(9, 5)));
    EXPECT_EQ(DateField::parseDateTime(QStringLiteral("15/03/2025"), 2026), QDateTime(QDate(2025, 3, 15), QTime(0, 0)));
    EXPECT_FALSE(DateField::parseDateTime(QStringLiteral("15/03/2025 25:00"), 2026).isValid());
}

class DateFieldForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setNowForTesting([] { return QDateTime(QDate(2026, 7, 9), QTime(10, 0)); });
        auto* box = new QVBoxLayout(&dlg);
        before = new QLineEdit(&dlg);
        before->setObjectName("edtBefore");
        field = new DateField(&dlg);
        field->setObjectName("dtpDate");
        after = new QLineEdit(&dlg);
        after->setObjectName("edtAfter");
        // The layout order sets the focus chain before, field, after, so leaving the field is seen
        // as focus on "after".
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(field), static_cast<QWidget*>(after)})
            box->addWidget(w);
        // The filter makes Return move the focus on as Tab does, which the Enter tests rely on.
        EnterKeyFilter::install(&dlg);
        ASSERT_TRUE(ShowActive(dlg));
    }
    void TearDown() override { Clock::setNowForTesting({}); }
    QDialog dlg;
    QLineEdit* before = nullptr;
    DateField* field = nullptr;
    QLineEdit* after = nullptr;
    MessageRecorder boxes;
};

TEST_F(DateFieldForm, EmptyFieldTakesTypedDatesAndEnterOrTabLeaveAtOnce)
{
    QSignalSpy changed(field, &DateField::dateChanged);
    EXPECT_TRUE(field->isEmpty());
    EXPECT_FALSE(field->isValid());
    EXPECT_EQ(field->text(), "");
    // Enter and Tab leave an empty field at once, and it stays empty.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        field->setFocus();
        QTest::keyClick(field, key);
        EXPECT_TRUE(after->hasFocus()) << key;
        EXPECT_TRUE(field->isEmpty());
    }
    EXPECT_EQ(changed.count(), 0);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"15/03/1980", "15/03/1980"}, {"150380", "15/03/1980"}, {"01012049", "01/01/2049"}};
    for (const auto& c : cases) {
        // Clears the field before each case so that the typed text is not mixed with the previous
        // date.
        field->setDate({});
        TypeInto(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(after->hasFocus()) << c.typed;
        EXPECT_EQ(field->text(), c.shown) << c.typed;
    }
    EXPECT_EQ(field->date(), QDate(2049, 1, 1));
    // The last dateChanged carries the date of the last case, 2049 from the eight-digit
    // "01012049".
    EXPECT_EQ(changed.last().at(0).toDate(), QDate(2049, 1, 1));
    // Clearing it leaves it empty.
    field->setFocus();
    field->selectAll();
    // Selecting all and pressing Delete empties the field; leaving it then keeps it empty without
    // any warning.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(field->isEmpty());
    EXPECT_FALSE(field->date().isValid());
    EXPECT_TRUE(boxes.messages().isEmpty());
}

TEST_F(DateFieldForm, UnreadableDateIsSaidAndKeptSelectedToBeCorrected)
{
    field->setDate(QDate(1980, 3, 15));
    field->setFocus();
    field->selectAll();
    TypeText(field, "31/02/1980");
    QTest::keyClick(field, Qt::Key_Tab);
    // An unreadable date is reported by a warning that quotes the typed text.
    EXPECT_EQ(boxes.last(), "warning: '31/02/1980' is not a valid date");
    // The typed text stays, selected, with the focus back on it; the value is still the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 1000));
    EXPECT_EQ(field->text(), "31/02/1980");
    EXPECT_EQ(field->selectedText(), "31/02/1980");
    // The typed text stays selected for correction while the stored date keeps its old value.
    EXPECT_EQ(field->date(), QDate(1980, 3, 15));
    // Corrected, it is taken.
    TypeText(field, "28/02/1980");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->date(), QDate(1980, 2, 28));
    // The corrected date is taken with no second warning.
    EXPECT_EQ(boxes.messages().size(), 1);
}

TEST_F(DateFieldForm, TypingOvertypesOverTheSeparatorsUnlessInsertIsOn)
{
    // Insert mode is program-wide state, so the test requires it off at the start and turns it off
    // again at the end for the tests that follow.
    ASSERT_FALSE(OvertypeFilter::insertOn());
    field->setDate(QDate(1980, 3, 15));
    field->setFocus();
    field->setCursorPosition(0);
    // Overtyping from position 0 replaces "15" with "24", skips the separator, and replaces "03"
    // with "05".
    TypeText(field, "2405");
    EXPECT_EQ(field->text(), "24/05/1980");
    // Up and Down change the part under the cursor; an empty field starts at today.
    field->setCursorPosition(4);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "24/06/1980");
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "23/06/1980");
    field->setCursorPosition(8);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "23/06/1981");
    field->setDate({});
    // On an empty field, Up starts from the pinned today.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "09/07/2026");
    // Insert flips the one state of the whole program: the other fields insert too.
    QTest::keyClick(field, Qt::Key_Insert);
    EXPECT_TRUE(OvertypeFilter::insertOn());
    field->setText("15/3/1980");
    // Position 3 is before the "3" of the month; with insert on, the typed "0" is inserted there,
    // giving "15/03/1980".
    field->setCursorPosition(3);
    TypeText(field, "0");
    EXPECT_EQ(field->text(), "15/03/1980");
    QTest::keyClick(field, Qt::Key_Insert);
    EXPECT_FALSE(OvertypeFilter::insertOn());
}

TEST_F(DateFieldForm, CalendarOpensAtTodayWhenEmptyAndAtTheDateOtherwise)
{
    field->setFocus();
    // F4 opens the calendar on the pinned today when the field is empty.
    QTest::keyClick(field, Qt::Key_F4);
    QCalendarWidget* calendar = field->calendar();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 7, 9));
    EXPECT_EQ(calendar->monthShown(), 7);
    // Down a week and Enter picks the date; focus comes back to the field.
    QWidget* grid = QApplication::focusWidget();
    ASSERT_NE(grid, nullptr);
    // Down moves the selection one week, so Return picks a date seven days after today and closes
    // the popup.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(field->text(), "16/07/2026");
    EXPECT_TRUE(field->hasFocus());
    // A filled field opens at its own date.
    field->setDate(QDate(1980, 3, 15));
    // Alt+Down also opens the calendar, here on the field's own date; Escape closes it and keeps
    // that date.
    QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(calendar->selectedDate(), QDate(1980, 3, 15));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(field->date(), QDate(1980, 3, 15));
    // Read-only: no calendar.
    field->setReadOnly(true);
    // A read-only field does not open the calendar.
    QTest::keyClick(field, Qt::Key_F4);
    EXPECT_FALSE(calendar->isVisible());
}

TEST_F(DateFieldForm, DateAndTimeField)
{
    // The true second argument makes a date-and-time field, so "150325 1430" is read as day,
    // month, two-digit year, then hours and minutes, and shown in full as "15/03/2025 14:30".
    DateField when(&dlg, true);
    dlg.layout()->addWidget(&when);
    when.show();
    TypeInto(&when, "150325 1430");
    QTest::keyClick(&when, Qt::Key_Tab);
    EXPECT_EQ(when.text(), "15/03/2025 14:30");
    EXPECT_EQ(when.dateTime(), QDateTime(QDate(2025, 3, 15), QTime(14, 30)));
    // Setting a null date-time empties the field.
    when.setDateTime({});
    EXPECT_TRUE(when.isEmpty());
}
