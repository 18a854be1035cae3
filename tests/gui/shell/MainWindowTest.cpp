/*
 * Exercises the main window end to end on a throwaway data directory. Window sets up the
 * directory, fills it through a function (smallRegister by default), then builds, shows and
 * first-activates FrmMain. On destruction it queues Yes for the question the window asks while
 * closing. Tests drive the grid, menus, side buttons and dialogs, and replace the modal,
 * security-dialog and file-chooser runners with lambdas so no dialog blocks. They then check the
 * grid model, status and count texts, the recorded message boxes and the database rows. Background
 * counting, grouping and searching in MainGridModel are waited for with QTest::qWaitFor.
 */
#include "core/datastore/SqlQuery.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "core/grid/MainGridModel.h"
#include "gui/reports/FrmReportLayouts.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMaincols.h"
#include "gui/shell/HelpWindow.h"
#include "gui/shell/HelpKeyFilter.h"
#include <QApplication>
#include <QLineEdit>
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmSendsms.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/security/TfrmAccess.h"
#include <QAbstractButton>
#include <QProgressBar>
#include <QSettings>
#include "support/WindowShots.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#ifdef ZEPHRA_HAVE_GENERATOR
#include "DataGenerator.h"
#endif

using namespace zephra;
using namespace zephra::gui;
using zephra::test::MessageRecorder;
using zephra::test::TestDataDir;

namespace {

// Two companies with contacts, one without.
void smallRegister()
{
    // Lonely Co has no contact, so the grid shows it as a company-only row: three contact rows
    // plus one gives the four rows the first test expects.
    SqlQuery("INSERT INTO company (record, name, tel1) VALUES (1, 'Acme', '03-1'), (2, 'Beta', '03-2'), "
             "(3, 'Lonely Co', '03-3')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name, hphone) VALUES (1, 1, 'Ann', '012-1'), "
             "(2, 1, 'Bob', '012-2'), (3, 2, 'Cat', '012-3')").exec();
}

struct Window {
    TestDataDir dir;
    MessageRecorder boxes;
    std::unique_ptr<FrmMain> w;
    // The order matters: directory first, then data, then the window, so the window's first
    // activation loads the filled register.
    explicit Window(const std::function<void()>& fill = smallRegister)
    {
        dir.initialise();
        fill();
        w = std::make_unique<FrmMain>();
        w->show();
        EXPECT_TRUE(w->firstActivation());
    }
    ~Window()
    {
        // The queued Yes answers the question that closing asks; without it MessageRecorder has no
        // answer to give.
        boxes.queueAnswer(QMessageBox::Yes);
        w->close();
    }
    int rowOf(const QString& contactName)
    {
        MainGridModel* m = w->gridModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            // Returns the first row with that contact name, or -1 when none has it, which tests
            // use to show a contact is gone.
            if (m->field(r, "conname").toString() == contactName)
                return r;
        }
        return -1;
    }
    QStringList visibleTitles()
    {
        QStringList out;
        // Walks the header in visual order, so titles follow any moved columns; logicalIndex maps
        // back to the model column for the hidden check and the title.
        QHeaderView* h = w->grid()->horizontalHeader();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!w->grid()->isColumnHidden(logical))
                out << w->gridModel()->headerData(logical, Qt::Horizontal).toString();
        }
        return out;
    }
};

} // namespace

TEST(MainWindow, ShowsEveryCompanyAndContactWithTheDefaultColumns)
{
    Window t;
    // Four rows: Ann, Bob and Cat plus Lonely Co's company-only row.
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 4);
    EXPECT_EQ(t.w->countText(), "Count: 4");
    EXPECT_EQ(t.visibleTitles(), QStringList({"Company", "Contact", "H/Phone", "Telephone 1", "Telephone 2", "Fax",
                                              "Contact E-Mail Address"}));
    // A new user gets seven usercol rows, matching the seven visible titles above.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM usercol").scalar().toInt(), 7) << "a new user gets the seven defaults";
    const int lonely = t.w->gridModel()->findCompany(3);
    ASSERT_GE(lonely, 0);
    // A contact record of 0 marks Lonely Co's row as having no contact.
    EXPECT_EQ(t.w->gridModel()->contactRecord(lonely), 0);
    EXPECT_EQ(t.w->gridModel()->rowKey(lonely), "a3b0");
    // Hidden commands stay hidden; the rest of the menus are there.
    EXPECT_FALSE(t.w->action("mnuSendSms")->isVisible());
    EXPECT_FALSE(t.w->action("mnuSmsGateway")->isVisible());
    EXPECT_TRUE(t.w->action("mnuSupervisor")->isVisible());
    EXPECT_TRUE(t.w->action("mnuRepLabels")->isVisible());
}

