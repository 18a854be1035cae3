/*
 * Tests the meeting detail form in its Adding, Changing and Displaying modes, and the meeting
 * browse that opens it, checking both the widgets and what lands in the visit table. The fixture
 * seeds two companies and four contacts, two of whom share the name "Bob Tan" in different
 * companies, which gives the name lookup an ambiguous case. Modal dialogs are never run for real:
 * SetModalHandler installs a callback that receives each dialog, drives it and returns its result,
 * and TearDown clears it. The clock is pinned where a default date is checked.
 */
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "gui/contacts/DateField.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ListCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmHelpform.h"
#include "gui/contacts/TfrmVisitbrow.h"
#include "gui/contacts/TfrmVisitdet.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Returns the first value of a scalar query as a QVariant, for each caller to convert.
QVariant meetingValue(const QString& sql)
{
    return SqlQuery(sql).scalar();
}

// Answers the contact look-up list: picks the row of `record` (0: closes without a choice)
// and records the text the list was opened with.
void meetingLookupPicks(int record, QStringList* openedWith)
{
    // The handler checks that the dialog is the help list, then shows it so its widgets act as on
    // screen before it is driven.
    SetModalHandler([record, openedWith](QDialog& dlg) {
        EXPECT_NE(qobject_cast<TfrmHelpform*>(&dlg), nullptr);
        dlg.show();
        auto* grid = Child<QTableView>(dlg, "grdHelp");
        // Records the lookup text and the row that is current when the list opens, for example
        // "Bob Tan@1".
        if (openedWith)
            *openedWith << AppState::instance().lookupText + QLatin1Char('@') + QString::number(grid->currentIndex().row());
        // The loop is skipped when record is 0 or less. Otherwise it clicks Select on the row
        // whose UserRole holds that record number.
        for (int r = 0; record > 0 && r < grid->model()->rowCount(); ++r) {
            if (grid->model()->index(r, 0).data(Qt::UserRole).toInt() == record) {
                grid->setCurrentIndex(grid->model()->index(r, 0));
                Child<QPushButton>(dlg, "cmdSelect")->click();
            }
        }
        // A list still open, because no row matched or no pick was asked for, is rejected, so the
        // runner gets Rejected.
        if (dlg.isVisible())
            dlg.reject();
        return dlg.result();
    });
}
} // namespace

class Meeting : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta')").exec();
        // Records 2 and 3 share the name "Bob Tan": 2 is in Beta and 3 is in Acme.
        SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'Ann Lee'), (2, 2, 'Bob Tan'), "
                 "(3, 1, 'Bob Tan'), (4, 2, 'Cy')").exec();
    }
    // Clears the modal handler so a test's handler cannot answer dialogs in the next test.
    void TearDown() override { SetModalHandler({}); }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(Meeting, ReferralTypeSwitchesTheReferralFields)
{
    // One meeting for Cy (contact 4, company Beta), of referral type 1, with a count of 5 and an
    // amount of 1250.5.
    SqlQuery("INSERT INTO visit (date, conrecno, refertype, refername, refercount, refervalue) "
             "VALUES ('2025-03-04', 4, 1, 'Dan', 5, 1250.5)").exec();
    TfrmVisitdet form(DetailForm::Changing);
    form.setRecord(1);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Changing Data For Meetings");
    EXPECT_TRUE(Child<DateField>(form, "dtpDate")->hasFocus());
    EXPECT_EQ(Child<QLineEdit>(form, "edtContact")->text(), "Cy");
    EXPECT_EQ(Child<QLineEdit>(form, "edtCompany")->text(), "Beta");
    EXPECT_TRUE(Child<QLineEdit>(form, "edtCompany")->isReadOnly());
    auto* type = Child<QComboBox>(form, "cboReferType");
    auto* name = Child<QLineEdit>(form, "edtReferName");
    auto* count = Child<QSpinBox>(form, "spnReferCount");
    auto* amount = Child<QLineEdit>(form, "edtAmount");
    auto* label = Child<QLabel>(form, "lblReferName");
    EXPECT_EQ(count->value(), 5);
    // The stored 1250.5 is shown with a thousands separator and two decimals.
    EXPECT_EQ(amount->text(), "1,250.50");
    EXPECT_EQ(label->text(), "Re&ferrer:");
    form.grab().save(ShotDir() + "/visitdet-changing.png");

    type->setFocus();
    // Down moves the type from 1 to 2 (Provision). The label switches to "Referree", the count
    // resets to 1 and the referrer name is kept.
    QTest::keyClick(type, Qt::Key_Down); // Provision
    EXPECT_EQ(type->currentIndex(), 2);
    EXPECT_EQ(label->text(), "Re&ferree:");
    EXPECT_EQ(count->value(), 1);
    EXPECT_EQ(name->text(), "Dan");
    // Home selects None (0). This clears the name, zeroes the count and amount, and disables those
    // fields, but the label keeps its last text.
    QTest::keyClick(type, Qt::Key_Home); // None
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_EQ(label->text(), "Re&ferree:") << "None leaves the label";
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(count->value(), 0);
    EXPECT_EQ(amount->text(), "0.00");
    for (QWidget* w : std::initializer_list<QWidget*>{name, count, amount})
        EXPECT_FALSE(w->isEnabled());
    Child<QPushButton>(form, "cmdSave")->click();
    // The concatenation shows the stored type, name, count and amount: 0, an empty name, 0 and
    // 0.0.
    EXPECT_EQ(meetingValue("SELECT refertype || '/' || refername || '/' || refercount || '/' || refervalue FROM visit")
                  .toString(),
              "0//0/0.0");
}

