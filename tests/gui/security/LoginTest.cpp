/*
 * Tests the login check the program runs before opening a module, against a test data directory
 * holding users at levels 5, 6 and 2. setLevel changes a module's required level in the mnmodcod
 * table. LoginScript replaces the modal run of each login dialog, so a test's script types into
 * the dialog and the runs counter records how many dialogs were opened. Each test compares the
 * access result, the exact messages recorded and the AppState user afterwards.
 */
#include "SecurityGuiSupport.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "gui/security/AccessCheck.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmAccess.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QLabel>
#include <QPushButton>
#include <functional>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Runs each login dialog the access check opens through `script`, counting them.
class LoginScript {
public:
    // The runner captures this, so the LoginScript must outlive every CheckModuleAccess call that
    // uses it; the destructor removes the runner. The ASSERT inside the lambda returns only from
    // the lambda.
    explicit LoginScript(std::function<void(TfrmAccess&)> script) : m_script(std::move(script))
    {
        SetSecurityDialogRunner([this](QDialog& d) {
            ++runs;
            auto* login = qobject_cast<TfrmAccess*>(&d);
            ASSERT_NE(login, nullptr);
            showActive(d);
            m_script(*login);
        });
    }
    ~LoginScript() { SetSecurityDialogRunner({}); }
    int runs = 0;

private:
    std::function<void(TfrmAccess&)> m_script;
};

// The tests pair each code and sub with the module number formed by writing them one after the
// other; for example, "10010" and "1" belong to module 100101.
void setLevel(const char* code, const char* sub, int level)
{
    SqlQuery("UPDATE mnmodcod SET modaccess = :a WHERE modcode = :c AND modcodesub = :s")
        .bind(":a", level).bind(":c", QString::fromLatin1(code)).bind(":s", QString::fromLatin1(sub)).exec();
}

} // namespace

struct LoginFixture : ::testing::Test {
    // The record number of lev5 is kept so a test can compare it with AppState's userRecord after
    // a login.
    LoginFixture()
    {
        dir.initialise();
        level5 = addUser("lev5", 5, "five");
        addUser("lev6", 6, "six");
        addUser("lev2", 2, "Two");
    }
    TestDataDir dir;
    MessageRecorder messages;
    int level5 = 0;
};

