/*
 * Checks the main window's exit confirmation, the close after a refused login, and the splash
 * window's status, gauge and Escape key. Each test builds its own TestDataDir; MessageRecorder
 * records each message box and answers it from queued replies, so close() can be tested both ways.
 */
#include "core/startup/AppState.h"
#include "core/startup/BuildStamp.h"
#include "core/startup/StartupSequence.h"
#include "gui/shell/FrmAbout.h"
#include "gui/shell/FrmMain.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::gui;
using zephra::test::MessageRecorder;
using zephra::test::TestDataDir;
using zephra::test::SaveShot;

TEST(MainWindowShell, ExitAsksAndNoKeepsTheWindow)
{
    TestDataDir dir;
    dir.initialise();
    MessageRecorder boxes;
    FrmMain w;
    w.show();
    // firstActivation must succeed before the title and status line are filled in.
    ASSERT_TRUE(w.firstActivation());
    EXPECT_EQ(w.windowTitle(), "ZEPHRA Contacts " + BuildStamp::version() + " - Your Company Sdn Bhd");
    // The directory is shown with native separators and in upper case.
    EXPECT_EQ(w.statusMessage(), "Ready - Directory: " + QDir::toNativeSeparators(dir.path()).toUpper() + ", User: " +
                                     AppState::instance().userName);
    // The queued No answers the exit question, so the window stays up and its tables stay open.
    boxes.queueAnswer(QMessageBox::No);
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to exit?");
    EXPECT_TRUE(dir.store().isTableOpen("company"));
    boxes.queueAnswer(QMessageBox::Yes);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(dir.store().isTableOpen("company"));
}

TEST(MainWindowShell, RefusedLoginClosesWithoutAsking)
{
    TestDataDir dir;
    dir.initialise();
    MessageRecorder boxes;
    FrmMain w;
    // With the login refused, firstActivation returns false and the window closes without any
    // question.
    w.setLoginHandler([] { return false; });
    w.show();
    EXPECT_FALSE(w.firstActivation());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(boxes.messages().isEmpty());
}

TEST(Splash, ShowsStatusAndGaugeAndClosesOnEscape)
{
    TestDataDir dir;
    FrmAbout splash;
    splash.show();
    EXPECT_EQ(splash.statusText(), "Loading Files...");
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), "Version 2026.12.15");
    StartupSequence s(dir.store(), &splash);
    // The run drives the splash through start-up to its last status and a full gauge of 100.
    ASSERT_EQ(s.run({"zephra", "/fr"}), StartupSequence::Outcome::Ready);
    EXPECT_EQ(splash.statusText(), "Opening Report Files ...");
    EXPECT_EQ(splash.gaugeValue(), 100);
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_FALSE(splash.isVisible());
    // Shown again after Escape so its picture can be taken.
    splash.show();
    EXPECT_TRUE(SaveShot(splash, "splash"));
}