TEST(MainWindow, CompanyRowWithoutContactRefusesContactCommands)
{
    Window t;
    t.w->selectRow(t.w->gridModel()->findCompany(3));
    for (const char* side : {"sideContactChange", "sideContactDisplay", "sideContactDelete"}) {
        // Messages are cleared before each button, so last() is that button's message; each of the
        // three refuses with the same text on a company-only row.
        t.boxes.clear();
        t.w->findChild<QAbstractButton*>(side)->click();
        EXPECT_EQ(t.boxes.last(), "info: No contact associated with company. Please add from \"Maintain Contact Data "
                                  "By Company\" module.")
            << side;
    }
    t.boxes.clear();
    // The Delete key on the same row gives its own warning rather than the side buttons' text.
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.boxes.last(), "warning: No contact data to delete");
}

TEST(MainWindow, DeletingTheLastContactRemovesItsRowUntilReload)
{
    Window t;
    t.w->selectRow(t.rowOf("Cat"));
    // The first Delete is answered No and keeps Cat; the second, answered Yes, deletes her.
    t.boxes.queueAnswer(QMessageBox::No);
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 4) << "No keeps the contact";
    t.boxes.queueAnswer(QMessageBox::Yes);
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.boxes.last(), "confirm: Are you sure you want to delete this contact?");
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 3);
    EXPECT_EQ(t.w->countText(), "Count: 3");
    // Beta's only contact went, so its row is dropped outright; after refreshData(false) Beta
    // returns as a company-only row with contact record 0.
    EXPECT_EQ(t.w->gridModel()->findCompany(2), -1) << "the company's row is gone until the next reload";
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact WHERE record = 3").scalar().toInt(), 0);
    t.w->refreshData(false);
    const int beta = t.w->gridModel()->findCompany(2);
    ASSERT_GE(beta, 0);
    EXPECT_EQ(t.w->gridModel()->contactRecord(beta), 0);
}

TEST(MainWindow, AContactLocatedBeforeTheCountComesInStaysSelectedWhenItsRowMoves)
{
    // More than a page of companies without contacts, so the grid counts in the background.
    Window t([] {
        // 600 companies and 300 contacts on companies 1-300 give 300 contact rows plus 300
        // company-only rows, more than a page, so the count runs in the background.
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 600) "
                 "INSERT INTO company (record, name) SELECT x, 'Company ' || x FROM n").exec();
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                 "INSERT INTO contact (record, corecno, name) SELECT x, x, 'Person ' || (1000 + x) FROM n").exec();
    });
    MainGridModel* m = t.w->gridModel();
    ASSERT_TRUE(QTest::qWaitFor([m] { return m->countKnown(); }, 20000));
    // A company without contacts comes before every contact row: the previous count puts the
    // contact one row too high until the count comes in.
    SqlQuery("INSERT INTO company (record, name) VALUES (700, 'Added Alone')").exec();
    t.w->reloadAndLocateContact(300);
    EXPECT_TRUE(m->countEstimated());
    EXPECT_EQ(m->contactRecord(t.w->currentRow()), 300);
    ASSERT_TRUE(QTest::qWaitFor([m] { return m->countKnown(); }, 20000));
    // Contact 300 ends up as the last of the 601 rows.
    EXPECT_EQ(t.w->currentRow(), m->dataRowCount() - 1);
    EXPECT_EQ(m->contactRecord(t.w->currentRow()), 300);
    EXPECT_EQ(t.w->countText(), "Count: 601");
}

