// The window on a register whose database server restarts or goes away while it is open.
#include "core/datastore/BusyWait.h"
#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/SqlQuery.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/shell/BusyWaitDialog.h"
#include "gui/shell/FrmMain.h"
#include "core/grid/MainGridModel.h"
#include "support/MessageRecorder.h"
#include "support/PrivateCluster.h"
#include "support/StderrCapture.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include "support/WindowShots.h"
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Runs sql as one query and reads its scalar result as an int, so callers pass a query that yields
// a single value, such as a count(*) or one row's corecno.
int restartCount(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

// The "Please Wait" box once it is up; null while it is not.
QProgressDialog* shownWaitBox()
{
    // Searches all top-level widgets by object name because the box is created by the busy-wait
    // handler, not by this test; a hidden widget of that name counts as not shown.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("dlgBusyWait") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    }
    return nullptr;
}

} // namespace

TEST(ServerRestartWindow, RefreshAfterARestartAndAQuickEntrySaveCutOffKeepTheWindowWorking)
{
    ZEPHRA_REQUIRE_TEST_SERVER();
    // One register and one window serve every step below, so the steps depend on their order:
    // restart, a one-time cut during a write, the server gone, then back again.
    ServerRegister reg;
    ASSERT_TRUE(reg.ok()) << reg.cluster.error().toStdString();
    PrivateCluster& cluster = reg.cluster;
    // Two companies and two contacts, so the grid starts at 2 rows and 'Acme' resolves to company
    // record 1.
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'Ann'), (2, 2, 'Bob')").exec();
    MessageRecorder boxes;
    BusyWaitDialog busy;
    // With this handler installed, a write that has to wait shows the "Please Wait" box; it is
    // removed again before the window closes.
    BusyWait::setHandler(&busy);
    // Capturing starts here so the final check sees everything written to stderr during the whole
    // run.
    StderrCapture stderrText;

    // "Refresh Data" after a restart: the register is shown again, no error box.
    auto main = std::make_unique<FrmMain>();
    main->show();
    // The window must be open on the register before the restart, so that the restart breaks
    // connections it already holds.
    ASSERT_TRUE(main->firstActivation());
    // The && means start is not tried if the immediate stop fails.
    ASSERT_TRUE(cluster.stopImmediately() && cluster.start());
    main->action("mnuRefresh")->trigger();
    EXPECT_EQ(boxes.messages(), QStringList{"info: Data refreshed successfully"});
    // The count arrives after the refresh returns, so it is polled for up to 20000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&main] { return main->gridModel()->countKnown(); }, 20000));
    EXPECT_EQ(main->gridModel()->dataRowCount(), 2);
    EXPECT_EQ(main->countText(), "Count: 2");
    SaveShot(*main, "server-restart-refreshed");
    boxes.clear();

    // Quick Entry: the server ends the connection while the contact is being written.
    for (const QString& sql : TestServer::endSessionOnceSql(QStringLiteral("contact")))
        SqlQuery(sql).exec();
    TfrmCondet form(DetailForm::Adding, true, main.get());
    ASSERT_TRUE(ShowActive(form));
    auto* company = Child<LookupCombo>(form, "cboCompany");
    TypeText(company, "Acme");
    // Leaving the combo lets it settle on the typed company before Save reads it.
    Leave(company);
    auto* name = Child<QLineEdit>(form, "edtName");
    TypeInto(name, "Cara Lim");
    auto* save = Child<QPushButton>(form, "cmdSave");
    save->click();
    EXPECT_EQ(boxes.messages(),
              QStringList{"warning: Unable to save data - The connection to the database server was lost; nothing was saved."});
    EXPECT_EQ(name->text(), "Cara Lim") << "what was typed stays for Save to be pressed again";
    EXPECT_EQ(company->currentText(), "Acme");
    // Still 2 rows: the cut-off save left nothing half-written.
    EXPECT_EQ(restartCount("SELECT count(*) FROM contact"), 2);
    SaveShot(form, "server-cut-quick-entry");
    boxes.clear();
    // Same form, same text: the cut happened once, so this second Save is expected to succeed with
    // no box.
    save->click();
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join("\n").toStdString();
    // corecno = 1 checks that the company chosen as 'Acme' was saved with the contact.
    EXPECT_EQ(restartCount("SELECT count(*) FROM contact WHERE name = 'Cara Lim' AND corecno = 1"), 1);
    EXPECT_EQ(form.windowTitle(), "Quick Entry Of Contact Data (Count : 2)");

    // The server goes away: Save waits in the "Please Wait" box; Cancel gives up with the
    // reason, and the form keeps what was typed.
    TypeInto(Child<QLineEdit>(form, "edtName"), "Dan Ong");
    // The server is stopped and not restarted, so the next Save enters the busy wait.
    ASSERT_TRUE(cluster.stopImmediately());
    QString boxText;
    // Held in a std::function so the lambda can reschedule itself through the reference every 50
    // ms until the box is visible, then records it and clicks its button.
    std::function<void()> cancelWhenShown = [&] {
        QProgressDialog* box = shownWaitBox();
        if (!box) {
            QTimer::singleShot(50, cancelWhenShown);
            return;
        }
        boxText = box->labelText();
        EXPECT_EQ(box->windowTitle(), "Please Wait");
        SaveShot(*box, "server-away-wait");
        QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    };
    // Armed before the click because save->click() does not return until the wait ends; the timer
    // fires from the events processed during that wait.
    QTimer::singleShot(50, cancelWhenShown);
    save->click();
    // boxText is only set inside the callback, so an empty string here means the box never
    // appeared.
    EXPECT_EQ(boxText, "The connection to the database server was lost.\nWaiting for the server to answer again ...");
    ASSERT_EQ(boxes.messages().size(), 1);
    // startsWith, because the message may go on after the cancelled-wait sentence; the port is
    // filled in from the running cluster.
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("warning: Unable to save data - The connection to the database "
                                                       "server was lost (the database \"office\" on the PostgreSQL "
                                                       "server 127.0.0.1:%1) and waiting for it to answer again was "
                                                       "cancelled.")
                                            .arg(cluster.port())))
        << boxes.last().toStdString();
    EXPECT_EQ(Child<QLineEdit>(form, "edtName")->text(), "Dan Ong");
    EXPECT_EQ(shownWaitBox(), nullptr) << "the box is gone after the wait";
    boxes.clear();

    // Back again: the same Save goes through.
    ASSERT_TRUE(cluster.start());
    // Nothing is retyped: the name kept from the cancelled save is written now.
    save->click();
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join("\n").toStdString();
    EXPECT_EQ(restartCount("SELECT corecno FROM contact WHERE name = 'Dan Ong'"), 1);
    // 4 rows: the 2 seeded plus Cara Lim and Dan Ong.
    EXPECT_EQ(restartCount("SELECT count(*) FROM contact"), 4);
    form.close();
    main->action("mnuRefresh")->trigger();
    MainGridModel* grid = main->gridModel();
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->countKnown(); }, 20000));
    EXPECT_EQ(grid->dataRowCount(), 4);
    EXPECT_EQ(main->countText(), "Count: 4");

    // The handler is cleared before closing so nothing at exit can open the wait box; the queued
    // Yes answers the exit question.
    BusyWait::setHandler(nullptr);
    boxes.queueAnswer(QMessageBox::Yes);
    main->close();
    // Qt's offscreen platform has its own notices; none of the server's, the driver's or Qt's SQL ones.
    const QString written = stderrText.text();
    // Any of these texts in stderr fails the test, whichever step wrote it.
    for (const char* chatter : {"database not open", "Unable to free statement", "WARNING:", "FATAL:", "QSqlQuery"})
        EXPECT_FALSE(written.contains(QLatin1String(chatter))) << written.toStdString();
}
