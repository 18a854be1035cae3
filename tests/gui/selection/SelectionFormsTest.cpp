/*
 * Drives the two selection forms through their widgets against the fixture's register and checks
 * the database and the exported CSV. SelectionForms adds group 7 "Golfers" (contacts 3 and 5) and
 * an empty group 8 "Nobody". It also marks contact 2 as already selected and processed, so the
 * tests can see processing replace an earlier selection. selTick ticks a row through the form's
 * model as a click would. selPythonCsv reads the export with Python's csv module, so quoting is
 * judged by a separate parser rather than by the writer's own code.
 */
#include "core/selection/TickTableModel.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/selection/SelectionFixture.h"
#include "gui/selection/TfrmFselect.h"
#include "gui/selection/TfrmSeledata.h"
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Ticks the row whose contact (or group) name is `name`, as a click on its box does.
void selTick(TfrmFselect& form, const QString& name, const QString& company = {})
{
    // Linear scan: the first row whose column 0 equals `name`, and column 1 equals `company` when
    // one is given, is ticked and the search stops.
    TickTableModel* m = form.model();
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->rowAt(r).texts.value(0) == name && (company.isEmpty() || m->rowAt(r).texts.value(1) == company)) {
            // Going through setData with CheckStateRole on column 0 lets the form react exactly as
            // to a user's click, which is what updates the count label.
            m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole);
            return;
        }
    }
    // ADD_FAILURE records the miss without ending the test, so the checks that follow still run
    // and report.
    ADD_FAILURE() << "no row " << name.toStdString();
}

