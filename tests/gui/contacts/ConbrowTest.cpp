/*
 * Tests the company/contact browse window and the dialogs and command functions around it. It
 * covers deletes refused while records are in use, opening change forms from the grids, moving a
 * contact to another company, the contact lookup, and the AppState values left by the main-window
 * commands. The fixture seeds three companies and four contacts (Acme holds Ann and Abe, Beta
 * holds Bob, Cobalt holds Cid) in a fresh data directory. Modal dialogs are handled by a callback
 * set with SetModalHandler, which gets each dialog, drives it and returns its result. TearDown
 * clears that callback after every test.
 */
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmChgco.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/contacts/TfrmConbrow.h"
#include "gui/contacts/TfrmHelpform.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Returns the first column of the first row as an int. It is used for counts and also to read one
// contact's company number.
int conbrowCount(const char* sql)
{
    return SqlQuery(QLatin1String(sql)).scalar().toInt();
}
} // namespace

class Conbrow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta'), (3, 'Cobalt')").exec();
        SqlQuery("INSERT INTO contact (record, corecno, name, email) VALUES (1, 1, 'Ann', 'ann@acme.com'), "
                 "(2, 1, 'Abe', ''), (3, 2, 'Bob', ''), (4, 3, 'Cid', '')").exec();
        SqlQuery("UPDATE contact SET saluterecno = 19").exec();
    }
    // The handler is cleared because a callback can capture locals of a test, such as the list of
    // opened titles, and must not run after that test ends.
    void TearDown() override { SetModalHandler({}); }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(Conbrow, CompanyDeleteIsRefusedWithAMeetingAndOtherwiseTakesTheContacts)
{
    // A visit for Bob puts Beta in use, and a group membership for Ann touches Acme.
    SqlQuery("INSERT INTO visit (conrecno) VALUES (3)").exec();
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 1)").exec();
    TfrmConbrow browse;
    ASSERT_TRUE(ShowActive(browse));
    auto* companies = Child<QTableView>(browse, "grdCompany");
    auto* contacts = Child<QTableWidget>(browse, "grdContact");
    EXPECT_TRUE(companies->hasFocus());
    EXPECT_EQ(browse.currentCompany(), 1);
    // The contact grid lists only the current company's contacts in name order, so Abe comes
    // before Ann.
    EXPECT_EQ(contacts->rowCount(), 2);
    EXPECT_EQ(contacts->item(0, 0)->text(), "Abe");

    companies->setCurrentIndex(companies->model()->index(1, 0));
    // Row 1 is Beta, and its contact's visit makes the Delete key refuse with a warning.
    QTest::keyClick(companies, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "warning: Company cannot be deleted because either it or its contacts are in use");
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM company"), 3);

    companies->setCurrentIndex(companies->model()->index(0, 0));
    // The first confirmation is answered No and changes nothing; the second is answered Yes and
    // deletes.
    boxes.queueAnswer(QMessageBox::No);
    Child<QPushButton>(browse, "cmdDeleteCo")->click();
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this company's data and all its contacts?");
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM company"), 3);
    boxes.queueAnswer(QMessageBox::Yes);
    Child<QPushButton>(browse, "cmdDeleteCo")->click();
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM company WHERE record = 1"), 0);
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM contact WHERE corecno = 1"), 0) << "a group member goes too";
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM groupdet"), 1) << "memberships are not touched";
    EXPECT_TRUE(AppState::instance().dataChanged);
    EXPECT_EQ(companies->model()->rowCount(), 2);
    // After a delete the grid reloads and stays on the row that followed, here Beta at row 0, and
    // keeps focus.
    EXPECT_EQ(companies->currentIndex().row(), 0) << "the row stays on the company that followed";
    EXPECT_TRUE(companies->hasFocus());
}

