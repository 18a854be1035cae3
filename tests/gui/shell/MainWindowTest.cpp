#include "core/datastore/SqlQuery.h"
#include "core/shell/AppState.h"
#include "core/shell/MainGridModel.h"
#include "gui/reports/FrmReportLayouts.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/FrmMaincols.h"
#include "gui/shell/HelpWindow.h"
#include "gui/shell/HelpKeyFilter.h"
#include <QApplication>
#include <QLineEdit>
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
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
    SqlQuery("INSERT INTO company (record, name, tel1) VALUES (1, 'Acme', '03-1'), (2, 'Beta', '03-2'), "
             "(3, 'Lonely Co', '03-3')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name, hphone) VALUES (1, 1, 'Ann', '012-1'), "
             "(2, 1, 'Bob', '012-2'), (3, 2, 'Cat', '012-3')").exec();
}

struct Window {
    TestDataDir dir;
    MessageRecorder boxes;
    std::unique_ptr<FrmMain> w;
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
        boxes.queueAnswer(QMessageBox::Yes);
        w->close();
    }
    int rowOf(const QString& contactName)
    {
        MainGridModel* m = w->gridModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->field(r, "conname").toString() == contactName)
                return r;
        }
        return -1;
    }
    QStringList visibleTitles()
    {
        QStringList out;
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
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 4);
    EXPECT_EQ(t.w->countText(), "Count: 4");
    EXPECT_EQ(t.visibleTitles(), QStringList({"Company", "Contact", "H/Phone", "Telephone 1", "Telephone 2", "Fax",
                                              "Contact E-Mail Address"}));
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM usercol").scalar().toInt(), 7) << "a new user gets the seven defaults";
    const int lonely = t.w->gridModel()->findCompany(3);
    ASSERT_GE(lonely, 0);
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
    for (int code : {200102, 200103, 200104}) {
        t.boxes.clear();
        t.w->contactAction(code);
        EXPECT_EQ(t.boxes.last(), "info: No contact associated with company. Please add from \"Maintain Contact Data "
                                  "By Company\" module.")
            << code;
    }
    t.boxes.clear();
    t.w->deleteContact();
    EXPECT_EQ(t.boxes.last(), "warning: No contact data to delete");
}

TEST(MainWindow, DeletingTheLastContactRemovesItsRowUntilReload)
{
    Window t;
    t.w->selectRow(t.rowOf("Cat"));
    t.boxes.queueAnswer(QMessageBox::No);
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 4) << "No keeps the contact";
    t.boxes.queueAnswer(QMessageBox::Yes);
    QTest::keyClick(t.w->grid(), Qt::Key_Delete);
    EXPECT_EQ(t.boxes.last(), "confirm: Are you sure you want to delete this contact?");
    EXPECT_EQ(t.w->gridModel()->dataRowCount(), 3);
    EXPECT_EQ(t.w->countText(), "Count: 3");
    EXPECT_EQ(t.w->gridModel()->findCompany(2), -1) << "the company's row is gone until the next reload";
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact WHERE record = 3").scalar().toInt(), 0);
    t.w->refreshData(false);
    const int beta = t.w->gridModel()->findCompany(2);
    ASSERT_GE(beta, 0);
    EXPECT_EQ(t.w->gridModel()->contactRecord(beta), 0);
}

TEST(MainWindow, RefreshKeepsTheSelectedRowAndSaysSo)
{
    Window t;
    t.w->selectRow(t.rowOf("Bob"));
    SqlQuery("INSERT INTO company (record, name) VALUES (9, 'AAA First')").exec();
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
    QTest::keyClicks(t.w->grid(), "ca");
    EXPECT_EQ(t.w->gridModel()->field(t.w->currentRow(), "conname").toString(), "Cat");
    auto* groupBy = t.w->findChild<QComboBox*>("cboGroupBy");
    groupBy->setCurrentIndex(groupBy->findData("coname"));
    MainGridModel* m = t.w->gridModel();
    EXPECT_EQ(m->rowCount(), 7); // three group rows and four data rows
    ASSERT_TRUE(m->isGroupHeader(0));
    EXPECT_TRUE(m->data(m->index(0, 0)).toString().endsWith("Acme (2)"));
    EXPECT_EQ(MainGridModel::groupCountText(1234567), "1,234,567");
    m->toggleGroup(0);
    EXPECT_EQ(m->rowCount(), 5);
}

TEST(ColumnChooser, SavesTitlesAlignmentAndFallsBackToDefaults)
{
    Window t;
    t.w->grid()->setColumnWidth(0, 321);
    FrmMaincols dlg(t.w.get());
    QTreeWidget* grid = dlg.grid();
    int rows = 0;
    for (int g = 0; g < grid->topLevelItemCount(); ++g) {
        for (int i = 0; i < grid->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem* item = grid->topLevelItem(g)->child(i);
            ++rows;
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
    help.showContext(9999);
    EXPECT_EQ(help.currentPage(), "ctx9999.html");
    help.showContext(123456);
    EXPECT_EQ(help.currentPage(), "index.html");
}

#ifdef ZEPHRA_HAVE_GENERATOR
TEST(MainWindow, RendersAGeneratedRegister)
{
    Window t([] {
        zephra::bench::GeneratorOptions o;
        o.companies = 300;
        zephra::bench::GenerateData(o);
    });
    EXPECT_GT(t.w->gridModel()->dataRowCount(), 300);
    t.w->resize(1200, 700);
    const QString out = QStringLiteral(ZEPHRA_SOURCE_DIR "/build-shots");
    QDir().mkpath(out);
    EXPECT_TRUE(t.w->grab().save(out + "/main-window.png"));
}
#endif

TEST(MainWindow, ReportLayoutsListsTheEightTemplates)
{
    TestDataDir dir;
    dir.initialise();
    FrmReportLayouts dlg;
    EXPECT_EQ(dlg.list()->count(), 8);
    dlg.list()->setCurrentRow(7);
    EXPECT_EQ(dlg.chosenTemplate(), "repMail2.rtm");
}

TEST(MainWindow, CommandsOfBuiltModulesAreEnabledTheRestDisabled)
{
    Window t;
    WireCommands(*t.w);
    for (const char* on : {"mnuCompany", "mnuQuick", "mnuMeeting", "mnuBusiness", "mnuOccasion", "mnuArea", "mnuTown",
                           "mnuSource", "mnuSalutation", "mnuGroup", "mnuSupervisor", "mnuUsers", "mnuModules",
                           "mnuColumns", "mnuReportWriter", "mnuRefresh", "mnuExit", "mnuRepMeeting",
                           "mnuRepProvision", "mnuRepReceipt", "mnuRepReminder", "mnuRepBirthday"})
        EXPECT_TRUE(t.w->action(on)->isEnabled()) << on;
    for (const char* off : {"mnuSearch", "mnuSendEmail", "mnuBackup"})
        EXPECT_FALSE(t.w->action(off)->isEnabled()) << off;
}

TEST(MainWindow, F1InADialogOpensItsHelpContext)
{
    HelpKeyFilter::install();
    QDialog dlg;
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