TEST_F(Meeting, AmountIsReadWithoutCommasAndMustNotBeNegative)
{
    struct Case {
        const char* typed;
        const char* tooltip;
        double stored;
    };
    // In each case, stored −1 means nothing may be saved, because the negative amount leaves Save
    // disabled. An empty or non-numeric amount stores 0 without a tooltip.
    const Case cases[] = {
        {"1,250.50", "", 1250.5},
        {"-5", "Amount cannot be negative", -1},
        {"", "", 0.0},
        {"abc", "", 0.0},
    };
    for (const Case& c : cases) {
        // The table is emptied and a new form is opened on each pass, so each check reads only
        // this case's meeting.
        SqlQuery("DELETE FROM visit").exec();
        TfrmVisitdet form(DetailForm::Adding);
        form.setDefaultContact(1);
        ASSERT_TRUE(ShowActive(form));
        auto* type = Child<QComboBox>(form, "cboReferType");
        type->setFocus();
        // Down moves from None to Receipt (type 1), which enables the amount field and sets the
        // count to 1.
        QTest::keyClick(type, Qt::Key_Down); // Receipt
        EXPECT_EQ(Child<QSpinBox>(form, "spnReferCount")->value(), 1);
        auto* amount = Child<QLineEdit>(form, "edtAmount");
        amount->setFocus();
        amount->selectAll();
        QTest::keyClick(amount, Qt::Key_Backspace);
        QTest::keyClicks(amount, c.typed);
        // Leaving the field is what triggers the amount check and its tooltip.
        Leave(amount);
        EXPECT_EQ(amount->toolTip(), c.tooltip) << c.typed;
        Child<QPushButton>(form, "cmdSave")->click();
        if (c.stored < 0) {
            EXPECT_EQ(meetingValue("SELECT count(*) FROM visit").toInt(), 0) << "Save stays disabled";
        } else {
            EXPECT_DOUBLE_EQ(meetingValue("SELECT refervalue FROM visit").toDouble(), c.stored) << c.typed;
            EXPECT_EQ(meetingValue("SELECT refertype || '/' || refercount FROM visit").toString(), "1/1");
        }
    }
}