TEST_F(Conbrow, ContactDeleteRefusedWhileInAGroup)
{
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 2)").exec();
    // Abe and Ann each have an occasion, so the test can show that only the deleted contact's
    // occasion goes.
    SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 2, 1), (2, 1, 1)").exec();
    TfrmConbrow browse;
    ASSERT_TRUE(ShowActive(browse));
    auto* contacts = Child<QTableWidget>(browse, "grdContact");
    contacts->setFocus();
    contacts->setCurrentCell(0, 0); // Abe, in a group
    QTest::keyClick(contacts, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "warning: Contact cannot be deleted because he or she is in-use");
    // Removing the membership takes away the only thing blocking the delete.
    SqlQuery("DELETE FROM groupdet").exec();
    boxes.queueAnswer(QMessageBox::Yes);
    QTest::keyClick(contacts, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this contact?");
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM contact WHERE record = 2"), 0);
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM confest WHERE conrecno = 2"), 0) << "its occasions went with it";
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM confest"), 1);
    EXPECT_EQ(contacts->rowCount(), 1);
    EXPECT_TRUE(contacts->hasFocus());
    Child<QWidget>(browse, "grdCompany")->setFocus();
    browse.grab().save(ShotDir() + "/browse.png");
}

TEST_F(Conbrow, EnterInTheGridsOpensChangeAndTheRowIsFoundAgain)
{
    QStringList opened;
    // The handler records each dialog's title. It renames and saves a contact form and rejects any
    // other dialog, so the company change form closes without saving.
    SetModalHandler([&](QDialog& dlg) {
        dlg.show();
        opened << dlg.windowTitle();
        if (auto* condet = qobject_cast<TfrmCondet*>(&dlg)) {
            Child<QLineEdit>(dlg, "edtName")->setText("Abby");
            Child<QPushButton>(dlg, "cmdSave")->click();
            (void)condet;
        } else {
            dlg.reject();
        }
        return dlg.result();
    });
    TfrmConbrow browse;
    ASSERT_TRUE(ShowActive(browse));
    QTest::keyClick(Child<QTableView>(browse, "grdCompany"), Qt::Key_Return);
    auto* contacts = Child<QTableWidget>(browse, "grdContact");
    contacts->setFocus();
    contacts->setCurrentCell(0, 0);
    QTest::keyClick(contacts, Qt::Key_Return);
    // Return in the company grid opens the company change form; Return in the contact grid opens
    // the contact change form.
    EXPECT_EQ(opened, QStringList({"Changing Company Data", "Changing Contact Data"}));
    EXPECT_EQ(SqlQuery("SELECT name FROM contact WHERE record = 2").scalar().toString(), "Abby");
    // After the save the grid reloads and finds the same contact by record, so the row shows the
    // new name.
    EXPECT_EQ(browse.currentContact(), 2);
    EXPECT_EQ(contacts->item(contacts->currentRow(), 0)->text(), "Abby");
}