TEST(MainWindow, AGroupedGridFindsTheSavedContactAgainWhenTheGroupsAreCounted)
{
    Window t([] {
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                 "INSERT INTO company (record, name) SELECT x, 'Company ' || (1000 + x) FROM n").exec();
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                 "INSERT INTO contact (record, corecno, name) SELECT x, x, 'Person ' || x FROM n").exec();
    });
    MainGridModel* m = t.w->gridModel();
    // A big register is grouped in the background (here any size); the row stays selected.
    m->setBackgroundGroupingFrom(0);
    t.w->selectRow(t.rowOf("Person 150"));
    auto* groupBy = t.w->findChild<QComboBox*>("cboGroupBy");
    groupBy->setCurrentIndex(groupBy->findData("coname"));
    EXPECT_TRUE(m->groupingPending());
    EXPECT_EQ(t.w->statusMessage(), "Grouping rows ...");
    EXPECT_EQ(m->requestedGroupField(), "coname");
    // Given up for no grouping, then asked for again.
    groupBy->setCurrentIndex(0);
    EXPECT_FALSE(m->groupingPending());
    EXPECT_TRUE(t.w->statusMessage().startsWith("Ready - Directory: "));
    EXPECT_EQ(m->field(t.w->currentRow(), "conname").toString(), "Person 150");
    groupBy->setCurrentIndex(groupBy->findData("coname"));
    ASSERT_TRUE(m->groupingPending());
    ASSERT_TRUE(QTest::qWaitFor([m] { return !m->groupingPending(); }, 20000));
    EXPECT_EQ(m->groupField(), "coname");
    EXPECT_EQ(m->field(t.w->currentRow(), "conname").toString(), "Person 150");
    // Each company has one contact, so the row above Person 150 is the header of that contact's
    // company group.
    EXPECT_TRUE(m->isGroupHeader(t.w->currentRow() - 1));
    EXPECT_TRUE(t.w->statusMessage().startsWith("Ready - Directory: "));
    ASSERT_TRUE(m->countKnown());
    // A company saved before the others in name order: a new group above the contact's,
    // shown once the groups are counted again.
    SqlQuery("INSERT INTO company (record, name) VALUES (700, 'AAA Added')").exec();
    t.w->reloadAndLocateContact(300);
    EXPECT_TRUE(m->countEstimated());
    EXPECT_EQ(m->contactRecord(t.w->currentRow()), 300);
    EXPECT_EQ(t.w->countText(), "Count: ");
    ASSERT_TRUE(QTest::qWaitFor([m] { return m->countKnown(); }, 20000));
    EXPECT_EQ(m->contactRecord(t.w->currentRow()), 300);
    // AAA Added has no contacts, yet its group shows (1): the company-only row counts as the
    // group's one row.
    EXPECT_TRUE(m->data(m->index(0, 0)).toString().endsWith("AAA Added (1)"));
    EXPECT_EQ(t.w->countText(), "Count: " + QString::number(m->dataRowCount()));
}

TEST(MainWindow, RefreshKeepsTheSelectedRowAndSaysSo)
{
    Window t;
    t.w->selectRow(t.rowOf("Bob"));
    SqlQuery("INSERT INTO company (record, name) VALUES (9, 'AAA First')").exec();
    // The true argument makes the refresh report success; 'AAA First' sorts before Bob and shifts
    // his row, yet Bob stays selected and the rows grow from 4 to 5.
    t.w->refreshData(true);
    EXPECT_EQ(t.boxes.last(), "info: Data refreshed successfully");
    EXPECT_EQ(t.w->gridModel()->field(t.w->currentRow(), "conname").toString(), "Bob");
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 5);
}

