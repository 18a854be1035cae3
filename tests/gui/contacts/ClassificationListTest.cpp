/*
 * Exercises the classification list forms: the browse grid opened for each list code, and the
 * detail form that adds, changes or validates one row. The tests check captions, default names,
 * upper-casing, the duplicate and blank checks, renames carried into contacts, refusals for rows
 * in use, and deletion with its question. Modal dialogs are caught by a handler set with
 * SetModalHandler, which drives each form and then rejects it, and message boxes go to a
 * MessageRecorder that can queue answers. AppState's listName chooses the list a directly built
 * detail form works on and is reset to "N/A" after each test, while dataChanged is cleared before
 * each one.
 */
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ListCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmAssign.h"
#include "gui/contacts/TfrmBusibrow.h"
#include "gui/contacts/TfrmBusidet.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Gives the single value of a query that returns one value.
QVariant classListValue(const QString& sql)
{
    return SqlQuery(sql).scalar();
}

bool classListYellow(QWidget* w)
{
    // Pure yellow as the base colour is how a field is shown as not in order.
    return w->palette().color(QPalette::Base) == QColor(255, 255, 0);
}

// Selects the row named `name` in the browse grid.
void classListSelect(TfrmBusibrow& browse, const QString& name)
{
    // The first row whose first-column text matches exactly is made current. When no row matches,
    // a failure is recorded without stopping the test.
    auto* grid = Child<QTableWidget>(browse, "grdList");
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0)->text() == name) {
            grid->setCurrentCell(r, 0);
            return;
        }
    }
    ADD_FAILURE() << "no row " << name.toStdString();
}
} // namespace