TEST_F(LoginFixture, AllLevelsNineNeverAskEvenAtStartUp)
{
    LoginScript login([](TfrmAccess&) {});
    // No level is changed here. The true argument marks the start-up check, and even that opens no
    // dialog for the level-9 user.
    EXPECT_TRUE(CheckModuleAccess(999990, true));
    EXPECT_TRUE(CheckModuleAccess(100101));
    EXPECT_EQ(login.runs, 0);
    EXPECT_EQ(AppState::instance().userName, AppSettings::supervisorName());
    EXPECT_EQ(AppState::instance().userLevel, 9);
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST_F(LoginFixture, StartUpLoginRefusesLevelSixAndSwitchesToLevelFive)
{
    // Module 999990 needs level 5: lev6 is refused with an info message, then lev5 passes and
    // becomes the current user.
    setLevel("99999", "0", 5);
    LoginScript login([](TfrmAccess& dlg) {
        EXPECT_EQ(child<QLabel>(dlg, "lblModule")->text(), "Access program");
        EXPECT_FALSE(child<QPushButton>(dlg, "cmdOK")->isEnabled()) << "both fields start marked";
        typeIn("edtName", "lev6");
        EXPECT_EQ(focusName().toStdString(), "edtName") << "a level-6 user stays at the name";
        typeIn("edtName", "lev5", Qt::Key_Return); // Enter moves on like Tab
        typeIn("edtPassword", " five ");          // blanks around the password do not matter
        EXPECT_EQ(focusName().toStdString(), "cmdOK");
        EXPECT_EQ(child(dlg, "edtPassword")->echoMode(), QLineEdit::Password);
        QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    });
    EXPECT_TRUE(CheckModuleAccess(999990, true));
    EXPECT_EQ(messages.messages(), QStringList{"info: Access to this module not allowed"});
    const AppState& s = AppState::instance();
    EXPECT_EQ(s.userName, "lev5");
    EXPECT_EQ(s.userRecord, level5);
    EXPECT_EQ(s.userLevel, 5);
}

TEST_F(LoginFixture, ThirdWrongPasswordEndsTheLoginAndLetterCaseCounts)
{
    setLevel("99999", "0", 5);
    LoginScript login([](TfrmAccess& dlg) {
        typeIn("edtName", "lev5");
        // Letter case matters, so "FIVE" and "Five" are wrong. Each failed attempt counts the
        // remaining tries down from 2 to 0, and the dialog closes after the third.
        for (const char* wrong : {"FIVE", "Five", "fiv"}) {
            ASSERT_TRUE(dlg.isVisible());
            typeIn("edtPassword", wrong);
        }
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_FALSE(CheckModuleAccess(999990, true)) << "the start-up login is refused: the program ends";
    const QString text = "warning: Password is not correct. You have ";
    EXPECT_EQ(messages.messages(), QStringList({text + "2 tries left.", text + "1 try left.", text + "0 tries left."}));
    EXPECT_EQ(AppState::instance().userName, AppSettings::supervisorName()) << "a refused login changes nobody";
    EXPECT_EQ(AppState::instance().userLevel, 9);
}

TEST_F(LoginFixture, UnknownNamesCountDownToo)
{
    // Unknown and wrong-case names use up tries in the same way wrong passwords do.
    setLevel("10010", "1", 3);
    LoginScript login([](TfrmAccess& dlg) {
        typeIn("edtName", "nobody");
        typeIn("edtName", "LEV5"); // names are case-sensitive
        EXPECT_TRUE(dlg.isVisible());
        typeIn("edtName", "ghost");
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_FALSE(CheckModuleAccess(100101));
    ASSERT_EQ(messages.messages().size(), 3);
    EXPECT_EQ(messages.messages().at(0), "warning: Name is not valid. You have 2 tries left.");
    EXPECT_EQ(messages.last().toStdString(), "warning: Name is not valid. You have 0 tries left.");
}

TEST_F(LoginFixture, ModuleLoginGrantsOneActionAndLeavesTheCurrentUser)
{
    // With the user at level 2, the level-2 module opens no dialog, while the level-1 module asks
    // on every call. The maintenance login grants that call only, and the current user is left
    // unchanged.
    AppState::instance().userLevel = 2; // after a start-up login as level 2
    setLevel("10010", "0", 1);
    setLevel("10010", "1", 2);
    LoginScript login([](TfrmAccess& dlg) {
        EXPECT_EQ(child<QLabel>(dlg, "lblModule")->text(), "Manage contact data");
        typeIn("edtName", AppSettings::maintenanceName());
        typeIn("edtPassword", AppSettings::maintenancePassword(), Qt::Key_Return);
        // Return in the password field moves the focus to OK, as the start-up test shows, so Space
        // presses OK.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    EXPECT_TRUE(CheckModuleAccess(100101)) << "level 2 module: no dialog";
    EXPECT_EQ(login.runs, 0);
    EXPECT_TRUE(CheckModuleAccess(100100));
    EXPECT_TRUE(CheckModuleAccess(100100));
    EXPECT_EQ(login.runs, 2) << "a level-1 module asks each time";
    EXPECT_EQ(AppState::instance().userLevel, 2);
    EXPECT_EQ(AppState::instance().userName, AppSettings::supervisorName());
}

TEST_F(LoginFixture, CancelRefusesAndAnUnlistedModuleWarnsAndGoesAhead)
{
    // Esc cancels the dialog and access is refused. Module 777771 has no entry, so access is
    // allowed after a warning.
    setLevel("30030", "0", 0);
    LoginScript login([](TfrmAccess& dlg) {
        typeIn("edtName", "lev2");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_FALSE(CheckModuleAccess(300300));
    EXPECT_TRUE(CheckModuleAccess(777771));
    EXPECT_EQ(messages.last().toStdString(), "warning: Module 777771 not in module access file");
}

TEST_F(LoginFixture, OkClickedBeforeThePasswordCheckStillChecksIt)
{
    setLevel("99999", "0", 5);
    LoginScript login([](TfrmAccess& dlg) {
        typeIn("edtName", "lev5");
        QTest::keyClicks(QApplication::focusWidget(), "wrong");
        auto* ok = child<QPushButton>(dlg, "cmdOK");
        ASSERT_TRUE(ok->isEnabled());
        // The password field never loses focus, so the check runs from OK itself, and the focus
        // returns to the password field after the failure.
        ok->click(); // no focus change: OK itself runs the check
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(focusName().toStdString(), "edtPassword");
    });
    EXPECT_FALSE(CheckModuleAccess(999990, true));
    EXPECT_EQ(messages.messages(), QStringList{"warning: Password is not correct. You have 2 tries left."});
}