// The rows of a CSV file as Python's csv module reads them, one "|"-joined line per row.
QStringList selPythonCsv(const QString& path)
{
    QProcess p;
    // The script prints each parsed row joined by "|", one line per row; newline='' lets the csv
    // module handle quoted fields itself. It needs python3 at /usr/bin.
    p.start("/usr/bin/python3",
            {"-c", "import csv,sys\nwith open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                   "    for row in csv.reader(f): print('|'.join(row))",
             path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so the list holds exactly one
    // entry per CSV row.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

class SelectionForms : public SelectionFixture {
protected:
    void SetUp() override
    {
        SelectionFixture::SetUp();
        SqlQuery("DELETE FROM groupdet").exec();
        SqlQuery("DELETE FROM \"group\"").exec();
        // "group" is quoted because GROUP is a reserved SQL word.
        SqlQuery("INSERT INTO \"group\" (record, name) VALUES (7, 'Golfers'), (8, 'Nobody')").exec();
        SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (7, 3), (7, 5)").exec();
        // Contact 2 starts selected and processed; the first test expects it unselected and no
        // contact processed afterwards, showing that process() clears earlier marks.
        SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 2").exec();
    }
};

TEST_F(SelectionForms, FselectCountsTicksAndProcessesGroupsAndIndividuals)
{
    TfrmFselect form;
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Select Individual/Group");
    auto* count = Child<QLabel>(form, "lblCount");
    auto* process = Child<QPushButton>(form, "cmdProcess");
    EXPECT_EQ(count->text(), "0 records selected");
    EXPECT_FALSE(process->isEnabled());
    // Seven rows are the five contacts followed by the two groups; row 5 is the first group, so
    // group rows come after the contact rows.
    ASSERT_EQ(form.model()->rowCount(), 7); // five contacts, two groups
    EXPECT_EQ(form.model()->rowAt(5).texts, QStringList({">> All contacts in group", "Golfers"}));

    // Typing finds a contact; the group button follows the row.
    auto* grid = Child<QTableView>(form, "grdFselect");
    grid->setFocus();
    // Typing "li" into the grid moves the current row to Lim's row; cmdGroup is disabled on a
    // contact row and enabled once the current row is a group row.
    QTest::keyClicks(grid, "li");
    EXPECT_EQ(form.model()->rowAt(grid->currentIndex().row()).texts.value(0), "Lim, \"Cathy\"");
    EXPECT_FALSE(Child<QPushButton>(form, "cmdGroup")->isEnabled());
    grid->setCurrentIndex(form.model()->index(5, 1));
    EXPECT_TRUE(Child<QPushButton>(form, "cmdGroup")->isEnabled());

    // Cathy is ticked both on her own and through Golfers; the label then counts ticked rows
    // (Cathy, Golfers, Ann = 3), not distinct contacts.
    selTick(form, "Lim, \"Cathy\""); // also a member of the ticked group
    EXPECT_EQ(count->text(), "1 record selected");
    selTick(form, ">> All contacts in group", "Golfers");
    selTick(form, "Ann Lee");
    EXPECT_EQ(count->text(), "3 records selected");
    form.grab().save(shot("fselect"));
    ASSERT_TRUE(form.process());
    // Ann (1), Golfers (3, 5) and Cathy (3) give {1, 3, 5} with Cathy once; contact 2's earlier
    // mark is gone and nothing is left processed.
    EXPECT_EQ(selectedContacts(), QList<int>({1, 3, 5}));
    EXPECT_EQ(ints("SELECT count(*) FROM contact WHERE processed = TRUE"), QList<int>({0}));

    // A name holding a comma or quotes stays one field; UTF-8 throughout.
    EXPECT_EQ(selPythonCsv(dir.file("MAILCHIM.CSV")),
              QStringList({"ann@x.com|Ann Lee", "cathy@x.com|Lim, \"Cathy\"", "zoe@x.com|Zoë Ng"}));
}

// The e-mail list holds only contacts who accept e-mail, and is kept to owner and group even
// when an earlier copy was readable by everyone.
TEST_F(SelectionForms, FselectListsOnlyContactsWhoAcceptEmailInAPrivateFile)
{
    // Contact 3 now refuses e-mail: the group still selects 3 and 5, but only Zoë, who accepts
    // e-mail, reaches the CSV.
    SqlQuery("UPDATE contact SET procemail = :f WHERE record = 3").bind(":f", false).exec();
    const QString path = dir.file("MAILCHIM.CSV");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    // The stale file is made world-readable first, so the checks below show that process()
    // tightens the permissions of an existing file, not only of a new one.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    TfrmFselect form;
    ASSERT_TRUE(ShowActive(form));
    selTick(form, ">> All contacts in group", "Golfers");
    ASSERT_TRUE(form.process());
    EXPECT_EQ(selectedContacts(), QList<int>({3, 5})); // selected all the same
    EXPECT_EQ(selPythonCsv(path), QStringList({"zoe@x.com|Zoë Ng"}));
    // No read, write or execute bits for others remain, while the group keeps read and write.
    EXPECT_EQ((QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)).toInt(), 0);
    EXPECT_TRUE(QFileInfo(path).permissions().testFlags(QFile::ReadGroup | QFile::WriteGroup));
}

TEST_F(SelectionForms, FselectEmptyGroupsSelectNobodyAndRemoveTheFile)
{
    QFile old(dir.file("MAILCHIM.CSV"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    TfrmFselect form;
    ASSERT_TRUE(ShowActive(form));
    // Nobody has no members, so nothing gets selected and the stale CSV from above is removed
    // rather than left behind.
    selTick(form, ">> All contacts in group", "Nobody");
    ASSERT_TRUE(form.process());
    EXPECT_EQ(selectedContacts(), QList<int>());
    EXPECT_FALSE(QFile::exists(dir.file("MAILCHIM.CSV")));
}

TEST_F(SelectionForms, FselectSelectAllThenDeselect)
{
    TfrmFselect form;
    ASSERT_TRUE(ShowActive(form));
    auto* grid = Child<QTableView>(form, "grdFselect");
    // The current row is set to 2 before Select All, so the check after it shows the buttons leave
    // the cursor where it was.
    grid->setCurrentIndex(form.model()->index(2, 1));
    QTest::mouseClick(Child<QPushButton>(form, "cmdSelectAll"), Qt::LeftButton);
    // Seven is every row, both groups included.
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "7 records selected");
    EXPECT_EQ(grid->currentIndex().row(), 2);
    QTest::mouseClick(Child<QPushButton>(form, "cmdDeselectAll"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "0 records selected");
    EXPECT_FALSE(Child<QPushButton>(form, "cmdProcess")->isEnabled());
    // Space ticks the current row.
    grid->setFocus();
    // After Deselect All the current row is still 2, so Space ticks that one row and the label
    // reads one record.
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(Child<QLabel>(form, "lblCount")->text(), "1 record selected");
}

TEST_F(SelectionForms, SeledataCompanyTickCarriesToItsContacts)
{
    // Clearing both commands first shows that Export and List stay disabled while no command is
    // registered.
    TfrmSeledata::setExportCommand({});
    TfrmSeledata::setListCommand({});
    TfrmSeledata form;
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Select Contact Data For Export / Listing");
    EXPECT_FALSE(Child<QPushButton>(form, "cmdExport")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(form, "cmdList")->isEnabled());
    auto* companies = Child<QTableView>(form, "grdCompanies");
    auto* contacts = Child<QTableView>(form, "grdContacts");
    // Companies by name: "Alpha Trading", "Beta...", "Empty Co".
    companies->setCurrentIndex(companies->model()->index(0, 1));
    EXPECT_EQ(contacts->model()->rowCount(), 2);
    EXPECT_EQ(contacts->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked); // Bob Tan
    companies->setFocus();
    // Space on the company row selects the company and every one of its contacts; the second Space
    // below clears them all, Bob included, even though Bob was selected before.
    QTest::keyClick(companies, Qt::Key_Space);
    EXPECT_EQ(ints("SELECT record FROM contact WHERE corecno = 1 AND selected = TRUE ORDER BY record"),
              QList<int>({1, 2}));
    EXPECT_EQ(ints("SELECT count(*) FROM company WHERE record = 1 AND selected = TRUE"), QList<int>({1}));
    EXPECT_EQ(contacts->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::keyClick(companies, Qt::Key_Space);
    EXPECT_EQ(ints("SELECT count(*) FROM contact WHERE corecno = 1 AND selected = TRUE"), QList<int>({0}));
    // A contact's own tick leaves the company as it is.
    contacts->model()->setData(contacts->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(selectedContacts(), QList<int>({1}));
    form.grab().save(shot("seledata"));

    // The export form, once registered, is reachable.
    int exported = 0;
    // A new form is built after registering, and its Export button is enabled; the lambda captures
    // `exported` by reference, so the command is cleared again before the test's stack frame ends.
    TfrmSeledata::setExportCommand([&](QWidget*) { ++exported; });
    TfrmSeledata again;
    EXPECT_TRUE(Child<QPushButton>(again, "cmdExport")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(again, "cmdExport"), Qt::LeftButton);
    EXPECT_EQ(exported, 1);
    TfrmSeledata::setExportCommand({});
}