class ClassificationList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh seeded data directory for every test, with the change flag cleared, so one
        // test's rows and flag never reach another.
        dir.initialise();
        AppState::instance().dataChanged = false;
    }
    void TearDown() override
    {
        // Clears the handler, so a lambda that captures this test's objects is not called by a
        // later test.
        SetModalHandler({});
        AppState::instance().listName = QStringLiteral("N/A");
    }
    // Runs the next detail form opened by the browse through `drive`.
    void onDetail(std::function<void(TfrmBusidet&)> drive)
    {
        // A dialog that is not a detail form is only rejected. A form that already closed itself
        // is not rejected again, so its own result is returned.
        SetModalHandler([drive](QDialog& dlg) {
            EXPECT_TRUE(ShowActive(dlg));
            if (auto* form = qobject_cast<TfrmBusidet*>(&dlg))
                drive(*form);
            if (dlg.isVisible())
                dlg.reject();
            return dlg.result();
        });
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(ClassificationList, EachCodeOpensItsListWithItsCaptionsAndFields)
{
    struct Case {
        int code;
        const char* caption;
        const char* detail;
        const char* defaultName;
        bool csv;
    };
    // Each list code with its browse caption, the first adding caption, the default name and
    // whether it is the group list; only the group list has the extra CSV column, the Contacts
    // button and the CSV field.
    const Case cases[] = {
        {400100, "Manage Business Type Data", "Adding Business Type Data (Count: 1)", "New Business Type", false},
        {500100, "Manage Special Occasion Data", "Adding Special Occasion Data (Count: 1)", "New Special Occasion", false},
        {500200, "Manage Area Data", "Adding Area Data (Count: 1)", "NEW AREA", false},
        {500300, "Manage Town Data", "Adding Town Data (Count: 1)", "NEW TOWN", false},
        {500400, "Manage Source Data", "Adding Source Data (Count: 1)", "New Source", false},
        {500500, "Manage Salutation Data", "Adding Salutation Data (Count: 1)", "New", false},
        {500600, "Manage Group Data", "Adding Group Data (Count: 1)", "New Group", true},
    };
    for (const Case& c : cases) {
        QStringList seen;
        // The browse arrives first. addRow opens the detail form from inside this handler, so the
        // handler runs a second time for it and exactly two titles are collected.
        SetModalHandler([&](QDialog& dlg) {
            dlg.show();
            seen << dlg.windowTitle();
            if (auto* browse = qobject_cast<TfrmBusibrow*>(&dlg)) {
                EXPECT_EQ(Child<QTableWidget>(dlg, "grdList")->columnCount(), c.csv ? 2 : 1);
                EXPECT_EQ(dlg.findChild<QPushButton*>("cmdContacts") != nullptr, c.csv);
                browse->addRow();
                // Checked after addRow returns, when the detail form has closed and listName must
                // be back to "N/A".
                EXPECT_EQ(AppState::instance().listName, "N/A") << "reset after the detail form";
            } else {
                // While the detail form is open, listName holds the table name of the list it
                // belongs to.
                EXPECT_EQ(AppState::instance().listName, QLatin1String(static_cast<TfrmBusidet&>(dlg).list()->listName));
                EXPECT_EQ(Child<QLineEdit>(dlg, "edtName")->text(), c.defaultName);
                EXPECT_EQ(Child<QLineEdit>(dlg, "edtCsvFile")->isVisible(), c.csv);
                if (c.csv) {
                    EXPECT_EQ(Child<QLineEdit>(dlg, "edtCsvFile")->text(), "MAILCHIM");
                }
                dlg.grab().save(ShotDir() + QStringLiteral("/busidet-%1.png").arg(c.code));
            }
            dlg.reject();
            return dlg.result();
        });
        OpenClassificationList(nullptr, c.code);
        ASSERT_EQ(seen.size(), 2) << c.code;
        EXPECT_EQ(seen[0], c.caption);
        EXPECT_EQ(seen[1], c.detail);
    }
}

TEST_F(ClassificationList, AreasAreUpperCaseAndAddingContinuesWithACountingCaption)
{
    TfrmBusibrow browse(500200);
    ASSERT_TRUE(ShowActive(browse));
    // In Adding mode a Save keeps the form open, adds one to the count in the caption and puts the
    // default name back; typed letters become capitals.
    onDetail([](TfrmBusidet& form) {
        auto* name = Child<QLineEdit>(form, "edtName");
        EXPECT_TRUE(name->hasFocus());
        EXPECT_EQ(name->selectedText(), "NEW AREA");
        QTest::keyClicks(name, "ipoh");
        EXPECT_EQ(name->text(), "IPOH");
        Child<QPushButton>(form, "cmdSave")->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.windowTitle(), "Adding Area Data (Count: 2)");
        EXPECT_EQ(name->text(), "NEW AREA") << "a new default row";
        QTest::keyClicks(name, "Taiping");
        Child<QPushButton>(form, "cmdSave")->click();
        EXPECT_EQ(form.windowTitle(), "Adding Area Data (Count: 3)");
    });
    Child<QPushButton>(browse, "cmdAdd")->click();
    EXPECT_EQ(classListValue("SELECT group_concat(name, '|') FROM (SELECT name FROM area ORDER BY record)").toString(),
              "IPOH|TAIPING");
    // Records are given by the table and are positive.
    EXPECT_GT(classListValue("SELECT min(record) FROM area").toInt(), 0);
    // After the detail form closes, focus is back on the grid and both saved rows are shown.
    EXPECT_EQ(browse.focusWidget(), Child<QTableWidget>(browse, "grdList")) << "focus back on the grid";
    EXPECT_EQ(Child<QTableWidget>(browse, "grdList")->rowCount(), 2);
    browse.grab().save(ShotDir() + "/busibrow-area.png");
}

TEST_F(ClassificationList, DuplicateDefaultNameIsMarkedOnLeavingAndClearedByTyping)
{
    // A row named with the business default name makes a new form's default a duplicate.
    SqlQuery("INSERT INTO business (record, name) VALUES (1, 'New Business Type')").exec();
    AppState::instance().listName = QStringLiteral("business");
    TfrmBusidet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* name = Child<QLineEdit>(form, "edtName");
    auto* save = Child<QPushButton>(form, "cmdSave");
    // The check runs when the field is left, not when it is entered.
    EXPECT_TRUE(save->isEnabled()) << "the entered field is in order until it is left";
    Leave(name);
    EXPECT_TRUE(classListYellow(name));
    EXPECT_EQ(name->toolTip(), "Duplicate name found");
    EXPECT_FALSE(save->isEnabled());
    name->setFocus();
    EXPECT_FALSE(classListYellow(name)) << "entering the field shows it in order";
    EXPECT_TRUE(save->isEnabled());
    // Save checks the name again; typing while Save is disabled checks it on every change.
    save->click();
    EXPECT_TRUE(name->hasFocus());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(classListValue("SELECT count(*) FROM business").toInt(), 1);
    name->end(false);
    // While Save is disabled, every change is checked, so one added letter enables it at once.
    QTest::keyClicks(name, "x");
    EXPECT_TRUE(save->isEnabled()) << "a corrected name re-enables Save at once";
    EXPECT_FALSE(classListYellow(name));
    save->click();
    EXPECT_EQ(classListValue("SELECT count(*) FROM business").toInt(), 2);
}