TEST(MainWindow, IncrementalSearchAndGroupingWithCounts)
{
    Window t;
    t.w->selectRow(0);
    t.w->grid()->setCurrentIndex(t.w->gridModel()->index(0, 1)); // the contact column
    // Keys typed into the contact column start a search that runs off the window's thread; the
    // wait below lets it finish before the row is read.
    QTest::keyClicks(t.w->grid(), "ca");
    // The search runs off the window's thread; its row is selected when it comes back.
    EXPECT_TRUE(QTest::qWaitFor([&t] { return !t.w->gridModel()->searchPending(); }, 10000));
    EXPECT_EQ(t.w->gridModel()->field(t.w->currentRow(), "conname").toString(), "Cat");
    auto* groupBy = t.w->findChild<QComboBox*>("cboGroupBy");
    groupBy->setCurrentIndex(groupBy->findData("coname"));
    MainGridModel* m = t.w->gridModel();
    // Seven rows: three group headers (Acme, Beta, Lonely Co) and four data rows.
    EXPECT_EQ(m->rowCount(), 7); // three group rows and four data rows
    ASSERT_TRUE(m->isGroupHeader(0));
    EXPECT_TRUE(m->data(m->index(0, 0)).toString().endsWith("Acme (2)"));
    // Group counts are written with comma thousands separators.
    EXPECT_EQ(MainGridModel::groupCountText(1234567), "1,234,567");
    // A group header spans the grid: its name and count are shown whole.
    const auto headerShownWhole = [&t, m](int row) {
        const QString text = m->data(m->index(row, 0)).toString();
        const QRect cell = t.w->grid()->visualRect(m->index(row, 0));
        // The header's cell must be wider than its text with 8 pixels to spare; column 0 is
        // narrowed to 40 below, so only a span across the grid can pass.
        return cell.width() > t.w->grid()->fontMetrics().horizontalAdvance(text) + 8;
    };
    t.w->grid()->setColumnWidth(0, 40);
    EXPECT_TRUE(headerShownWhole(0));
    EXPECT_TRUE(zephra::test::SaveShot(*t.w, "main-window-grouped"));
    // Folding Acme hides its two contacts, 7 rows becoming 5; Beta's header moves to row 1 and row
    // 2 is Cat's data row.
    m->toggleGroup(0);
    EXPECT_EQ(m->rowCount(), 5);
    ASSERT_TRUE(m->isGroupHeader(1));
    EXPECT_TRUE(headerShownWhole(1)) << "after a group folds";
    EXPECT_EQ(t.w->grid()->columnSpan(2, 0), 1) << "data rows keep their cells";

    // The search text gives way to the ready text once the search ends.
    const auto ready = [&t] { return t.w->statusMessage().startsWith("Ready - Directory: "); };
    EXPECT_TRUE(QTest::qWaitFor(ready, 5000)) << t.w->statusMessage().toStdString();
    // A new keystroke shows "Searching: b" at once; the wait afterwards shows the ready text comes
    // back when that search ends.
    QTest::keyClicks(t.w->grid(), "b");
    EXPECT_TRUE(t.w->statusMessage().startsWith("Searching: b")) << t.w->statusMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(ready, 5000)) << t.w->statusMessage().toStdString();
}

TEST(MainWindow, GroupHeadersFarDownSpanTheGridOnceScrolledTo)
{
    Window t([] {
        // 3000 companies without contacts give 3000 groups of one company-only row each, 6000 rows
        // in all, with headers on even rows.
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                 "INSERT INTO company (record, name) SELECT x, 'Company ' || (10000 + x) FROM n").exec();
    });
    auto* groupBy = t.w->findChild<QComboBox*>("cboGroupBy");
    groupBy->setCurrentIndex(groupBy->findData("coname"));
    MainGridModel* m = t.w->gridModel();
    ASSERT_TRUE(QTest::qWaitFor([m] { return !m->groupingPending(); }, 20000));
    ASSERT_EQ(m->rowCount(), 6000);
    QTableView* grid = t.w->grid();
    EXPECT_EQ(grid->columnSpan(0, 0), MainGridModel::kSlots);
    // The last header is the second-last row; spans are checked after scrolling there, so rows far
    // below the first screen get them too.
    const int last = m->rowCount() - 2;
    ASSERT_TRUE(m->isGroupHeader(last));
    grid->scrollToBottom();
    EXPECT_EQ(grid->columnSpan(last, 0), MainGridModel::kSlots);
    EXPECT_EQ(grid->columnSpan(last + 1, 0), 1) << "data rows keep their cells";
    // Row 3000 is a header (even row), and it spans once selected.
    t.w->selectRow(3000);
    EXPECT_EQ(grid->columnSpan(3000, 0), MainGridModel::kSlots);
    // Folding a group moves the headers after it up a row.
    m->toggleGroup(2998);
    ASSERT_TRUE(m->isGroupHeader(2999));
    EXPECT_EQ(grid->columnSpan(2999, 0), MainGridModel::kSlots);
    EXPECT_EQ(grid->columnSpan(3000, 0), 1);
}