TEST_F(Meeting, ContactNamesResolveExactlyOrThroughTheLookupList)
{
    TfrmVisitdet form(DetailForm::Adding);
    form.setDefaultContact(1);
    ASSERT_TRUE(ShowActive(form));
    // In Adding mode the title carries the number of the meeting being entered, starting at 1.
    EXPECT_EQ(form.windowTitle(), "Adding Data For Meetings (Count: 1)");
    auto* contact = Child<QLineEdit>(form, "edtContact");
    auto* company = Child<QLineEdit>(form, "edtCompany");
    auto* save = Child<QPushButton>(form, "cmdSave");
    EXPECT_EQ(contact->text(), "Ann Lee");
    EXPECT_EQ(company->text(), "Acme");

    struct Case {
        const char* typed;
        int pick;             // record picked in the list; 0 closes it; -1 the list must not open
        int resolved;         // the meeting's contact afterwards; 0 unresolved
        const char* company;
    };
    // Pick −1 asserts the list never opens. Lowercase "cy" still opens the list, so an exact match
    // is case-sensitive. "Nobody" closed without a choice leaves the contact unresolved.
    const Case cases[] = {
        {"Cy", -1, 4, "Beta"},         // a unique exact name resolves silently
        {"Bob Tan", 3, 3, "Acme"},     // a shared name always opens the list
        {"cy", 4, 4, "Beta"},          // another case is not found
        {"Nobody", 0, 0, ""},          // closed without a choice: unresolved
    };
    for (const Case& c : cases) {
        QStringList opened;
        // A new handler is installed per case, with its own list of opened texts.
        meetingLookupPicks(c.pick, &opened);
        contact->setFocus();
        contact->selectAll();
        TypeText(contact, QString::fromLatin1(c.typed));
        Leave(contact);
        EXPECT_EQ(opened.size(), c.pick >= 0 ? 1 : 0) << c.typed;
        if (c.pick >= 0) {
            // The list opens with the typed name as its lookup text.
            EXPECT_TRUE(opened.value(0).startsWith(QString::fromLatin1(c.typed) + '@')) << c.typed;
        }
        if (c.resolved > 0) {
            EXPECT_EQ(form.contactRecord(), c.resolved) << c.typed;
            EXPECT_EQ(company->text(), c.company) << c.typed;
            EXPECT_EQ(contact->toolTip(), "") << c.typed;
            EXPECT_TRUE(save->isEnabled()) << c.typed;
        } else {
            // An unresolved name sets the invalid tooltip and disables Save.
            EXPECT_EQ(contact->toolTip(), "Contact name is not valid");
            EXPECT_FALSE(save->isEnabled());
        }
    }
    // A name shared by two opens the list on the first of them; the chosen row fills the field.
    QStringList opened;
    // The list now picks record 2. It opened on row 1, the first "Bob Tan" after "Ann Lee", and
    // the pick sets both the contact and its company, Beta.
    meetingLookupPicks(2, &opened);
    contact->setFocus();
    contact->selectAll();
    TypeText(contact, "Bob Tan");
    Leave(contact);
    EXPECT_EQ(opened, QStringList{"Bob Tan@1"});
    EXPECT_EQ(contact->text(), "Bob Tan");
    EXPECT_EQ(form.contactRecord(), 2);
    EXPECT_EQ(company->text(), "Beta");

    // An empty contact name blocks Save.
    SetModalHandler([](QDialog& dlg) { ADD_FAILURE() << "no list for an empty name"; return int(dlg.result()); });
    contact->setFocus();
    contact->selectAll();
    QTest::keyClick(contact, Qt::Key_Backspace);
    Leave(contact);
    EXPECT_EQ(contact->toolTip(), "Contact name cannot be blank");
    save->click();
    // Clicking Save with a blank contact writes no meeting.
    EXPECT_EQ(meetingValue("SELECT count(*) FROM visit").toInt(), 0);

    // F2 on the empty field opens the list at its top; the pick fills the field.
    opened.clear();
    meetingLookupPicks(4, &opened);
    contact->setFocus();
    // F2 on the empty field opens the list with empty lookup text at row 0, which records "@0".
    QTest::keyClick(contact, Qt::Key_F2);
    EXPECT_EQ(opened, QStringList{"@0"});
    EXPECT_EQ(contact->text(), "Cy");
    EXPECT_TRUE(save->isEnabled());
    Child<QLineEdit>(form, "edtPlace")->setText("Office");
    save->click();
    // After saving, the form stays open for the next meeting: the count goes to 2, focus returns
    // to the date and the contact resets to the default, Ann Lee.
    EXPECT_EQ(form.windowTitle(), "Adding Data For Meetings (Count: 2)");
    EXPECT_TRUE(Child<DateField>(form, "dtpDate")->hasFocus());
    EXPECT_EQ(contact->text(), "Ann Lee") << "new defaults";
    // The untouched fields are stored with their defaults: communication type Telephone and
    // referral type 0.
    EXPECT_EQ(meetingValue("SELECT conrecno || '/' || place || '/' || commtype || '/' || refertype FROM visit").toString(),
              "4/Office/Telephone/0");
    form.grab().save(ShotDir() + "/visitdet-adding.png");
}