TEST_F(Conbrow, ChangeOfCompanyNeedsYes)
{
    // The dialog moves contact 1 (Ann of Acme) and opens with the new company blank, which is
    // flagged at once.
    TfrmChgco dlg(1);
    ASSERT_TRUE(ShowActive(dlg));
    auto* change = Child<QPushButton>(dlg, "cmdChange");
    auto* company = Child<LookupCombo>(dlg, "cboNewCompany");
    auto* confirm = Child<QLineEdit>(dlg, "edtConfirm");
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtContact")->text(), "Ann");
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtExisting")->text(), "Acme");
    EXPECT_TRUE(company->hasFocus());
    EXPECT_EQ(company->toolTip(), "New company name cannot be blank");
    company->setEditText("Beta");
    Leave(company);
    EXPECT_FALSE(change->isEnabled());
    struct Case {
        const char* typed;
        bool enabled;
    };
    // Only the exact word YES, in any case, enables Change; a shorter or longer entry does not.
    for (const Case& c : {Case{"YE", false}, Case{"YESS", false}, Case{"yes", true}, Case{"YES", true}}) {
        confirm->clear();
        TypeInto(confirm, c.typed);
        EXPECT_EQ(change->isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_EQ(confirm->text(), "YES");
    change->click();
    EXPECT_FALSE(dlg.isVisible());
    // The contact now belongs to Beta, record 2.
    EXPECT_EQ(conbrowCount("SELECT corecno FROM contact WHERE record = 1"), 2);

    // A name that cannot be located keeps the contact where it is.
    TfrmChgco again(1);
    ASSERT_TRUE(ShowActive(again));
    again.grab().save(ShotDir() + "/change-company.png");
    Child<LookupCombo>(again, "cboNewCompany")->setEditText("Nobody");
    Child<LookupCombo>(again, "cboNewCompany")->setFocus();
    // The name cannot be located, so change() is called directly; the Change button would stay
    // disabled without YES.
    again.change();
    EXPECT_EQ(boxes.last(), "warning: Unable to locate record for company name chosen");
    // The failed change clears the confirmation, so YES must be typed again.
    EXPECT_TRUE(Child<QLineEdit>(again, "edtConfirm")->text().isEmpty());
    EXPECT_EQ(conbrowCount("SELECT corecno FROM contact WHERE record = 1"), 2);
}

TEST_F(Conbrow, ContactLookupReturnsNameAndRecord)
{
    // The lookup opens on the preset name: all four contacts are listed in name order with the
    // current row on Bob, whose company column shows Beta.
    AppState::instance().lookupText = "Bob";
    TfrmHelpform help;
    ASSERT_TRUE(ShowActive(help));
    auto* grid = Child<QTableView>(help, "grdHelp");
    const QAbstractItemModel* rows = grid->model();
    EXPECT_EQ(rows->rowCount(), 4);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "Abe");
    EXPECT_EQ(rows->index(grid->currentIndex().row(), 1).data().toString(), "Beta");
    help.grab().save(ShotDir() + "/contact-lookup.png");
    QTest::keyClick(grid, Qt::Key_Return);
    // Return writes the chosen name, a '[' and the contact's record back into lookupText, then
    // closes the lookup.
    EXPECT_EQ(AppState::instance().lookupText, "Bob[3");
    EXPECT_FALSE(help.isVisible());
}

TEST_F(Conbrow, MainWindowCommandsLeaveTheFlagsToReloadBy)
{
    // The handler checks that the full contact form runs with singleRecord set and quick entry
    // without it. It saves a name, and for quick entry also a company, checks listName during the
    // dialog, then closes it.
    SetModalHandler([](QDialog& dlg) {
        dlg.show();
        if (auto* condet = qobject_cast<TfrmCondet*>(&dlg)) {
            EXPECT_EQ(AppState::instance().singleRecord, !condet->isQuickEntry());
            Child<QLineEdit>(dlg, "edtName")->setText(condet->isQuickEntry() ? "Fay" : "Eve");
            if (condet->isQuickEntry())
                Child<LookupCombo>(dlg, "cboCompany")->setEditText("Cobalt");
            Child<QPushButton>(dlg, "cmdSave")->click();
            EXPECT_EQ(AppState::instance().listName, condet->isQuickEntry() ? "quickcontact" : "");
            dlg.reject();
        }
        return dlg.result();
    });
    // Changing contact 4 (Cid of Cobalt) to "Eve" keeps its company, so both it and the
    // quick-entry "Fay" end up under Cobalt.
    EXPECT_TRUE(OpenContactChange(nullptr, 4));
    EXPECT_EQ(AppState::instance().lastContact, 4);
    // The commands put singleRecord and listName back once the dialogs close.
    EXPECT_FALSE(AppState::instance().singleRecord);
    EXPECT_TRUE(OpenQuickEntry(nullptr));
    EXPECT_EQ(AppState::instance().listName, "N/A");
    EXPECT_EQ(conbrowCount("SELECT count(*) FROM contact WHERE corecno = 3 AND name IN ('Eve', 'Fay')"), 2);
    // Record 0 stands for no contact, so display and delete refuse with a box and return false.
    EXPECT_FALSE(OpenContactDisplay(nullptr, 0));
    EXPECT_EQ(boxes.last(), "info: No contact associated with company. Please add from \"Maintain Contact Data By "
                            "Company\" module.");
    EXPECT_FALSE(DeleteContactRow(nullptr, 0));
    EXPECT_EQ(boxes.last(), "warning: No contact data to delete");
}
