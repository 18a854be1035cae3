/*
 * Drives the address-book import form TfrmImport and the list import form Tfrm11K through their
 * widgets, then checks what reached the data store. Each test writes its input into the fresh data
 * directory from TestDataDir, shows the form, finds widgets by object name and counts rows with
 * SqlQuery. MessageRecorder records message boxes as "kind: text" and hands out queued answers, so
 * assertions read boxes.last() after each action. One test replaces the file chooser, and TearDown
 * resets it so the replacement cannot reach later tests.
 */
#include "core/datastore/SqlQuery.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/imports/Tfrm11K.h"
#include "gui/imports/TfrmImport.h"
#include "gui/shell/FileChooser.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Truncate keeps no tail of a longer earlier file. ASSERT_TRUE in a void helper returns only from
// the helper, so the calling test goes on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a one-value query and converts it to int. The SQL goes through Latin-1, so it must be plain
// text, and a null result gives 0.
int countOf(const char* sql)
{
    return SqlQuery(QString::fromLatin1(sql)).scalar().toInt();
}

// Exact comparison with pure yellow (255, 255, 0) in the Base role, so any other shade counts as
// unmarked.
bool isYellow(QWidget* w)
{
    return w->palette().color(QPalette::Base) == QColor(255, 255, 0);
}

// A heading line and two data rows with CRLF endings. The first row's organization is quoted
// because it holds a comma, and the second row leaves organization and title empty.
const QByteArray kWebBook = "Name,Given Name,Family Name,E-mail 1 - Value,Organization 1 - Name,Organization 1 - Title\r\n"
                            "Ana L\xC3\xB3pez,Ana,L\xC3\xB3pez,ana@x.es,\"P\xC3\xA9rez, Hijos\",CEO\r\n"
                            "Tom Li,Tom,Li,tom@x.com,,\r\n";

} // namespace

