/*
 * Drives the group-assignment form through its own widgets and checks both what it shows and the
 * groupdet rows it writes. Each test starts from a fresh data directory seeded with one company,
 * three contacts and three groups, then opens the form on group 1. Tests act as a user would, with
 * Space, clicks, combo choices, buttons and actions, and then count groupdet rows through a small
 * SQL helper. The fixture's MessageRecorder keeps each message as "kind: text" and supplies queued
 * answers to confirmations, so no real message box blocks a test.
 */
#include "core/contacts/GroupContactModel.h"
#include "core/contacts/GroupMembership.h"
#include "core/datastore/SqlQuery.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/TfrmAssign.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Reads the first column of the first row and converts it to int, which suits the count(*) queries
// the tests pass in.
int groupAssignCount(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

// Clicks the "Selected" box of a row as the user does.
void groupAssignTick(TfrmAssign& form, int row)
{
    auto* grid = Child<QTableView>(form, "grdContacts");
    // The Selected cell of the row is made current and Space is sent to the view, so the toggle
    // runs through the grid's own key handling and write-through, the same path a user takes.
    const QModelIndex cell = grid->model()->index(row, GroupContactModel::Selected);
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_Space);
}
} // namespace

class GroupAssign : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Prepares the data directory before any insert, because the seeding queries below need
        // it.
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
        // Cy's corecno of 0 matches no company record, which later gives Cy an empty Company Name
        // cell.
        SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 0, 'Cy')").exec();
        // The table name is quoted because GROUP is an SQL keyword.
        SqlQuery("INSERT INTO \"group\" (record, name) VALUES (1, 'Golf'), (2, 'Tennis'), (3, 'Chess')").exec();
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(GroupAssign, CountsTicksAndWritesEachTickThrough)
{
    // Bob starts in Golf and Ann in Tennis, so Golf has one member and Ann's Tennis row is the one
    // the "other groups untouched" check counts later.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 2), (2, 1)").exec();
    TfrmAssign form(1);
    ASSERT_TRUE(ShowActive(form));
    auto* count = Child<QLabel>(form, "lblCount");
    auto* grid = Child<QTableView>(form, "grdContacts");
    EXPECT_EQ(Child<LookupCombo>(form, "cboGroup")->currentText(), "Golf");
    EXPECT_EQ(count->text(), "1 contact in group");
    // Row 2 is Cy, so the grid lists the contacts in name order: Ann, Bob, Cy.
    EXPECT_EQ(grid->model()->index(2, GroupContactModel::CompanyName).data().toString(), "") << "Cy has no company";
    EXPECT_EQ(grid->model()->index(0, GroupContactModel::CompanyName).data().toString(), "Acme");
    form.grab().save(ShotDir() + "/assign.png");

    // Tick, untick, tick: one membership.
    for (int i = 0; i < 3; ++i)
        groupAssignTick(form, 0);
    // Three toggles on Ann go tick, untick, tick. Exactly one row is left, so the untick deleted
    // its row rather than leaving a duplicate. The count of 2 is Ann plus Bob.
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1 AND conrecno = 1"), 1);
    EXPECT_EQ(count->text(), "2 contacts in group");
    // Unticking Ann (row 0) and Bob (row 1) empties Golf, while Ann's Tennis row stays, which
    // leaves one row in the whole table.
    groupAssignTick(form, 0);
    groupAssignTick(form, 1);
    EXPECT_EQ(count->text(), "0 contacts in group");
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1"), 0);
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet"), 1) << "other groups untouched";

    // A click in the "Selected" cell ticks too.
    const QRect cell = grid->visualRect(grid->model()->index(2, GroupContactModel::Selected));
    // The click lands at the centre of Cy's Selected cell, so the mouse path must tick the row as
    // Space does.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(count->text(), "1 contact in group");
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1 AND conrecno = 3"), 1);

    // Choosing another group refills the ticks.
    auto* combo = Child<LookupCombo>(form, "cboGroup");
    combo->setCurrentIndex(combo->findText("Tennis"));
    // The index is set in code and activated is then emitted by hand, because the form's refill is
    // driven by that signal.
    Q_EMIT combo->activated(combo->currentIndex());
    EXPECT_EQ(form.group(), 2);
    EXPECT_EQ(count->text(), "1 contact in group");
    // Ann is in Tennis from the seed, so row 0 is ticked and the count is 1.
    EXPECT_EQ(grid->model()->index(0, GroupContactModel::Selected).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(GroupAssign, SelectAllAddsOnlyTheMissingAndDeselectAllClearsTheWholeGroup)
{
    // Contact 99 has no contact row. It is a member the grid cannot list, which is used to show
    // what each button touches.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 2), (1, 99)").exec();
    TfrmAssign form(1);
    ASSERT_TRUE(ShowActive(form));
    Child<QPushButton>(form, "cmdSelectAll")->click();
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "3 contacts in group");
    // Select All adds only Ann and Cy: the label counts the 3 listed contacts, while the table
    // holds 4 rows for group 1, including 99.
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1"), 4);
    // Finds any (group, contact) pair stored more than once, which shows that Bob, who was already
    // a member, was not inserted again.
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM (SELECT conrecno FROM groupdet GROUP BY grprecno, conrecno "
                               "HAVING count(*) > 1)"), 0);
    EXPECT_FALSE(Child<QWidget>(form, "prgProgress")->isVisible());
    Child<QPushButton>(form, "cmdDeselectAll")->click();
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "0 contacts in group");
    // Deselect All deletes by group, so contact 99's row goes too, even though it was never on
    // screen.
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1"), 0) << "also the unlisted contact 99";
}