TEST_F(ClassificationList, RenamedSalutationOrSourceIsCarriedIntoContactsButOnlyWhenChanged)
{
    // The seed creates source records itself, so their numbers are read back instead of assumed.
    SqlQuery("INSERT INTO source (name) VALUES ('Fair')").exec();
    SqlQuery("INSERT INTO business (record, name) VALUES (1, 'Retail')").exec();
    SqlQuery("INSERT INTO company (record, name, busirecno) VALUES (1, 'Acme', 1)").exec();
    const int mr = classListValue("SELECT record FROM salute WHERE name = 'Mr.'").toInt();
    const int fair = classListValue("SELECT record FROM source WHERE name = 'Fair'").toInt();
    ASSERT_GT(mr, 0);
    // Contacts 1 and 2 point at "Mr." and "Fair"; contact 3 has "Dr." with record 0 and an empty
    // source, so a rename must leave it alone.
    SqlQuery q("INSERT INTO contact (record, corecno, name, salutation, saluterecno, source, sourcerecno) VALUES "
               "(1, 1, 'Ann', 'Mr.', :mr, 'Fair', :f), (2, 1, 'Bob', 'Mr.', :mr2, 'Fair', :f2), "
               "(3, 1, 'Cy', 'Dr.', 0, '', 0)");
    q.bind(":mr", mr).bind(":mr2", mr).bind(":f", fair).bind(":f2", fair).exec();

    struct Case {
        int code;
        const char* row;
        const char* newName;
        const char* check;
        const char* expected;
    };
    // A salutation or source rename rewrites the text copied into the contacts that point at it. A
    // business type rename changes no contact text, so the third check shows the first two renames
    // still in place.
    const Case cases[] = {
        {500500, "Mr.", "Mr", "SELECT group_concat(salutation, '|') FROM contact", "Mr|Mr|Dr."},
        {500400, "Fair", "Trade Fair", "SELECT group_concat(source, '|') FROM contact", "Trade Fair|Trade Fair|"},
        {400100, "Retail", "Retailers", "SELECT group_concat(salutation || source, '|') FROM contact",
         "MrTrade Fair|MrTrade Fair|Dr."},
    };
    for (const Case& c : cases) {
        AppState::instance().dataChanged = false;
        TfrmBusibrow browse(c.code);
        ASSERT_TRUE(ShowActive(browse));
        classListSelect(browse, c.row);
        onDetail([&](TfrmBusidet& form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Changing ") + form.list()->detailTitle + " Data");
            auto* name = Child<QLineEdit>(form, "edtName");
            name->selectAll();
            TypeText(name, c.newName);
            Child<QPushButton>(form, "cmdSave")->click();
            EXPECT_FALSE(form.isVisible()) << "Changing closes";
            EXPECT_FALSE(Child<QLabel>(form, "lblMessage")->isVisible());
        });
        // Return on the grid opens the current row for changing, as the Change button does.
        QTest::keyClick(Child<QTableWidget>(browse, "grdList"), Qt::Key_Return);
        EXPECT_EQ(classListValue(c.check).toString(), c.expected) << c.code;
        // Only the salutation and source renames set the change flag.
        EXPECT_EQ(AppState::instance().dataChanged, c.code != 400100);
    }

    // Saving a salutation with its name unchanged rewrites nothing.
    SqlQuery("UPDATE contact SET salutation = 'Sir' WHERE record = 1").exec();
    TfrmBusibrow browse(500500);
    ASSERT_TRUE(ShowActive(browse));
    classListSelect(browse, "Mr");
    onDetail([](TfrmBusidet& form) { Child<QPushButton>(form, "cmdSave")->click(); });
    Child<QPushButton>(browse, "cmdChange")->click();
    EXPECT_EQ(classListValue("SELECT salutation FROM contact WHERE record = 1").toString(), "Sir");
}