TEST(MainWindow, ContactDeleteChecksBothModulesRefusesWithMeetingsAndTakesTheRest)
{
    Window t;
    // Cat gets a visit, Ann and Bob one occasion row each, and Bob a group membership, so Delete
    // meets each kind of linked data.
    SqlQuery("INSERT INTO visit (conrecno) VALUES (3)").exec();
    SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 1, 1), (2, 2, 1)").exec();
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 2)").exec();
    const auto count = [](const char* sql) { return SqlQuery(QLatin1String(sql)).scalar().toInt(); };
    // A contact with a meeting stays, with the message of the other delete paths.
    t.w->selectRow(t.rowOf("Cat"));
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.boxes.last(), "warning: Contact cannot be deleted because he or she is in-use");
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE record = 3"), 1);

    // The side panel's Delete asks for 200104 first, then for 200110.
    const int level = AppState::instance().userLevel;
    // At user level 9, setting a module's modaccess to 0 makes it ask for a login here and 9 lets
    // it pass, as the two clicks below show; the runner records the module and leaves the login
    // unanswered, which refuses.
    AppState::instance().userLevel = 9;
    QStringList asked;
    SetSecurityDialogRunner([&asked](QDialog& d) {
        if (auto* login = qobject_cast<TfrmAccess*>(&d))
            asked << login->moduleName(); // not answered: refused
    });
    const auto restrict = [](const char* code, const char* sub, int level) {
        SqlQuery q("UPDATE mnmodcod SET modaccess = :l WHERE modcode = :c AND modcodesub = :s");
        q.bind(":l", level).bind(":c", QString::fromLatin1(code)).bind(":s", QString::fromLatin1(sub)).exec();
    };
    auto* sideDelete = t.w->findChild<QAbstractButton*>("sideContactDelete");
    t.w->selectRow(t.rowOf("Ann"));
    restrict("20010", "4", 0);
    restrict("20011", "0", 0);
    // First click: only 20010/4 is restricted, so the first login asked for is "Delete contact
    // data" and the click stops there.
    sideDelete->click();
    restrict("20010", "4", 9);
    // Second click: 20010/4 passes now, so the login for 20011/0, "Delete contact in main window",
    // is asked for and refused; Ann remains.
    sideDelete->click();
    EXPECT_EQ(asked, QStringList({"Delete contact data", "Delete contact in main window"}));
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE record = 1"), 1);
    SetSecurityDialogRunner({});
    restrict("20011", "0", 9);

    // Granted and confirmed: the contact goes with its occasions; other contacts keep theirs.
    t.boxes.queueAnswer(QMessageBox::Yes);
    sideDelete->click();
    EXPECT_EQ(t.boxes.last(), "confirm: Are you sure you want to delete this contact?");
    EXPECT_EQ(count("SELECT count(*) FROM contact WHERE record = 1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM confest WHERE conrecno = 1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM confest"), 1);
    EXPECT_EQ(t.rowOf("Ann"), -1);
    // userLevel lives in the AppState singleton, so it is put back by hand for later tests.
    AppState::instance().userLevel = level;
}

TEST(MainWindow, RestoredColumnsShowTheirCaptions)
{
    QString layout;
    {
        Window t;
        SqlQuery("UPDATE usercol SET fldtitle = 'Fax No.' WHERE fldname = 'fax'").exec();
        // The changed caption is applied before closing, so the layout file written on close
        // carries "Fax No.".
        t.w->ApplyUserColumns(AppState::instance().userRecord);
        t.boxes.queueAnswer(QMessageBox::Yes);
        t.w->close();
        layout = t.w->layoutFileName();
        // The user's columns no longer name the fax: the caption saved with the layout stands.
        SqlQuery("DELETE FROM usercol WHERE fldname = 'fax'").exec();
        auto w2 = std::make_unique<FrmMain>();
        w2->show();
        w2->firstActivation();
        // The swap puts the new window in t.w, so visibleTitles() and the Window destructor act on
        // it; the old window is destroyed when w2 leaves the block.
        t.w.swap(w2);
        EXPECT_TRUE(t.visibleTitles().contains("Fax No.")) << t.visibleTitles().join('|').toStdString();
        t.boxes.queueAnswer(QMessageBox::Yes);
        t.w->close();
        // A layout file of an older release has no captions: the catalogue's stands.
        QSettings ini(layout, QSettings::IniFormat);
        // Removing the Titles key makes the file look like one without captions, so the title
        // falls back to the catalogue's "Facsimile" rather than the raw field name.
        ini.remove("MainWindow/Titles");
        ini.sync();
        auto w3 = std::make_unique<FrmMain>();
        w3->show();
        w3->firstActivation();
        t.w.swap(w3);
        EXPECT_TRUE(t.visibleTitles().contains("Facsimile")) << t.visibleTitles().join('|').toStdString();
        EXPECT_FALSE(t.visibleTitles().contains("fax"));
    }
}