TEST_F(GroupAssign, SearchInOtherGroupsNamesThemWithSingularAndPlural)
{
    struct Case {
        const char* rows;
        const char* text;
    };
    // Each case gives the groupdet rows to insert for contact 1 (Ann) and the one message
    // expected. Note that the plural text names the count, while the singular text does not.
    const Case cases[] = {
        {"", "info: Contact is NOT present in any group"},
        {"(1, 1)", "info: Contact is present in the following group:-\n\nGolf"},
        {"(1, 1), (2, 1), (3, 1)", "info: Contact is present in the following 3 groups:-\n\nChess, Golf, Tennis"},
    };
    for (const Case& c : cases) {
        SqlQuery("DELETE FROM groupdet").exec();
        // An empty rows string skips the insert, so the first case searches with no memberships at
        // all.
        if (*c.rows)
            SqlQuery(QStringLiteral("INSERT INTO groupdet (grprecno, conrecno) VALUES ") + c.rows).exec();
        // A new form is opened on each pass so it reads the table as this case left it. Messages
        // are cleared after it opens, so only the search result remains.
        TfrmAssign form(1);
        ASSERT_TRUE(ShowActive(form));
        boxes.clear();
        Child<QAction>(form, "actSearchGroups")->trigger();
        EXPECT_EQ(boxes.messages(), QStringList{c.text});
    }
}

