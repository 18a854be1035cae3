// The program against a busy register and at the end of a session (SIGTERM, SIGHUP).
#include "core/datastore/BusyWait.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/BuildStamp.h"
#include "core/startup/StartupSequence.h"
#include "gui/shell/ApplicationRunner.h"
#include "gui/shell/BusyWaitDialog.h"
#include "gui/shell/MessageBox.h"
#include "support/TestDataDir.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

using namespace zephra;
using namespace zephra::gui;
using zephra::test::TestDataDir;

namespace {

// Another workstation writing: its own connection holds the write lock.
struct WriteLockHolder {
    // A separate QSQLITE connection named "lock-holder" runs BEGIN IMMEDIATE, which takes SQLite's
    // write lock and keeps it until COMMIT, so the program's own writes to the same file have to
    // wait.
    explicit WriteLockHolder(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lock-holder");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
    }
    // Commits first, then closes and removes the named connection so the name can be added again
    // by the next test.
    ~WriteLockHolder()
    {
        release();
        QSqlDatabase::database("lock-holder", false).close();
        QSqlDatabase::removeDatabase("lock-holder");
    }
    // The held flag makes a second call a no-op, so an early release and the destructor do not
    // both commit.
    void release()
    {
        if (held)
            QSqlQuery(QSqlDatabase::database("lock-holder", false)).exec("COMMIT");
        held = false;
    }
    bool held = true;
};

// Returns only the permission bits (st_mode & 0777), for example 0660 for read and write by owner
// and group, or -1 if stat fails.
int modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

} // namespace

TEST(BusyRegisterWindow, AWaitShowsABoxWhoseCancelGivesUpWithAPlainMessage)
{
    TestDataDir dir;
    dir.initialise();
    // The lock is taken before any write, so the UPDATE below meets a locked file.
    WriteLockHolder other(dir.store().databasePath());
    BusyWaitDialog dialog;
    BusyWait::setHandler(&dialog);
    QString shownText;
    bool shown = false;
    // Once the box is up, look at it, keep a picture of it and press its Cancel button.
    std::function<void()> pressCancel = [&] {
        // Looks first among qApp's children, then among top-level windows; until the box is found
        // and visible it reschedules itself every 50 ms.
        auto* box = qApp->findChild<QProgressDialog*>("dlgBusyWait");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!box && w->objectName() == "dlgBusyWait")
                box = qobject_cast<QProgressDialog*>(w);
        }
        if (!box || !box->isVisible()) {
            QTimer::singleShot(50, pressCancel);
            return;
        }
        shown = true;
        shownText = box->labelText();
        // The picture goes beside the test program, in the build directory.
        const QString shots = QCoreApplication::applicationDirPath() + "/shots";
        QDir().mkpath(shots);
        box->grab().save(shots + "/busy-wait.png");
        // The assertion only ends this lambda early; the test body goes on.
        auto* cancel = box->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        // The ampersand marks the button's keyboard mnemonic.
        EXPECT_EQ(cancel->text(), "&Cancel");
        QTest::mouseClick(cancel, Qt::LeftButton);
    };
    QTimer::singleShot(50, pressCancel);
    QElapsedTimer timer;
    timer.start();
    try {
        // The UPDATE blocks inside the busy wait; Cancel makes it throw DbError, so reaching the
        // next line means the write got past the lock.
        SqlQuery("UPDATE prefer SET coname = 'Waiting'").exec();
        ADD_FAILURE() << "the write went through another workstation's lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.userText(), "The data files are in use by another workstation");
    }
    BusyWait::setHandler(nullptr);
    // shown stays false if the box never appeared before the wait ended.
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownText, "The data files are in use by another workstation.\nWaiting for it to finish ...");
    // Well under the normal 30000 ms wait limit, so the wait ended by Cancel rather than by
    // running out.
    EXPECT_LT(timer.elapsed(), 10000) << "Cancel ends the wait at once";
    // Lets the closing of the box be processed before its visibility is checked.
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "dlgBusyWait" && w->isVisible()) << "the box is gone after the wait";
}