TEST_F(Meeting, BrowseAddsDisplaysAndDeletesAndFreesTheContact)
{
    // Cy's meeting is dated 1 May 2025 and Ann's 2 January 2025.
    SqlQuery("INSERT INTO visit (date, conrecno) VALUES ('2025-05-01', 4), ('2025-01-02', 1)").exec();
    // The browse is opened with contact 4, which the Add form later takes as its default contact.
    TfrmVisitbrow browse(4);
    ASSERT_TRUE(ShowActive(browse));
    auto* grid = Child<QTableView>(browse, "grdVisit");
    const auto cell = [grid](int r, int c) { return grid->model()->index(r, c).data().toString(); };
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // Row 0 is Ann's earlier meeting, so the rows run in date order, and dates show as
    // day/month/year.
    EXPECT_EQ(cell(0, 0), "02/01/2025");
    EXPECT_EQ(cell(0, 1), "Ann Lee");
    browse.grab().save(ShotDir() + "/visitbrow.png");

    QStringList titles;
    // The first dialog is the display form and is driven through its navigation. The second is the
    // add form, whose Save is clicked. Any dialog still open is rejected so the browse sees a
    // result.
    SetModalHandler([&](QDialog& dlg) {
        EXPECT_TRUE(ShowActive(dlg));
        titles << dlg.windowTitle();
        if (titles.size() == 1) {
            EXPECT_FALSE(Child<QPushButton>(dlg, "cmdSave")->isVisible());
            EXPECT_EQ(Child<QPushButton>(dlg, "cmdCancel")->text(), "Close");
            EXPECT_TRUE(Child<QLineEdit>(dlg, "edtContact")->isReadOnly());
            Child<QWidget>(dlg, "navNext")->setFocus();
            // Next moves the display form from Ann's meeting to Cy's. The browse keeps that
            // meeting current after the form closes.
            QMetaObject::invokeMethod(Child<QWidget>(dlg, "navNext"), "click");
            EXPECT_EQ(Child<QLineEdit>(dlg, "edtContact")->text(), "Cy");
            EXPECT_EQ(Child<QLineEdit>(dlg, "edtCompany")->text(), "Beta");
            QApplication::processEvents();
            dlg.grab().save(ShotDir() + "/visitdet-displaying.png");
        } else {
            EXPECT_EQ(Child<QLineEdit>(dlg, "edtContact")->text(), "Cy") << "the browse's contact";
            Child<QPushButton>(dlg, "cmdSave")->click();
        }
        if (dlg.isVisible())
            dlg.reject();
        return dlg.result();
    });
    Child<QPushButton>(browse, "cmdDisplay")->click();
    Child<QPushButton>(browse, "cmdAdd")->click();
    EXPECT_EQ(titles, (QStringList{"Displaying Data For Meetings", "Adding Data For Meetings (Count: 1)"}));
    EXPECT_EQ(grid->model()->rowCount(), 3);
    // UserRole of column 0 holds the meeting record. Record 1 is Cy's meeting from the seed.
    EXPECT_EQ(grid->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toInt(), 1)
        << "the meeting the display form moved to stays current";

    // Deleting Cy's meetings makes Cy deletable again.
    EXPECT_TRUE(IsInUse(4, "contact"));
    // Cy has two meetings now, the seeded one and the added one. Each pass finds a Cy row and
    // presses Delete, and with no answer queued each confirmed delete goes through.
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (cell(r, 1) == "Cy") {
                grid->setCurrentIndex(grid->model()->index(r, 0));
                break;
            }
        }
        QTest::keyClick(grid, Qt::Key_Delete);
        EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this meeting data?");
    }
    EXPECT_FALSE(IsInUse(4, "contact"));
    // Only Ann's meeting is left, on row 0.
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0) << "the row left is current";

    // Without any contact Add is refused without a message.
    SqlQuery("DELETE FROM contact").exec();
    titles.clear();
    boxes.clear();
    Child<QPushButton>(browse, "cmdAdd")->click();
    EXPECT_TRUE(titles.isEmpty());
    EXPECT_TRUE(boxes.messages().isEmpty());
}

