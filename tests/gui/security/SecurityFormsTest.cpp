/*
 * Drives the security dialogs (supervisor change, user list, module access levels, designer
 * password and access login) through the focused control with the SecurityGuiSupport helpers. It
 * checks both the widgets and the stored user and mnmodcod data. FormsFixture gives every test a
 * fresh data directory, and its destructor clears the security dialog runner so no runner outlives
 * its test. Because typeIn asserts which field has focus, the order of the typeIn calls follows
 * the focus order the forms keep, including where focus stays after a refused value. messages
 * records the boxes the forms show, and queued answers reply to confirm boxes.
 */
#include "SecurityGuiSupport.h"
#include "core/datastore/SqlQuery.h"
#include "core/security/DesignerLock.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/security/DesignerPassword.h"
#include "gui/security/SecurityCommands.h"
#include "gui/security/SecurityDialog.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmAccess.h"
#include "gui/security/TfrmFormat.h"
#include "gui/security/TfrmModule.h"
#include "gui/security/TfrmSuper.h"
#include "gui/security/TfrmUsers.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include <QCheckBox>
#include <QDir>
#include <QSettings>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

struct FormsFixture : ::testing::Test {
    FormsFixture() { dir.initialise(); }
    ~FormsFixture() override { SetSecurityDialogRunner({}); }
    TestDataDir dir;
    MessageRecorder messages;
};