TEST_F(ClassificationList, RowsInUseAreRefusedWithTheListsWord)
{
    // The company uses business 1 and 2 through two different columns, area 1 and town 1; the
    // contact uses the source and the first salutation; confest uses the first festival.
    SqlQuery("INSERT INTO business (record, name) VALUES (1, 'First'), (2, 'Second')").exec();
    SqlQuery("INSERT INTO area (record, name) VALUES (1, 'KL')").exec();
    SqlQuery("INSERT INTO company (record, name, busirecno, busirecno2, arearecno, townrecno) "
             "VALUES (1, 'Acme', 1, 2, 1, 1)").exec();
    SqlQuery("INSERT INTO source (name) VALUES ('Web')").exec();
    const int src = classListValue("SELECT record FROM source").toInt();
    // Festival and town rows come from the seed, so their records and names are read rather than
    // written here.
    const int fest = classListValue("SELECT min(record) FROM festival").toInt();
    const int town = classListValue("SELECT record FROM town WHERE record = 1").toInt();
    ASSERT_EQ(town, 1) << "the seeded towns";
    SqlQuery s("INSERT INTO contact (record, corecno, name, sourcerecno, saluterecno) VALUES (1, 1, 'Ann', :s, "
               "(SELECT min(record) FROM salute))");
    s.bind(":s", src).exec();
    SqlQuery f("INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 1, :f)");
    f.bind(":f", fest).exec();
    struct Case {
        int code;
        QString row;
        const char* message;
    };
    const Case cases[] = {
        {400100, "First", "warning: Cannot delete business type data because it is in use"},
        {500100, classListValue(QStringLiteral("SELECT name FROM festival WHERE record = %1").arg(fest)).toString(),
         "warning: Cannot delete special occasion data because it is in use"},
        {500200, "KL", "warning: Cannot delete area data because it is in use"},
        {500300, classListValue("SELECT name FROM town WHERE record = 1").toString(),
         "warning: Cannot delete town data because it is in use"},
        {500400, "Web", "warning: Cannot delete source data because it is in use"},
        {500500, classListValue("SELECT name FROM salute ORDER BY record LIMIT 1").toString(),
         "warning: Cannot delete salutation data because it is in use"},
    };
    for (const Case& c : cases) {
        TfrmBusibrow browse(c.code);
        ASSERT_TRUE(ShowActive(browse));
        classListSelect(browse, c.row);
        const int rows = Child<QTableWidget>(browse, "grdList")->rowCount();
        boxes.clear();
        // Delete on the grid takes the same path as the Delete button. A row in use gives one
        // warning naming the list and keeps the row count.
        QTest::keyClick(Child<QTableWidget>(browse, "grdList"), Qt::Key_Delete);
        EXPECT_EQ(boxes.messages(), QStringList{c.message}) << c.code;
        EXPECT_EQ(Child<QTableWidget>(browse, "grdList")->rowCount(), rows);
    }

    // Only the first business type counts: the second one is deleted after the question.
    TfrmBusibrow browse(400100);
    ASSERT_TRUE(ShowActive(browse));
    classListSelect(browse, "Second");
    boxes.clear();
    // With No queued the row stays; the second click, with no answer queued, deletes record 2.
    boxes.queueAnswer(QMessageBox::No);
    Child<QPushButton>(browse, "cmdDelete")->click();
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this business type's data?");
    EXPECT_EQ(classListValue("SELECT count(*) FROM business").toInt(), 2);
    Child<QPushButton>(browse, "cmdDelete")->click();
    EXPECT_EQ(classListValue("SELECT count(*) FROM business WHERE record = 2").toInt(), 0);
    EXPECT_FALSE(AppState::instance().dataChanged) << "deleting a list row does not set the flag";
}