TEST(MainWindow, AboutBoxHasACloseButtonAndItsHelp)
{
    Window t;
    HelpKeyFilter::install();
    bool shown = false;
    // The handler runs in place of the dialog's own loop: it shows and activates the dialog so F1
    // reaches it, checks it, clicks Close and returns the dialog's result.
    SetModalHandler([&shown](QDialog& d) {
        d.show();
        QApplication::setActiveWindow(&d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        EXPECT_EQ(d.windowTitle(), "About This Program");
        auto* close = d.findChild<QPushButton*>("cmdClose");
        EXPECT_TRUE(close && close->isVisible());
        EXPECT_FALSE(d.findChild<QProgressBar*>()->isVisible()) << "no leftover gauge";
        EXPECT_EQ(zephra::test::LookProblems(d), QStringList());
        EXPECT_TRUE(zephra::test::SaveShot(d, "about"));
        // F1 in the About box goes through HelpKeyFilter and opens the shared help window at
        // ctx300800.html.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        EXPECT_TRUE(HelpWindow::shared()->isVisible());
        EXPECT_EQ(HelpWindow::shared()->currentPage(), "ctx300800.html");
        HelpWindow::shared()->close();
        close->click();
        shown = true;
        return d.result();
    });
    t.w->action("mnuAbout")->trigger();
    SetModalHandler({});
    EXPECT_TRUE(shown);
}

TEST(ColumnChooser, SavesTitlesAlignmentAndFallsBackToDefaults)
{
    Window t;
    // Column 0's width is set before the chooser opens; after saving, the slot holding coname is
    // expected to keep 321.
    t.w->grid()->setColumnWidth(0, 321);
    FrmMaincols dlg(t.w.get());
    QTreeWidget* grid = dlg.grid();
    int rows = 0;
    for (int g = 0; g < grid->topLevelItemCount(); ++g) {
        for (int i = 0; i < grid->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem* item = grid->topLevelItem(g)->child(i);
            ++rows;
            // Column 3's box selects each of the 29 columns; Postcode gets alignment "x" and an
            // empty title, and the saved row reads "LPostcode", so both fall back to defaults.
            item->setCheckState(3, Qt::Checked);
            if (item->text(0) == "Postcode") {
                item->setText(2, "x");
                item->setText(1, "");
            }
        }
    }
    EXPECT_EQ(rows, 29);
    QTest::mouseClick(dlg.findChild<QPushButton*>("cmdSave"), Qt::LeftButton);
    EXPECT_EQ(SqlQuery("SELECT fldalign || fldtitle FROM usercol WHERE fldname = 'postcode'").scalar().toString(),
              "LPostcode");
    // Saving sets columnsChanged; the flag is cleared by hand before the columns are applied.
    ASSERT_TRUE(AppState::instance().columnsChanged);
    AppState::instance().columnsChanged = false;
    t.w->ApplyUserColumns(AppState::instance().userRecord);
    EXPECT_EQ(t.visibleTitles().size(), 29) << "all 29 catalogue columns fill the 29 slots";
    int conameSlot = -1;
    for (int i = 0; i < MainGridModel::kSlots; ++i)
        if (t.w->gridModel()->slots().at(i).field == "coname")
            conameSlot = i;
    ASSERT_GE(conameSlot, 0);
    EXPECT_EQ(t.w->grid()->columnWidth(conameSlot), 321) << "a column that stays selected keeps its width";

    FrmMaincols none(t.w.get());
    for (int g = 0; g < none.grid()->topLevelItemCount(); ++g)
        for (int i = 0; i < none.grid()->topLevelItem(g)->childCount(); ++i)
            none.grid()->topLevelItem(g)->child(i)->setCheckState(3, Qt::Unchecked);
    // Saving with every box cleared warns and stores the seven default columns, as the count after
    // ApplyUserColumns shows.
    none.save();
    EXPECT_EQ(t.boxes.last(), "warning: No columns were selected. The default columns will be used");
    t.w->ApplyUserColumns(AppState::instance().userRecord);
    EXPECT_EQ(t.visibleTitles().size(), 7);
}

TEST(MainWindow, LayoutFileRestoresOrderAndWidths)
{
    QString dirPath;
    {
        Window t;
        dirPath = t.dir.path();
        QHeaderView* h = t.w->grid()->horizontalHeader();
        // H/Phone (logical column 2) is moved to the first visual place and widened; w2 must read
        // both back from the layout file written on close.
        h->moveSection(h->visualIndex(2), 0); // H/Phone first
        t.w->grid()->setColumnWidth(2, 222);
        t.boxes.queueAnswer(QMessageBox::Yes);
        t.w->close();
        EXPECT_TRUE(QFile::exists(t.w->layoutFileName()));
        auto w2 = std::make_unique<FrmMain>();
        w2->show();
        w2->firstActivation();
        EXPECT_EQ(w2->grid()->horizontalHeader()->logicalIndex(0), 2);
        EXPECT_EQ(w2->grid()->columnWidth(2), 222);
        t.boxes.queueAnswer(QMessageBox::Yes);
        w2->close();
    }
}

TEST(MainWindow, HelpOpensAtTheWindowsContext)
{
    HelpWindow help;
    // Context 9999 opens its own page, while 123456 falls back to index.html.
    help.showContext(9999);
    EXPECT_EQ(help.currentPage(), "ctx9999.html");
    help.showContext(123456);
    EXPECT_EQ(help.currentPage(), "index.html");
}

#ifdef ZEPHRA_HAVE_GENERATOR
TEST(MainWindow, RendersAGeneratedRegister)
{
    Window t([] {
        // Built only when ZEPHRA_HAVE_GENERATOR is defined; 300 generated companies give more than
        // 300 rows, as checked below.
        zephra::bench::GeneratorOptions o;
        o.companies = 300;
        zephra::bench::GenerateData(o);
    });
    // The first screen shows at once; the count follows from the background.
    EXPECT_TRUE(QTest::qWaitFor([&t] { return t.w->gridModel()->countKnown(); }, 20000));
    EXPECT_GT(t.w->gridModel()->dataRowCount(), 300);
    EXPECT_EQ(t.w->countText(), "Count: " + QString::number(t.w->gridModel()->dataRowCount()));
    t.w->resize(1200, 700);
    EXPECT_TRUE(zephra::test::SaveShot(*t.w, "main-window"));
}
#endif

TEST(MainWindow, ReportLayoutsListsTheEightTemplates)
{
    TestDataDir dir;
    dir.initialise();
    FrmReportLayouts dlg;
    EXPECT_EQ(dlg.list()->count(), 8);
    // Row 7 is the last of the eight templates.
    dlg.list()->setCurrentRow(7);
    EXPECT_EQ(dlg.chosenTemplate(), "repMail2.rtm");
}

// Every Alt-key letter leads to one place: in the menus (SMS commands shown) and in each window
// the menu commands open.
TEST(MainWindow, AcceleratorsAreUniqueInEveryMenuAndWindow)
{
    // SMS is turned on so its commands join the check; SmsOff's destructor turns it off even when
    // an ASSERT returns early.
    AppSettings::setValue(QStringLiteral("Features/Sms"), true);
    struct SmsOff {
        ~SmsOff() { AppSettings::setValue(QStringLiteral("Features/Sms"), false); }
    } smsOff;
    Window t;
    AppState::instance().userLevel = 0;
    WireCommands(*t.w);
    EXPECT_EQ(zephra::test::MenuMnemonicClashes(*t.w->menuBar()), QStringList());
    EXPECT_EQ(zephra::test::MnemonicClashes(*t.w), QStringList());

    QStringList clashes, opened;
    // Each dialog is shown so its widgets are laid out, its name and any clashes are noted, and
    // Rejected is returned so nothing is saved; the security runner reuses it and the file chooser
    // returns an empty path.
    const auto look = [&](QDialog& d) {
        d.show();
        QApplication::processEvents();
        opened << d.objectName();
        for (const QString& c : zephra::test::MnemonicClashes(d))
            clashes << d.objectName() + QStringLiteral(": ") + c;
        return int(QDialog::Rejected);
    };
    zephra::gui::SetModalHandler(look);
    zephra::gui::SetSecurityDialogRunner([&](QDialog& d) { look(d); });
    zephra::gui::SetFileChooserHandler([](zephra::gui::FileChoice, const QString&, const QString&, const QString&) {
        return QString();
    });
    t.w->grid()->setCurrentIndex(t.w->gridModel()->index(0, 0));
    for (const char* name : {"mnuCompany", "mnuQuick", "mnuMeeting", "mnuDuplicates", "mnuSearch", "mnuSendEmail",
                             "mnuSendSms", "mnuBusiness", "mnuOccasion", "mnuArea", "mnuTown", "mnuSource",
                             "mnuSalutation", "mnuEmailMessages", "mnuSmsMessages", "mnuGroup", "mnuPreferences",
                             "mnuImportOther", "mnuColumns", "mnuSmsGateway", "mnuBackup", "mnuRestore",
                             "mnuRepMeeting", "mnuRepLabels", "mnuSupervisor", "mnuUsers", "mnuModules"}) {
        QAction* a = t.w->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
        // Messages are cleared after each command so the recorder's list does not grow across all
        // 27.
        t.boxes.clear();
    }
    zephra::gui::SetModalHandler({});
    zephra::gui::SetSecurityDialogRunner({});
    zephra::gui::SetFileChooserHandler({});
    // At least 20 of the 27 commands must open a window; the names are printed so a shortfall
    // shows which ones opened.
    EXPECT_GE(opened.size(), 20) << opened.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(clashes, QStringList()) << clashes.join(QLatin1Char('\n')).toStdString();
}

TEST(MainWindow, CommandsOfBuiltModulesAreEnabledTheRestDisabled)
{
    Window t;
    WireCommands(*t.w);
    for (const char* on : {"mnuCompany", "mnuQuick", "mnuMeeting", "mnuBusiness", "mnuOccasion", "mnuArea", "mnuTown",
                           "mnuSource", "mnuSalutation", "mnuGroup", "mnuSupervisor", "mnuUsers", "mnuModules",
                           "mnuColumns", "mnuReportWriter", "mnuRefresh", "mnuExit", "mnuSearch", "mnuDuplicates",
                           "mnuBackup", "mnuRestore", "mnuImportOther", "mnuRepMeeting", "mnuRepProvision",
                           "mnuRepReceipt", "mnuRepReminder", "mnuRepBirthday", "mnuSendEmail", "mnuRepLabels"})
        EXPECT_TRUE(t.w->action(on)->isEnabled()) << on;
    // SMS stays hidden unless the installation turns it on.
    EXPECT_FALSE(t.w->action("mnuSendSms")->isVisible());
    // The send commands and their tool buttons open the send dialog with their own tag.
    QList<int> tags;
    zephra::gui::SetModalHandler([&](QDialog& d) {
        if (auto* f = qobject_cast<zephra::gui::TfrmSendsms*>(&d))
            tags << f->tag();
        return int(QDialog::Rejected);
    });
    for (const char* name : {"mnuSendEmail", "mnuRepLabels"})
        t.w->action(name)->trigger();
    for (const char* button : {"tlbEMail", "tlbLabels"}) {
        QAction* a = t.w->findChild<QAction*>(button);
        ASSERT_NE(a, nullptr) << button;
        EXPECT_TRUE(a->isEnabled()) << button;
        a->trigger();
    }
    zephra::gui::SetModalHandler({});
    // Menu commands and tool buttons give the same tags in trigger order: send e-mail 800030 and
    // labels 600025, each twice.
    EXPECT_EQ(tags, (QList<int>{800030, 600025, 800030, 600025}));
}

TEST(MainWindow, F1InADialogOpensItsHelpContext)
{
    HelpKeyFilter::install();
    QDialog dlg;
    // The dialog's helpTopic property is what the installed filter reads, so F1 from any child
    // opens ctx300800.html.
    dlg.setProperty("helpTopic", 300800);
    auto* edit = new QLineEdit(&dlg);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_TRUE(HelpWindow::shared()->isVisible());
    EXPECT_EQ(HelpWindow::shared()->currentPage(), "ctx300800.html");
    HelpWindow::shared()->close();
}
