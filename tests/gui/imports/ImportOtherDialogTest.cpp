/*
 * Covers TfrmImport in its OtherSoftwareModule mode and the TfrmImportWizard that Start opens for
 * Other Sources. Tests pick a kind in cboSoftware, point dirEdit at a QTemporaryDir and type YES.
 * The modal step is then run by the SetModalHandler callback, which receives the dialog, drives it
 * and returns its result code. TearDown resets both the chooser and the modal handler. Stored
 * choices are read back from the prefer table, and a fresh form is built to show they are
 * reloaded.
 */
#include "core/datastore/SqlQuery.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/imports/TfrmImport.h"
#include "gui/imports/TfrmImportWizard.h"
#include "gui/shell/FileChooser.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Passing empty bytes creates an empty file, which is enough where only the file's existence is
// checked.
void otherDialogWrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns the single value as text; a null result gives an empty string.
QString otherDialogText(const char* sql)
{
    return SqlQuery(QString::fromLatin1(sql)).scalar().toString();
}

} // namespace

class ImportOtherDialog : public ::testing::Test {
protected:
    void SetUp() override { dir.initialise(); }
    void TearDown() override
    {
        SetFileChooserHandler({});
        SetModalHandler({});
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(ImportOtherDialog, LocationIsCheckedForEachSoftwareAndTheChoiceIsStored)
{
    // The temporary directory and its files are removed when the test ends.
    QTemporaryDir loc;
    otherDialogWrite(loc.filePath("ARDATA.DAT"), "");
    TfrmImport form(TfrmImport::OtherSoftwareModule);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Import Contacts From Other Software");
    auto* software = Child<QComboBox>(form, "cboSoftware");
    auto* location = Child<QLineEdit>(form, "dirEdit");
    auto* source = Child<QLineEdit>(form, "edtSource");
    auto* clear = Child<QCheckBox>(form, "chkClear");
    auto* yes = Child<QLineEdit>(form, "edtYes");
    auto* start = Child<QPushButton>(form, "cmdOK");
    EXPECT_TRUE(software->hasFocus());
    EXPECT_EQ(software->currentIndex(), 0);
    EXPECT_EQ(source->text(), "OUTLOOK"); // the label shared with the address-book import
    // In this mode the file name and the column list are hidden.
    EXPECT_FALSE(Child<QLineEdit>(form, "edtFilename")->isVisible());
    EXPECT_FALSE(Child<QWidget>(form, "lstBox")->isVisible());

    // The data directory itself is refused as the location.
    EXPECT_EQ(location->text(), dir.path());
    EXPECT_TRUE(IsMarkedYellow(location));
    EXPECT_EQ(location->toolTip(), "Source location cannot be the same as the target directory");
    TypeInto(yes, "yes");
    // YES does not enable Start while the location is refused.
    EXPECT_FALSE(start->isEnabled());
    form.grab().save(ShotDir() + "/frmImportOther.png");

    // Enter walks from the software list to the source and the location.
    software->setFocus();
    QTest::keyClick(software, Qt::Key_Return);
    EXPECT_TRUE(source->hasFocus());
    QTest::keyClick(source, Qt::Key_Return);
    EXPECT_TRUE(location->hasFocus());
    // ReplaceAndLeave puts in the new text and moves focus away, so the check runs.
    ReplaceAndLeave(location, loc.path());
    EXPECT_FALSE(IsMarkedYellow(location));
    EXPECT_TRUE(start->isEnabled());

    // With no ARPAC.DAT present, the tooltip names the missing file and Start turns off.
    software->setCurrentIndex(1);
    EXPECT_EQ(location->toolTip(), "Import file ARPAC.DAT not found");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    // Index 3 ticks Clear and locks it, and Start comes back on for the same location.
    software->setCurrentIndex(3);
    EXPECT_TRUE(clear->isChecked());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    // A text of no item is checked as other sources but leaves Clear free.
    software->setEditText("Some Program");
    EXPECT_TRUE(clear->isEnabled());

    // The backup question answered No stops every kind, "Other Sources" included.
    software->setCurrentIndex(3);
    // Set by the handler if any modal dialog opens; it must stay false after the No.
    bool wizardShown = false;
    SetModalHandler([&](QDialog&) {
        wizardShown = true;
        return int(QDialog::Rejected);
    });
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_FALSE(wizardShown);
    EXPECT_EQ(boxes.last(), "confirm: Have you perform a backup of the data files?");

    // Index 1 is chosen before Cancel so that this index is the stored one.
    software->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>(form, "cmdCancel"), Qt::LeftButton);
    // The software is stored as its index, 1, joined with the location and the source label.
    EXPECT_EQ(otherDialogText("SELECT impsoftware || '|' || implocation || '|' || impsrce FROM prefer"),
              "1|" + loc.path() + "|OUTLOOK");
    // Built but not shown: the constructor alone must load the stored choices.
    TfrmImport again(TfrmImport::OtherSoftwareModule);
    EXPECT_EQ(Child<QComboBox>(again, "cboSoftware")->currentIndex(), 1);
    EXPECT_EQ(Child<QLineEdit>(again, "dirEdit")->text(), loc.path());
}

// The wizard over a CSV file: the proposal, a saved mapping reloaded after changes, then the
// merge. Each page is rendered for a look.
TEST_F(ImportOtherDialog, OtherSourcesWizardMapsTheColumnsAndMerges)
{
    QTemporaryDir loc;
    // Three rows: a full one, one with no name and one with no email.
    otherDialogWrite(loc.filePath("IMPORT.TXT"), "Email,Company,Name\r\nann@acme.test,Acme,Ann Tan\r\n"
                                                 "bob@acme.test,Acme,\r\n,Acme,No Mail\r\n");
    TfrmImport form(TfrmImport::OtherSoftwareModule);
    ASSERT_TRUE(ShowActive(form));
    Child<QComboBox>(form, "cboSoftware")->setCurrentIndex(3);
    ReplaceAndLeave(Child<QLineEdit>(form, "dirEdit"), loc.path());
    // FAIR tags the imported contacts so the query at the end can find them.
    ReplaceAndLeave(Child<QLineEdit>(form, "edtSource"), "FAIR");
    TypeInto(Child<QLineEdit>(form, "edtYes"), "YES");
    auto* start = Child<QPushButton>(form, "cmdOK");
    ASSERT_TRUE(start->isEnabled());

    // Runs when Start opens the wizard. A wrong dialog type is rejected so the test goes on and
    // reports the failed expectation.
    SetModalHandler([&](QDialog& d) {
        auto* wizard = qobject_cast<TfrmImportWizard*>(&d);
        EXPECT_NE(wizard, nullptr);
        if (!wizard)
            return int(QDialog::Rejected);
        // Shown so that grab() and page changes work as they would on screen.
        wizard->show();
        auto* file = Child<QLineEdit>(*wizard, "edtWizFile");
        // The wizard starts with IMPORT.TXT from the chosen location.
        EXPECT_EQ(file->text(), loc.filePath("IMPORT.TXT"));
        wizard->grab().save(ShotDir() + "/frmImportWizard1.png");
        // A missing file keeps the wizard on its first page.
        file->setText(loc.filePath("nothere.csv"));
        wizard->next();
        EXPECT_EQ(wizard->currentId(), TfrmImportWizard::FilePage);
        EXPECT_TRUE(boxes.last().contains("not found")) << boxes.last().toStdString();
        file->setText(loc.filePath("IMPORT.TXT"));
        wizard->next();
        EXPECT_EQ(wizard->currentId(), TfrmImportWizard::PreviewPage);
        auto* preview = Child<QTableWidget>(*wizard, "grdWizPreview");
        // Three data rows, with the heading line left out.
        EXPECT_EQ(preview->rowCount(), 3);
        // Headings are shown as number and name, numbered from 1.
        EXPECT_EQ(preview->horizontalHeaderItem(1)->text(), "2: Company");
        EXPECT_EQ(preview->item(0, 2)->text(), "Ann Tan");
        wizard->grab().save(ShotDir() + "/frmImportWizard2.png");
        wizard->next();
        EXPECT_EQ(wizard->currentId(), TfrmImportWizard::MappingPage);
        // Proposed: columns 1 to 4 in the field order (the file has three).
        auto* co = Child<QComboBox>(*wizard, "cboMapConame");
        auto* person = Child<QComboBox>(*wizard, "cboMapConname");
        auto* mail = Child<QComboBox>(*wizard, "cboMapConemail");
        auto* hp = Child<QComboBox>(*wizard, "cboMapHphone");
        EXPECT_EQ(co->currentText(), "1: Email");
        EXPECT_EQ(hp->currentText(), "(none)");
        // Item data is the zero-based column: findData(1) picks "2: Company", findData(2) Name and
        // findData(0) Email.
        co->setCurrentIndex(co->findData(1));
        person->setCurrentIndex(person->findData(2));
        mail->setCurrentIndex(mail->findData(0));
        auto* name = Child<QComboBox>(*wizard, "cboMapName");
        name->setEditText("Fair list");
        QTest::mouseClick(Child<QPushButton>(*wizard, "cmdMapSave"), Qt::LeftButton);
        // The saved name is inserted as the first entry of the list.
        EXPECT_EQ(name->findText("Fair list"), 0);
        wizard->grab().save(ShotDir() + "/frmImportWizard3.png");
        // Changed by mistake, then the saved mapping is loaded back.
        co->setCurrentIndex(0);
        mail->setCurrentIndex(0);
        // The name is typed again to choose which mapping to load.
        name->setEditText("Fair list");
        QTest::mouseClick(Child<QPushButton>(*wizard, "cmdMapLoad"), Qt::LeftButton);
        EXPECT_EQ(co->currentText(), "2: Company");
        EXPECT_EQ(mail->currentText(), "1: Email");
        // The mapping numbers fields from 1, so columns 1, 2 and 0 become Field2, Field3 and
        // Field1. The hphone field is left at (none), so it does not appear.
        EXPECT_EQ(wizard->mapping().text(), (QStringList{"coname=Field2", "conname=Field3", "conemail=Field1"}));
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(start, Qt::LeftButton);
    // Two of the three rows are expected to be imported.
    EXPECT_EQ(boxes.last(), "info: 2 records imported");
    // Expected: the row with no name is stored under its email address, with the part before "@"
    // as short name. Ann Tan keeps her full name as both.
    EXPECT_EQ(otherDialogText("SELECT group_concat(c.name || ':' || k.name || ':' || k.shortname, ';') FROM contact k "
                              "JOIN company c ON c.record = k.corecno WHERE k.impsrce = 'FAIR'"),
              "Acme:Ann Tan:Ann Tan;Acme:bob@acme.test:bob");
    EXPECT_EQ(Child<QLabel>(form, "staText")->text(), "Ready");
    EXPECT_TRUE(Child<QLineEdit>(form, "edtYes")->text().isEmpty());
    // The mapping stays for the next import.
    ImportWizardMapping kept;
    // load() finds the mapping by name after the wizard has closed.
    EXPECT_TRUE(ImportWizardMapping::load("Fair list", kept));
}

// The 1.5 KB workbook that once took the program down: a row numbered two thousand million.
// The wizard stays on its first page and says why.
TEST_F(ImportOtherDialog, AWorkbookPastTheSheetLimitsIsRefusedOnTheFilePage)
{
    QTemporaryDir loc;
    const QString book = loc.filePath("claims.xlsx");
    // The test needs python3 at /usr/bin. The script writes a minimal workbook with one sheet
    // holding one inline-text cell in that far row.
    QProcess python;
    python.start("/usr/bin/python3", {"-c", R"PY(
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/workbook.xml', '<workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>'
               '</workbook>' % ns)
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
               'relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="worksheet"/>'
               '</Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData><row r="2000000000"><c r="A2000000000" '
               't="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>' % ns)
)PY",
                                      book});
    // At most 60 seconds for the script; a timeout stops the test.
    ASSERT_TRUE(python.waitForFinished(60000));
    // On failure the script's error output is printed.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();

    TfrmImport form(TfrmImport::OtherSoftwareModule);
    ASSERT_TRUE(ShowActive(form));
    Child<QComboBox>(form, "cboSoftware")->setCurrentIndex(3);
    ReplaceAndLeave(Child<QLineEdit>(form, "dirEdit"), loc.path());
    TypeInto(Child<QLineEdit>(form, "edtYes"), "YES");
    bool refused = false;
    // refused is set only if next() leaves the wizard on its file page.
    SetModalHandler([&](QDialog& d) {
        auto* wizard = qobject_cast<TfrmImportWizard*>(&d);
        if (!wizard)
            return int(QDialog::Rejected);
        wizard->show();
        Child<QLineEdit>(*wizard, "edtWizFile")->setText(book);
        wizard->next();
        refused = wizard->currentId() == TfrmImportWizard::FilePage;
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(refused);
    // The warning gives the sheet limit, row 1,048,576, as the reason.
    EXPECT_EQ(boxes.last(), "warning: The file cannot be imported.\nThe worksheet has a row past row 1,048,576, the "
                            "last a worksheet can hold");
    // After the refusal the status returns to Ready.
    EXPECT_EQ(Child<QLabel>(form, "staText")->text(), "Ready");
}