TEST_F(ClassificationList, DeletingAGroupTakesItsMembershipsAndIsNeverInUse)
{
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'Ann'), (2, 1, 'Bob')").exec();
    SqlQuery("INSERT INTO \"group\" (record, name, csvfile) VALUES (1, 'Golf', 'GOLF'), (2, 'Tennis', 'TEN')").exec();
    // Group 1 has three memberships, one of them for a contact that does not exist, and group 2
    // has one.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 1), (1, 2), (1, 99), (2, 1)").exec();
    TfrmBusibrow browse(500600);
    ASSERT_TRUE(ShowActive(browse));
    EXPECT_EQ(Child<QTableWidget>(browse, "grdList")->item(0, 1)->text(), "GOLF");
    browse.grab().save(ShotDir() + "/busibrow-group.png");
    classListSelect(browse, "Golf");
    boxes.queueAnswer(QMessageBox::Yes);
    Child<QPushButton>(browse, "cmdDelete")->click();
    EXPECT_EQ(boxes.messages(), QStringList{"confirm: Are you sure you want to delete this group's data?"});
    EXPECT_EQ(classListValue("SELECT count(*) FROM \"group\"").toInt(), 1);
    // Every membership of the deleted group goes, the one without a contact included, while group
    // 2's stays.
    EXPECT_EQ(classListValue("SELECT group_concat(grprecno || ':' || conrecno) FROM groupdet").toString(), "2:1");

    // "C&ontacts" opens the membership form for the current group.
    int opened = 0;
    SetModalHandler([&](QDialog& dlg) {
        auto* assign = qobject_cast<TfrmAssign*>(&dlg);
        EXPECT_NE(assign, nullptr);
        dlg.show();
        if (assign)
            opened = assign->group();
        dlg.reject();
        return dlg.result();
    });
    Child<QPushButton>(browse, "cmdContacts")->click();
    // After the delete, Tennis is the current row, so the membership form opens for group 2.
    EXPECT_EQ(opened, 2);
}

TEST_F(ClassificationList, GroupCsvFileIsUpperCaseAndMustNotBeBlank)
{
    AppState::instance().listName = QStringLiteral("group");
    TfrmBusidet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* csv = Child<QLineEdit>(form, "edtCsvFile");
    csv->setFocus();
    csv->selectAll();
    // Emptying the field and leaving it marks it blank and disables Save.
    QTest::keyClick(csv, Qt::Key_Backspace);
    Leave(csv);
    EXPECT_EQ(csv->toolTip(), "Field cannot be blank");
    EXPECT_FALSE(Child<QPushButton>(form, "cmdSave")->isEnabled());
    csv->setFocus();
    QTest::keyClicks(csv, "golf");
    // Typed letters become capitals, so the stored CSV name is "GOLF" under the default group
    // name.
    EXPECT_EQ(csv->text(), "GOLF");
    Leave(csv);
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(classListValue("SELECT name || '/' || csvfile FROM \"group\"").toString(), "New Group/GOLF");
    form.grab().save(ShotDir() + "/busidet-group.png");
}

TEST_F(ClassificationList, SearchGroupAnsweredNoKeepsItsCriteria)
{
    SqlQuery("INSERT INTO sgroup (record, name, company, useor, age1) VALUES (4, 'Old', 'Acme', 1, 20)").exec();
    AppState::instance().listName = QStringLiteral("sgroup");
    // Criteria as the search form gives them as text: "False" is stored as 0, "02/03/2024" as
    // 2024-03-02, and an empty date as NULL.
    const QHash<QString, QString> criteria{{"company", "Beta"}, {"useor", "False"}, {"age1", "30"},
                                           {"condate1", "02/03/2024"}, {"condate2", ""}};
    // The No answer runs first, so the old criteria are still on the row when No is checked; Yes
    // then replaces them on the same row.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        TfrmBusidet form(DetailForm::Changing);
        form.setRecord(4);
        form.setCriteria(criteria);
        ASSERT_TRUE(ShowActive(form));
        auto* name = Child<QLineEdit>(form, "edtName");
        name->selectAll();
        QTest::keyClicks(name, answer == QMessageBox::No ? "Renamed" : "Replaced");
        boxes.queueAnswer(answer);
        Child<QPushButton>(form, "cmdSave")->click();
        EXPECT_EQ(boxes.last(), "confirm: Replace existing search criteria as well as search group name?");
        EXPECT_FALSE(form.isVisible());
        const QString row =
            classListValue("SELECT name || '/' || company || '/' || useor || '/' || age1 || '/' || "
                           "coalesce(condate1, '-') FROM sgroup WHERE record = 4").toString();
        // With No only the name changes and condate1 stays NULL, which the coalesce shows as "-".
        EXPECT_EQ(row, answer == QMessageBox::No ? "Renamed/Acme/1/20/-" : "Replaced/Beta/0/30/2024-03-02");
    }
    // Adding asks nothing and closes after one save.
    boxes.clear();
    // A new search group gets the default name "Search Group" and the next record after 4.
    TfrmBusidet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_TRUE(boxes.messages().isEmpty());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(classListValue("SELECT count(*) FROM sgroup WHERE name = 'Search Group' AND record > 4").toInt(), 1);
}