namespace {

UserAccount user(const QString& name)
{
    // A missing user is recorded as a failure, and the test goes on with an empty account.
    const auto u = UserAccounts::findByName(name);
    EXPECT_TRUE(u.has_value()) << name.toStdString();
    return u.value_or(UserAccount());
}

// Reads column 0 of every row and expects each row to have an item there.
QStringList gridNames(QTableWidget* grid)
{
    QStringList names;
    for (int r = 0; r < grid->rowCount(); ++r)
        names << grid->item(r, 0)->text();
    return names;
}

void selectUser(QTableWidget* grid, const QString& name)
{
    // indexOf gives -1 for a name not listed, which the assert below turns into a failure. Because
    // this is a void helper, the assert returns from the helper, not from the test.
    const int row = static_cast<int>(gridNames(grid).indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    grid->setCurrentCell(row, 0);
}

} // namespace

TEST_F(FormsFixture, SupervisorSaveNeedsBothExistingValuesMatched)
{
    const QString superName = AppSettings::supervisorName();
    const QString superPass = AppSettings::supervisorPassword();
    TfrmSuper form;
    showActive(form);
    auto* save = child<QPushButton>(form, "cmdSave");
    // Save stays disabled until all five fields hold valid entries.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(focusName().toStdString(), "edtOldName");
    // Nothing is yellow before the user has typed or left a field.
    for (const char* field : {"edtOldName", "edtNewName", "edtOldPass", "edtNewPass", "edtVerify"})
        EXPECT_NE(child(form, field)->palette().color(QPalette::Base), SecurityDialog::markColour()) << field;
    EXPECT_EQ(form.errorCount(), 0);
    // Each typeIn leaves with Tab, so these calls follow the form's focus order from edtOldName to
    // edtVerify.
    typeIn("edtOldName", superName);
    typeIn("edtNewName", "boss");
    typeIn("edtOldPass", superPass);
    typeIn("edtNewPass", "pw1");
    typeIn("edtVerify", "pw1");
    EXPECT_TRUE(save->isEnabled());

    // The existing name changed to a wrong one: a click on Save must not store anything.
    child(form, "edtOldName")->setFocus();
    typeIn("edtOldName", "nobody");
    // The first wrong name spends one of three tries.
    EXPECT_EQ(messages.last().toStdString(), "error: Name is not correct. You have 2 tries left.");
    EXPECT_FALSE(save->isEnabled());
    // With Save disabled the click must change nothing: the supervisor keeps its name and no
    // "boss" account appears.
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(UserAccounts::findByName(superName).has_value());
    EXPECT_FALSE(UserAccounts::findByName("boss").has_value());

    // Matched again: Save stores the new name and the hashed Verify text; the form stays.
    typeIn("edtOldName", superName);
    // A matched name moves focus on; it does not stay to be retyped.
    EXPECT_EQ(focusName().toStdString(), "edtNewName");
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    const UserAccount boss = user("boss");
    EXPECT_EQ(boss.record, 1);
    EXPECT_TRUE(UserAccounts::verifyPassword(boss, " pw1"));
    EXPECT_FALSE(UserAccounts::verifyPassword(boss, superPass));
}

TEST_F(FormsFixture, InsertKeyIsOneStateWithTheOtherForms)
{
    TfrmSuper form;
    showActive(form);
    QLineEdit* name = child(form, "edtOldName");
    // Overtype is the starting state, so B replaces the c after the cursor: "ac" becomes "ab".
    ASSERT_FALSE(OvertypeFilter::insertOn());
    name->setText("ac");
    name->setCursorPosition(1);
    QTest::keyClick(name, Qt::Key_B);
    EXPECT_EQ(name->text(), "ab") << "overtype";
    // Insert here is the Insert of every form (and of the main window's OVR light).
    QTest::keyClick(name, Qt::Key_Insert);
    EXPECT_TRUE(OvertypeFilter::insertOn());
    name->setText("ac");
    name->setCursorPosition(1);
    QTest::keyClick(name, Qt::Key_B);
    EXPECT_EQ(name->text(), "abc");
    // Switching the mode through OvertypeFilter, and not by a key in this field, also reaches this
    // field: X replaces b, giving "axc".
    OvertypeFilter::setInsertOn(false); // as another form would switch it back
    name->setCursorPosition(1);
    QTest::keyClick(name, Qt::Key_X);
    EXPECT_EQ(name->text(), "axc");
}

TEST_F(FormsFixture, SupervisorFormClosesAfterThreeWrongPasswords)
{
    TfrmSuper form;
    showActive(form);
    typeIn("edtOldName", AppSettings::supervisorName());
    typeIn("edtNewName", "boss");
    // typeIn requires focus on edtOldPass each time, so a wrong password keeps focus in that
    // field. The third one closes the form.
    for (const char* wrong : {"x", "y", "S"})
        typeIn("edtOldPass", wrong);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(messages.last().toStdString(), "error: Password is not correct. You have 0 tries left.");
}

TEST_F(FormsFixture, UsersFormAddsChangesAndDeletesUsers)
{
    const QString superName = AppSettings::supervisorName();
    TfrmUsers form;
    showActive(form);
    auto* grid = child<QTableWidget>(form, "grdUsers");
    auto* status = child<QLabel>(form, "lblStatus");
    // The list shows users other than the supervisor; here that is only the maintenance account.
    EXPECT_EQ(gridNames(grid), QStringList{AppSettings::maintenanceName()}) << "never the supervisor";
    EXPECT_EQ(status->text(), "Press Ins to add, Enter/DblClick to change or Del to delete");
    EXPECT_EQ(child(form, "edtExisting")->text(), AppSettings::maintenanceName());
    // The edit fields are disabled while browsing.
    for (const char* name : {"edtNewName", "edtOldPass", "edtNewPass", "edtVerify"})
        EXPECT_FALSE(child(form, name)->isEnabled()) << name;

    // "&Add" (Alt+A) starts a new user as Ins does, and is out of use while one is edited.
    auto* add = child<QPushButton>(form, "cmdAdd");
    QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([status] { return status->text() == "ESCAPE=Cancel"; }, 1000)); // a shortcut clicks late
    EXPECT_EQ(focusName().toStdString(), "edtNewName");
    EXPECT_FALSE(add->isEnabled());
    // Escape abandons the new user and enables Add again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(add->isEnabled());