// Each test gets its own initialised data directory and its own message recorder.
class ImportDialog : public ::testing::Test {
protected:
    void SetUp() override { dir.initialise(); }
    void TearDown() override { SetFileChooserHandler({}); }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(ImportDialog, HeadingLineProposesTheListAndPreviewShowsTheRows)
{
    // The file is written before the form is built, so the form has headings and rows to propose
    // when it opens.
    writeFile(dir.file("OUTIMP.CSV"), kWebBook);
    TfrmImport form;
    ASSERT_TRUE(ShowActive(form));
    auto* list = Child<QListWidget>(form, "lstBox");
    EXPECT_TRUE(list->hasFocus());
    // Name is not an item: an ignored column first, then the three known ones ticked.
    ASSERT_GE(list->count(), 13);
    EXPECT_EQ(list->item(0)->text(), "(ignored) Name");
    EXPECT_EQ(list->item(1)->text(), "First Name");
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    auto* preview = Child<QTableWidget>(form, "grdPreview");
    // Two rows: the heading line is not a preview row.
    ASSERT_EQ(preview->rowCount(), 2);
    ASSERT_GE(preview->columnCount(), 5);
    // Preview columns follow the ticked list items, so the ignored Name column has no column and
    // First Name heads column 0.
    EXPECT_EQ(preview->horizontalHeaderItem(0)->text(), "First Name");
    EXPECT_EQ(preview->item(0, 0)->text(), "Ana");
    // The quoted field arrives whole in one cell, so its comma did not split the row.
    EXPECT_EQ(preview->item(0, 3)->text(), QString::fromUtf8("Pérez, Hijos"));
    // The screenshot is only saved for a look and is compared with nothing.
    form.grab().save(ShotDir() + "/frmImport.png");

    // Unticking a column shifts the later ones: the preview shows the wrong order at once.
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(preview->horizontalHeaderItem(0)->text(), "Last Name");
    EXPECT_EQ(preview->item(0, 0)->text(), "Ana");
    // Re-ticked so the form is left as it was proposed.
    list->item(1)->setCheckState(Qt::Checked);
}

TEST_F(ImportDialog, StartRunsOnlyAfterYesAndShowsTheSummary)
{
    writeFile(dir.file("OUTIMP.CSV"), kWebBook);
    TfrmImport form;
    ASSERT_TRUE(ShowActive(form));
    auto* file = Child<QLineEdit>(form, "edtFilename");
    auto* source = Child<QLineEdit>(form, "edtSource");
    auto* yes = Child<QLineEdit>(form, "edtYes");
    auto* start = Child<QPushButton>(form, "cmdOK");
    // The source label starts as OUTLOOK before the user types anything.
    EXPECT_EQ(source->text(), "OUTLOOK");
    // Start stays off until YES is typed.
    EXPECT_FALSE(start->isEnabled());

    // Keyboard walk: Enter moves on from the list to the source and on to the file name.
    QTest::keyClick(Child<QListWidget>(form, "lstBox"), Qt::Key_Return);
    EXPECT_TRUE(source->hasFocus());
    source->selectAll();
    TypeText(source, "web");
    // Typed text is turned to upper case as it is entered.
    EXPECT_EQ(source->text(), "WEB");
    QTest::keyClick(source, Qt::Key_Return);
    EXPECT_TRUE(file->hasFocus());

    // A missing file and a blank source are marked and keep Start off.
    file->selectAll();
    TypeText(file, "nothere.csv");
    // Leave moves focus away, which is when the file name gets checked.
    Leave(file);
    EXPECT_TRUE(isYellow(file));
    EXPECT_EQ(file->toolTip(), "File not found");
    TypeInto(yes, "yes");
    EXPECT_EQ(yes->text(), "YES");
    // Even with YES typed, the missing file keeps Start off.
    EXPECT_FALSE(start->isEnabled());
    // The chooser puts the real file back.
    SetFileChooserHandler([&](FileChoice, const QString&, const QString&, const QString& filter) {
        // The chooser must be asked with a filter that offers *.CSV.
        EXPECT_TRUE(filter.contains("*.CSV"));
        return dir.file("OUTIMP.CSV");
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdBrowse"), Qt::LeftButton);
    EXPECT_FALSE(isYellow(file));
    EXPECT_TRUE(start->isEnabled());

    // The queued No answers the confirmation for the first click, so no contact is added. The
    // second click has no queued answer and is expected to import.
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 0);
    QTest::mouseClick(start, Qt::LeftButton);
    // Two data rows give two records, and the summary counts companies and contacts separately.
    EXPECT_EQ(boxes.last(), "info: 2 records imported. 2 companies and 2 contacts added.");
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE impsrce = 'WEB'"), 2);
    // After an import YES is cleared and Start turns off, so each run needs a fresh confirmation.
    EXPECT_TRUE(yes->text().isEmpty());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(Child<QLabel>(form, "staText")->text(), "Ready");

    // A faulty line: told with its number, nothing merged.
    writeFile(dir.file("bad.csv"), "First Name,Last Name\r\nAnn,Lee\r\nBen,O\"de\r\n");
    file->setText(dir.file("bad.csv"));
    // Called directly because setting the text in code is not followed by a Leave.
    form.refreshFromFile();
    // Clear is ticked, yet the count below stays 2: the faulty file stops the run before anything
    // is cleared.
    Child<QCheckBox>(form, "chkClear")->setChecked(true);
    TypeInto(yes, "YES");
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(boxes.last().startsWith("error: ")) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains("Line 3: a quotation mark is out of place"));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE impsrce = 'WEB'"), 2);

    // Closing stores the list, the file and the source.
    form.reject();
    EXPECT_EQ(SqlQuery("SELECT impsrce FROM prefer").scalar().toString(), "WEB");
    EXPECT_TRUE(SqlQuery("SELECT outimplist FROM prefer").scalar().toString().startsWith("First Name"));
}

TEST_F(ImportDialog, ElevenKDialogWarnsOfAMissingListAndImports)
{
    Tfrm11K form;
    ASSERT_TRUE(ShowActive(form));
    auto* dirEdit = Child<QLineEdit>(form, "dirEdit");
    EXPECT_TRUE(dirEdit->hasFocus());
    // The list directory is marked yellow as soon as the form opens.
    EXPECT_TRUE(isYellow(dirEdit));
    QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(boxes.last(), "warning: File 11K.TXT does not exist in the directory specified");
    form.grab().save(ShotDir() + "/frm11K.png");

    // Three lines, one of them not an address; the import is expected to add two records.
    writeFile(dir.file("11k.txt"), "a@example.com\nB@Example.com\nbad line\n");
    dirEdit->setFocus();
    dirEdit->selectAll();
    // Emptying the field and leaving it fills it back with the store's data directory.
    QTest::keyClick(dirEdit, Qt::Key_Backspace);
    Leave(dirEdit);
    EXPECT_EQ(dirEdit->text(), dir.store().dataDir());
    EXPECT_FALSE(isYellow(dirEdit));
    QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(boxes.last(), "info: Import process completed. 2 records added.");
    // The import is expected to create exactly one company named 11K 001.
    EXPECT_EQ(countOf("SELECT count(*) FROM company WHERE name = '11K 001'"), 1);
}