TEST_F(Meeting, EnterReachesEveryFieldWithTheDatesEmptyOrFilled)
{
    // Pins the clock to 9 July 2026 at 10:00, so the default date is known. It is unpinned at the
    // end of the test.
    Clock::setNowForTesting([] { return QDateTime(QDate(2026, 7, 9), QTime(10, 0)); });
    TfrmVisitdet form(DetailForm::Adding);
    form.setDefaultContact(4);
    ASSERT_TRUE(ShowActive(form));
    auto* date = Child<DateField>(form, "dtpDate");
    auto* when = Child<DateField>(form, "dtpVisitDateTime");
    EXPECT_EQ(date->text(), "09/07/2026");
    EXPECT_TRUE(when->isEmpty());
    // Referral type None: its fields are out of use and skipped.
    const QStringList plain = {"dtpDate", "edtContact", "cboCommType", "edtPlace", "dtpVisitDateTime", "cboReferType",
                               "memRemarks"};
    // Enter moves focus field by field up to the remarks. With the referral type None, the
    // referral fields are disabled and skipped.
    EXPECT_EQ(EnterWalk("memRemarks"), plain);
    // An emptied date becomes today on leaving; the meeting time is typed on the way; a receipt
    // opens the referral fields, which Enter reaches too.
    date->setFocus();
    // The emptied date is refilled with today when it is left, as the check after the walk shows.
    date->selectAll();
    QTest::keyClick(date, Qt::Key_Delete);
    // Called for each field that the walk reaches. It types the place, the meeting time ("150725
    // 1430" reads as 15/07/2025 14:30) and the referrer name, and moves the type to Receipt, which
    // opens the referral fields to the same walk.
    const auto typeOnTheWay = [](QWidget* f) {
        const QString name = f->objectName();
        if (name == "edtPlace")
            TypeText(f, "Office");
        else if (name == "dtpVisitDateTime")
            TypeText(f, "150725 1430");
        else if (name == "cboReferType")
            QTest::keyClick(f, Qt::Key_Down); // Receipt
        else if (name == "edtReferName")
            TypeText(f, "Dan");
    };
    const QStringList referral = {"dtpDate",      "edtContact",    "cboCommType", "edtPlace",  "dtpVisitDateTime",
                                  "cboReferType", "edtReferName", "spnReferCount", "edtAmount", "memRemarks"};
    EXPECT_EQ(EnterWalk("memRemarks", typeOnTheWay), referral);
    EXPECT_EQ(date->text(), "09/07/2026");
    EXPECT_EQ(when->text(), "15/07/2025 14:30");
    Child<QPushButton>(form, "cmdSave")->click();
    // The stored date-time may hold a 'T' between date and time, so it is replaced and both values
    // are cut to minutes before comparing.
    EXPECT_EQ(meetingValue("SELECT substr(date, 1, 10) || '|' || substr(replace(visitdatetime, 'T', ' '), 1, 16) || '|' || "
                           "place || '|' || refertype || '|' || refername FROM visit")
                  .toString(),
              "2026-07-09|2025-07-15 14:30|Office|1|Dan");
    // Closes the adding form before the stored meeting is reopened.
    form.reject();

    // The stored meeting, in Changing mode: the filled dates are passed by one Enter each.
    TfrmVisitdet change(DetailForm::Changing);
    // The only visit is looked up by its record.
    change.setRecord(meetingValue("SELECT record FROM visit").toInt());
    ASSERT_TRUE(ShowActive(change));
    EXPECT_EQ(Child<DateField>(change, "dtpVisitDateTime")->text(), "15/07/2025 14:30");
    // With both dates filled, each still takes one Enter, so the Changing walk visits the same
    // fields as before.
    EXPECT_EQ(EnterWalk("memRemarks"), referral);
    Clock::setNowForTesting({});
}