TEST_F(GroupAssign, AssignAndUnassignAllGroupsForOneContact)
{
    // Ann is in Tennis and Bob is in Chess. Bob's row is the control that unassigning Ann must not
    // touch.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (2, 1), (3, 2)").exec();
    TfrmAssign form(1);
    ASSERT_TRUE(ShowActive(form));
    auto* grid = Child<QTableView>(form, "grdContacts");
    grid->setCurrentIndex(grid->model()->index(0, 0)); // Ann
    // The queued No answers the first confirmation, so nothing is written and Ann keeps her single
    // membership.
    boxes.queueAnswer(QMessageBox::No);
    Child<QAction>(form, "actAssignAll")->trigger();
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to ASSIGN all groups for this contact?");
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE conrecno = 1"), 1);
    // No answer is queued this time and the assignment goes through: Ann ends up in all 3 groups,
    // and her Golf tick shows in the open grid.
    Child<QAction>(form, "actAssignAll")->trigger();
    EXPECT_EQ(boxes.last(), "info: Assignment process completed successfully");
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE conrecno = 1"), 3);
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "1 contact in group");
    EXPECT_EQ(grid->model()->index(0, GroupContactModel::Selected).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    Child<QAction>(form, "actUnassignAll")->trigger();
    // Only the last two messages are compared, the confirmation and then the success notice,
    // because earlier ones from this test are still recorded.
    EXPECT_EQ(boxes.messages().mid(boxes.messages().size() - 2),
              (QStringList{"confirm: Are you sure you want to UNASSIGN all groups for this contact?",
                           "info: Unassignment process completed successfully"}));
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE conrecno = 1"), 0);
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE conrecno = 2"), 1);
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "0 contacts in group");
    EXPECT_EQ(grid->model()->index(0, GroupContactModel::Selected).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(GroupAssign, TwoHundredThousandContactsOpenAPageAndAreReachedByTyping)
{
    // The recursive CTE yields records 10 to 200009, which is 200,000 contacts named with
    // six-digit padding, such as "Person 000010". Starting at 10 keeps clear of the three seeded
    // contacts.
    SqlQuery("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 200009) "
             "INSERT INTO contact (record, corecno, name) SELECT i, 1, 'Person ' || printf('%06d', i) FROM n").exec();
    // Even records join Golf: Bob (2) plus 10, 12 … 200008, that is (200008 − 10) / 2 + 1 =
    // 100000, giving 100001 in all.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) SELECT 1, record FROM contact WHERE record % 2 = 0").exec();
    TfrmAssign form(1);
    ASSERT_TRUE(ShowActive(form));
    QApplication::processEvents();
    auto* grid = Child<QTableView>(form, "grdContacts");
    auto* count = Child<QLabel>(form, "lblCount");
    // The model holds far fewer rows than the register, so the grid works from pages.
    EXPECT_LT(grid->model()->rowCount(), 1000) << "the form holds pages, not the register";
    EXPECT_EQ(count->text(), "") << "a big group is counted in the background";
    // Waits up to 20 seconds for the background count to fill the label.
    ASSERT_TRUE(QTest::qWaitFor([count] { return !count->text().isEmpty(); }, 20000));
    EXPECT_EQ(count->text(), "100001 contacts in group");
    // Typing finds the name far beyond the rows read, with its tick.
    grid->setFocus();
    // Keyboard search matches the name prefix without regard to case. The first name starting
    // "Person 19999" is "Person 199990", which is even and therefore ticked.
    QTest::keyClicks(grid, "person 19999");
    const QModelIndex at = grid->currentIndex();
    EXPECT_EQ(at.sibling(at.row(), GroupContactModel::ContactName).data().toString(), "Person 199990");
    EXPECT_EQ(at.sibling(at.row(), GroupContactModel::Selected).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // After the pause that ends the search, Space unticks the row it stands on and writes it through.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(at.sibling(at.row(), GroupContactModel::Selected).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(groupAssignCount("SELECT count(*) FROM groupdet WHERE grprecno = 1 AND conrecno = 199990"), 0);
    // Unticking 199990 deletes its row and the count drops from 100001 to 100000.
    EXPECT_EQ(count->text(), "100000 contacts in group");
    // Both ends of the list are a key away.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End reaches the last name, "Person 200009", and Ctrl+Home the first, "Ann", even though
    // neither was among the rows first read.
    EXPECT_EQ(grid->currentIndex().siblingAtColumn(0).data().toString(), "Person 200009");
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().siblingAtColumn(0).data().toString(), "Ann");
}

TEST_F(GroupAssign, TabWalksFromTheGroupThroughTheListToTheButtons)
{
    TfrmAssign form(1);
    ASSERT_TRUE(ShowActive(form));
    QStringList seen;
    // Records the focused widget's name before each of five Tabs. The sixth focus must come back
    // to the group combo.
    for (int i = 0; i < 5; ++i) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        seen << f->objectName();
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(seen, (QStringList{"cboGroup", "grdContacts", "cmdSelectAll", "cmdDeselectAll", "cmdClose"}));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "cboGroup") << "round to the start";
}