TEST(BusyRegisterWindow, StartUpOffersRetryWhileAnotherWorkstationWrites)
{
    TestDataDir dir;
    dir.initialise();
    // Without version.chk the start-up check must write it, which needs the lock held by another
    // connection.
    QFile::remove(dir.file("version.chk")); // a check must write
    auto other = std::make_unique<WriteLockHolder>(dir.store().databasePath());
    // A 400 ms limit makes the wait give up quickly and raise the retry box; the limit is put back
    // to 30000 afterwards.
    BusyWait::setLimitMs(400);
    QStringList boxes;
    // boxes already holds the current message when size() is tested: the first retry is answered
    // with the lock still held, so it is asked again; on the second the lock is released before
    // answering Retry.
    SetMessageHandler([&](const QString& kind, const QString& text) {
        boxes << kind + ": " + text;
        if (kind != "retry")
            return QMessageBox::Ok;
        if (boxes.size() == 1)
            return QMessageBox::Retry; // still busy: asked again
        other.reset();                 // the other workstation is done now
        return QMessageBox::Retry;
    });
    std::unique_ptr<StartupSequence> startup;
    const auto outcome = ApplicationRunner::runStartup(dir.store(), startup);
    SetMessageHandler({});
    BusyWait::setLimitMs(30000);
    EXPECT_EQ(outcome, StartupSequence::Outcome::Ready);
    // Exactly two boxes: one retry while busy and one after which start-up went on.
    ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
    EXPECT_EQ(boxes.at(0), "retry: The data files are in use by another workstation");
    QFile stamp(dir.file("version.chk"));
    ASSERT_TRUE(stamp.open(QIODevice::ReadOnly));
    // The stamp holds BuildStamp::current(), showing the check wrote it once the lock was free.
    EXPECT_EQ(stamp.readAll(), BuildStamp::current());
}

TEST(SessionEnd, TermAndHangUpEndLikeExitSavingTheLayoutAndRemovingScratchFiles)
{
    // Each signal gets a fresh data directory and a fresh process.
    for (const int sig : {SIGTERM, SIGHUP}) {
        TestDataDir dir;
        dir.initialise();
        // The test's own store is closed so only the started program holds the files.
        dir.store().close();
        QFile marker(dir.file("sch.")); // no login at start-up
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        QProcess app;
        app.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window open with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(ZEPHRA_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // The window is up once its first activation has given the user the default columns.
        int columns = 0;
        {
            // A separate connection polls usercol every 100 ms, up to 600 times (about 60 s); the
            // block closes it before the signal is sent.
            DataStore probe(dir.path(), QStringLiteral("session-probe"));
            probe.open();
            for (int i = 0; i < 600 && columns == 0; ++i) {
                QTest::qWait(100);
                columns = SqlQuery(probe.db(), QStringLiteral("SELECT count(*) FROM usercol")).scalar().toInt();
            }
        }
        ASSERT_GT(columns, 0) << app.readAllStandardError().toStdString();
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(app.processId()), sig);
        ASSERT_TRUE(app.waitForFinished(30000));
        // A normal exit with code 0 shows the signal was handled as an exit, not left to kill the
        // process.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(app.exitCode(), 0);
        // Scratch files matching nc*.tmp are gone, exactly one saved cfgcol*.ini layout exists,
        // and it and qbtolvan.ini have mode 0660.
        EXPECT_TRUE(QDir(dir.path()).entryList({"nc*.tmp"}).isEmpty()) << "signal " << sig;
        const QStringList layouts = QDir(dir.path()).entryList({"cfgcol*.ini"});
        ASSERT_EQ(layouts.size(), 1) << "signal " << sig;
        EXPECT_EQ(modeOf(dir.file(layouts.first())), 0660);
        EXPECT_EQ(modeOf(dir.file("qbtolvan.ini")), 0660);
    }
}