    // Insert: the supervisor's name and a name unsafe in a file name are refused.
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(status->text(), "ESCAPE=Cancel");
    EXPECT_EQ(child(form, "edtNewName")->text(), "<New>");
    // Entering the supervisor's name is refused as a duplicate.
    typeIn("edtNewName", superName);
    EXPECT_EQ(messages.last().toStdString(), "error: User name already entered");
    // A refused name keeps focus in the name field and Save disabled. That is why the next typeIn
    // can target edtNewName again.
    typeIn("edtNewName", "../x");
    EXPECT_EQ(focusName().toStdString(), "edtNewName");
    EXPECT_FALSE(child<QPushButton>(form, "cmdSave")->isEnabled());
    typeIn("edtNewName", "ann");
    typeIn("edtNewPass", "Pw");
    typeIn("edtVerify", "Pw");
    child<QSpinBox>(form, "spnAccess")->setValue(4);
    QTest::mouseClick(child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    // The new user is listed ahead of the maintenance account.
    EXPECT_EQ(gridNames(grid), QStringList({"ann", AppSettings::maintenanceName()}));
    UserAccount ann = user("ann");
    EXPECT_EQ(ann.access, 4);
    EXPECT_TRUE(UserAccounts::verifyPassword(ann, "Pw"));
    EXPECT_EQ(status->text(), TfrmUsers::browseStatus());

    // Enter changes: the level needs the existing password; a blank Verify keeps the password.
    selectUser(grid, "ann");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(form.mode(), TfrmUsers::Mode::Changing);
    // While changing, the level cannot be edited until the existing password has been given.
    EXPECT_FALSE(child<QSpinBox>(form, "spnAccess")->isEnabled());
    typeIn("edtNewName", "anna");
    typeIn("edtOldPass", "Pw ");
    ASSERT_TRUE(child<QSpinBox>(form, "spnAccess")->isEnabled());
    child<QSpinBox>(form, "spnAccess")->setValue(3);
    QTest::mouseClick(child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    ann = user("anna");
    EXPECT_EQ(ann.access, 3);
    // edtVerify was never typed into, so the password stays "Pw".
    EXPECT_TRUE(UserAccounts::verifyPassword(ann, "Pw"));

    // Three wrong existing passwords abandon the edit; Escape abandons, then closes.
    selectUser(grid, "anna");
    QTest::keyClick(grid, Qt::Key_Return);
    typeIn("edtNewName", "anna");
    for (const char* wrong : {"pw", "PW", "x"})
        typeIn("edtOldPass", wrong);
    EXPECT_EQ(messages.last().toStdString(), "error: Password is not correct. You have 0 tries left.");
    // Three wrong existing passwords return the form to Browse, with the grid usable again.
    EXPECT_EQ(form.mode(), TfrmUsers::Mode::Browse);
    EXPECT_TRUE(grid->isEnabled());
    QTest::keyClick(grid, Qt::Key_Return);
    // In Changing mode Escape only abandons the edit; the form stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form.mode(), TfrmUsers::Mode::Browse);
    EXPECT_TRUE(form.isVisible());

    // Delete asks first.
    selectUser(grid, "anna");
    // The queued No answers the first confirm. With no answer queued, the second Delete goes
    // through, as the assertions after it show.
    messages.queueAnswer(QMessageBox::No);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(messages.last().toStdString(), "confirm: Are you sure you want to delete this user?");
    EXPECT_TRUE(UserAccounts::findByName("anna"));
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_FALSE(UserAccounts::findByName("anna"));
    EXPECT_EQ(gridNames(grid), QStringList{AppSettings::maintenanceName()});

    // In Browse mode Escape closes the form.
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormsFixture, ModuleLevelsAreStoredOnLeavingTheRowAndSurviveRefresh)
{
    TfrmModule form;
    showActive(form);
    auto* grid = child<QTableWidget>(form, "grdModule");
    const int listed = grid->rowCount();
    EXPECT_EQ(grid->item(1, 0)->text(), "   Add company data");
    // The level is set in the model, and moving to another row stores it.
    grid->item(1, 1)->setData(Qt::EditRole, 4);
    grid->setCurrentCell(2, 1); // leaving the row stores the level
    // Row 2 is changed but not left, so its level is still pending when Refresh is clicked.
    grid->item(2, 1)->setData(Qt::EditRole, 2);
    QTest::mouseClick(child<QPushButton>(form, "cmdRefresh"), Qt::LeftButton);
    EXPECT_FALSE(child<QLabel>(form, "lblWait")->isVisible());
    // Refresh lists every module, 86 rows in all, which is more than the form first showed.
    EXPECT_EQ(grid->rowCount(), 86) << "every module of the master list is listed";
    EXPECT_GT(grid->rowCount(), listed);
    // Rows 1 to 3 of the grid belong to module 10010, subs 1 to 3.
    auto level = [](const char* sub) {
        return SqlQuery(QStringLiteral("SELECT modaccess FROM mnmodcod WHERE modcode = '10010' AND modcodesub = '%1'")
                            .arg(QLatin1String(sub)))
            .scalar()
            .toInt();
    };
    EXPECT_EQ(level("1"), 4);
    EXPECT_EQ(level("2"), 2) << "refresh stores the pending level first";

    grid->setCurrentCell(3, 1);
    // Row 3 is changed and never left, so its new level is still pending when Close is clicked.
    grid->item(3, 1)->setData(Qt::EditRole, 0);
    QTest::mouseClick(child<QPushButton>(form, "cmdClose"), Qt::LeftButton);
    EXPECT_EQ(level("3"), 9) << "Close abandons a level not stored";
}

TEST_F(FormsFixture, DesignerPasswordUnlocksOnlyWithTheExactWord)
{
    // Removes any designer password left in the settings, so the word is read from what
    // AppSettings gives with nothing stored.
    QSettings("ZEPHRA", "Contacts").remove("Security/DesignerPassword");
    const QString word = AppSettings::designerPassword();
    QString typed;
    // Stands in for the modal run: it checks for a masked password field with focus, types
    // `typed`, presses Return and expects the form closed.
    SetSecurityDialogRunner([&typed](QDialog& d) {
        ASSERT_NE(qobject_cast<TfrmFormat*>(&d), nullptr);
        showActive(d);
        EXPECT_EQ(focusName().toStdString(), "edtPassword");
        EXPECT_EQ(child(d, "edtPassword")->echoMode(), QLineEdit::Password);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    // An upper-cased word is refused, so the comparison is exact.
    typed = word.toUpper();
    EXPECT_FALSE(ShowDesignerPassword());
    EXPECT_EQ(messages.last().toStdString(), "error: The password is not correct.");
    typed = word;
    EXPECT_TRUE(ShowDesignerPassword());
    EXPECT_TRUE(AppState::instance().designerUnlocked);
    EXPECT_TRUE(ShowDesignerPassword()) << "stays unlocked without asking again";
}

TEST_F(FormsFixture, SecurityCommandsCheckTheirModuleFirst)
{
    // Sets these modules' levels to 0 before the commands run.
    SqlQuery("UPDATE mnmodcod SET modaccess = 0 WHERE modcode IN ('30030', '30040')").exec();
    QStringList opened;
    // Records each dialog the commands open and, for an access login, the module it names.
    SetSecurityDialogRunner([&opened](QDialog& d) {
        opened << d.objectName();
        if (auto* login = qobject_cast<TfrmAccess*>(&d))
            opened << login->moduleName();
    });
    // The supervisor and users commands each show frmAccess first. The runner leaves it
    // unanswered, so their own forms never open. The module command opens frmModule directly.
    OpenSupervisorForm(nullptr); // the login is not answered: refused
    OpenUsersForm(nullptr);
    OpenModuleForm(nullptr);
    EXPECT_EQ(opened, QStringList({"frmAccess", "Change supervisor's name and password", "frmAccess",
                                   "Manage users' names and passwords", "frmModule"}));
}

TEST_F(FormsFixture, EachDialogLooksFinished)
{
    // Gives one module a level so the module grid has an entry to show.
    SqlQuery("UPDATE mnmodcod SET modaccess = 3 WHERE modcode = '10010' AND modcodesub = '1'").exec();
    addUser("ann", 4, "x");
    TfrmAccess access(100101, false);
    TfrmSuper super;
    TfrmUsers users;
    TfrmModule module;
    TfrmFormat format;
    const std::pair<QWidget*, const char*> dialogs[] = {
        {&access, "access"}, {&super, "super"}, {&users, "users"}, {&module, "module"}, {&format, "format"}};
    // The login is filled so its screenshot shows both fields in use.
    child(access, "edtName")->setText("ann");
    child(access, "edtPassword")->setText("secret"); // shows as "*"
    for (const auto& [w, name] : dialogs) {
        showActive(*w);
        EXPECT_FALSE(w->windowTitle().isEmpty()) << name;
        EXPECT_EQ(LookProblems(*w), QStringList()) << name;
        EXPECT_TRUE(SaveShot(*w, QStringLiteral("security-") + QLatin1String(name))) << name;
        // Hidden before the next dialog, so each screenshot and check sees a single window.
        w->hide();
    }
}
