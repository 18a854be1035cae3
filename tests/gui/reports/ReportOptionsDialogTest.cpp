// The report options dialog driven as a user drives it: each kind's groups and captions, the
// field checks, and runs to the preview, the printer, a PDF file and a spreadsheet file.
#include "core/reports/ReportRegister.h"
#include "core/reports/ReportTemplates.h"
#include "core/security/DesignerLock.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/reports/TfrmReports.h"
#include "gui/selection/TfrmSeledata.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::gui;

namespace {

// Each test gets a fresh data folder, a filled report register, the report templates written as at
// start-up, and a fixed clock. The fixed clock makes the default date range known: from the first
// of the clock's month to the clock's day.
class ReportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        test::FillReportRegister();
        reports::ReportTemplates::writeMissing(dir.path()); // as start-up does
        Clock::setNowForTesting([] { return QDateTime(QDate(2024, 3, 20), QTime(10, 0)); });
    }
    void TearDown() override
    {
        // The modal handler and the clock override are cleared so that neither outlives the test.
        SetModalHandler({});
        Clock::setNowForTesting({});
    }
    template <typename T>
    static T* child(QWidget& w, const char* name)
    {
        // A missing widget is reported by name as a non-fatal failure and gives null.
        T* c = w.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Types into a field as a user does and leaves it with Tab.
    static void type(QWidget& dlg, const char* name, const QString& text)
    {
        auto* edit = child<QWidget>(dlg, name);
        edit->setFocus();
        // The dialog is made active so that focus and the Tab leave behave as they would for a
        // user.
        QApplication::setActiveWindow(&dlg);
        if (auto* line = qobject_cast<QLineEdit*>(edit))
            line->selectAll();
        else if (auto* spin = qobject_cast<QSpinBox*>(edit))
            spin->selectAll();
        // Select all then Delete empties the field. Empty text leaves it empty, which the tests
        // use to trigger default filling.
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
        // The events are processed so that the leave checks, and any confirmation box they raise,
        // finish before the caller reads the field.
        QApplication::processEvents();
    }
    static void shot(QWidget& w, const QString& name)
    {
        // Screenshots go into a shots folder under the tools directory, which is created when
        // absent.
        const QString folder = QDir(QStringLiteral(ZEPHRA_TOOLS_DIR)).filePath(QStringLiteral("shots"));
        QDir().mkpath(folder);
        w.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The text of a PDF file as pdftotext reads it.
    static QString pdfText(const QString& path)
    {
        QProcess p;
        // "-" sends the text to standard output. The call waits up to 30 seconds, then reads
        // whatever was written.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    test::TestDataDir dir;
    test::MessageRecorder boxes;
};

TEST_F(ReportDialog, EachKindShowsItsCaptionAndGroupsWithoutAHole)
{
    struct Case {
        int code;
        const char* caption;
        bool dates, meeting, options;
        const char* pdf;
        const char* xlsx;
    } cases[] = {
        {600000, "Print Meeting Analysis Report", true, true, false, "MEETANLY.PDF", "MEETANLY.XLSX"},
        {600005, "Print Referral Analysis Report For Provisions", true, false, false, "REFPROV.PDF", "REFPROV.XLSX"},
        {600010, "Print Referral Analysis Report For Receipts", true, false, false, "REFRCT.PDF", "REFRCT.XLSX"},
        {600015, "Print Contact Reminder Report", true, false, false, "CONRMD.PDF", "CONRMD.XLSX"},
        {600020, "Print Birthday List", true, false, false, "BDAY.PDF", "BDAY.XLSX"},
        {0, "Print Contact List", false, false, true, "CONTACT.PDF", "CONTACT.XLSX"},
    };
    // The meeting dialog comes first in the table and its height is recorded. Every other kind
    // must be shorter, so this relies on 600000 being first.
    int meetingHeight = 0;
    for (const Case& c : cases) {
        TfrmReports dlg(c.code);
        dlg.show();
        QApplication::processEvents();
        EXPECT_EQ(dlg.windowTitle(), c.caption);
        auto* dates = child<QGroupBox>(dlg, "grpDates");
        EXPECT_EQ(dates->isVisible(), c.dates) << c.code;
        EXPECT_EQ(child<QGroupBox>(dlg, "grpMeeting")->isVisible(), c.meeting) << c.code;
        auto* options = child<QGroupBox>(dlg, "grpOptions");
        EXPECT_EQ(options->isVisible(), c.options) << c.code;
        EXPECT_EQ(child<QLineEdit>(dlg, "edtFilename")->text(), c.pdf);
        EXPECT_EQ(child<QLineEdit>(dlg, "edtExportfile")->text(), c.xlsx);
        EXPECT_FALSE(child<QLineEdit>(dlg, "edtFilename")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dlg, "cmdFormat")->isVisible());
        // The first visible group sits at the top: hidden groups leave no gap.
        QWidget* first = c.dates ? static_cast<QWidget*>(dates) : options;
        EXPECT_LT(first->y(), 20) << c.code;
        if (c.code == 600000)
            meetingHeight = dlg.height();
        else
            EXPECT_LT(dlg.height(), meetingHeight) << c.code;
        // Date kinds start with the default range and focus on the first date. The contact list
        // focuses on the summary box.
        if (c.dates) {
            EXPECT_EQ(child<QLineEdit>(dlg, "datDate1")->text(), "01/03/2024");
            EXPECT_EQ(child<QLineEdit>(dlg, "datDate2")->text(), "20/03/2024");
            EXPECT_TRUE(child<QLineEdit>(dlg, "datDate1")->hasFocus());
        } else {
            EXPECT_TRUE(child<QCheckBox>(dlg, "chkSummary")->hasFocus());
        }
        shot(dlg, QStringLiteral("frmReports_%1").arg(c.code));
    }
    TfrmReports birthday(600020);
    EXPECT_EQ(child<QGroupBox>(birthday, "grpDates")->title(), "Birthdays Falling Between");
}

TEST_F(ReportDialog, FieldChecksMarkTheFieldAndBlockPrinting)
{
    TfrmReports dlg(600020);
    dlg.show();
    auto* ok = child<QPushButton>(dlg, "cmdOK");
    auto* end = child<QLineEdit>(dlg, "datDate2");
    struct DateCase {
        const char* start;
        const char* end;
        const char* shownEnd;
        const char* hint;
    } dates[] = {
        {"01/12/2024", "05/01/2025", "05/01/2025", "Ending date must be earlier than or equal 31/12/2024"},
        {"01/12/2024", "31/12/2024", "31/12/2024", ""},
        {"01/12/2024", "30/11/24", "30/11/2024", "Ending date must be later than or equal to starting date"},
        {"", "", "20/03/2024", ""}, // empty dates take the first of the month and today
    };
    for (const DateCase& c : dates) {
        type(dlg, "datDate1", QString::fromUtf8(c.start));
        type(dlg, "datDate2", QString::fromUtf8(c.end));
        EXPECT_EQ(end->text(), c.shownEnd);
        EXPECT_EQ(end->toolTip(), c.hint) << c.end;
        // OK is enabled only when the end date shows no hint.
        EXPECT_EQ(ok->isEnabled(), QString::fromUtf8(c.hint).isEmpty()) << c.end;
    }
    // After the empty case, the start date holds the first of the fixed clock's month.
    EXPECT_EQ(child<QLineEdit>(dlg, "datDate1")->text(), "01/03/2024");

    TfrmReports meeting(600000);
    meeting.show();
    auto* to = child<QSpinBox>(meeting, "spnTo");
    EXPECT_FALSE(to->isEnabled()); // "No Contact" is ticked at first
    // Unticking enables the count range so both spin boxes can be typed into.
    child<QCheckBox>(meeting, "chkZerocomm")->setChecked(false);
    type(meeting, "spnFrom", "3");
    type(meeting, "spnTo", "2");
    EXPECT_EQ(to->toolTip(), "Ending count must be greater than or equal to the starting count");
    EXPECT_FALSE(child<QPushButton>(meeting, "cmdOK")->isEnabled());
    // Emptying the end count sets it to 999999, which clears the hint and enables OK again.
    type(meeting, "spnTo", "");
    EXPECT_EQ(to->value(), 999999);
    EXPECT_TRUE(child<QPushButton>(meeting, "cmdOK")->isEnabled());
}

TEST_F(ReportDialog, FileNamesFollowTheirRulesAndAskBeforeOverwriting)
{
    TfrmReports dlg(0);
    dlg.show();
    child<QRadioButton>(dlg, "rdoExport")->setChecked(true);
    auto* xlsx = child<QLineEdit>(dlg, "edtExportfile");
    // An empty export name goes back to the kind's default.
    type(dlg, "edtExportfile", "");
    EXPECT_EQ(xlsx->text(), "CONTACT.XLSX");
    // LIST.XLSX is created so that the next name clashes. The typed "list" is put in capitals and
    // given the .XLSX extension before the overwrite question.
    QFile(dir.file("LIST.XLSX")).open(QIODevice::WriteOnly);
    boxes.queueAnswer(QMessageBox::No);
    type(dlg, "edtExportfile", "list");
    EXPECT_EQ(xlsx->text(), "LIST.XLSX");
    EXPECT_EQ(boxes.last(), "confirm: File name LIST.XLSX exists. Do you wish to overwrite?");
    EXPECT_EQ(xlsx->toolTip(), "File name already exists");
    // Answering No keeps the field marked and blocks printing; the Yes below accepts the same
    // name.
    EXPECT_FALSE(child<QPushButton>(dlg, "cmdOK")->isEnabled());
    boxes.queueAnswer(QMessageBox::Yes);
    type(dlg, "edtExportfile", "list");
    EXPECT_TRUE(child<QPushButton>(dlg, "cmdOK")->isEnabled());

    child<QRadioButton>(dlg, "rdoFile")->setChecked(true);
    // The quotes are stripped, the name is put in capitals and the PDF extension is added.
    type(dlg, "edtFilename", "\"summary\"");
    EXPECT_EQ(child<QLineEdit>(dlg, "edtFilename")->text(), "SUMMARY.PDF");
}

TEST_F(ReportDialog, PrintWritesEachOutputAndRestoresTheDialog)
{
    TfrmReports dlg(600020);
    dlg.show();
    type(dlg, "datDate1", "01/01/2023");
    type(dlg, "datDate2", "31/12/2023");
    // Spreadsheet
    child<QRadioButton>(dlg, "rdoExport")->setChecked(true);
    // Each run leaves the status at Ready with the groups enabled again. The report title is built
    // from the two dates.
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(dir.file("BDAY.XLSX")));
    EXPECT_EQ(dlg.statusText(), "Ready");
    EXPECT_TRUE(child<QWidget>(dlg, "grpDates")->isEnabled());
    EXPECT_EQ(AppState::instance().reportTitle, "Birthday List From Dates 01/01/2023 To 31/12/2023");
    // PDF
    child<QRadioButton>(dlg, "rdoFile")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(dir.file("BDAY.PDF")));
    // Screen: the preview gets the pages.
    child<QRadioButton>(dlg, "rdoScreen")->setChecked(true);
    int previewPages = 0;
    // This handler only reads the preview's page count and accepts the dialog.
    SetModalHandler([&](QDialog& d) {
        if (auto* p = qobject_cast<FrmMyprevue*>(&d))
            previewPages = int(p->document().pages.size());
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(previewPages, 1);
    // Printer: the print dialog is answered with a PDF printer; on a machine without a printer
    // the user is offered a PDF file instead and names it.
    const QString printed = dir.file("printed.pdf");
    // The print dialog is pointed at the same PDF path the file chooser returns. So the file
    // exists afterwards whether or not a printer is installed.
    SetModalHandler([&](QDialog& d) {
        if (auto* p = qobject_cast<QPrintDialog*>(&d)) {
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            p->printer()->setOutputFileName(printed);
        }
        return int(QDialog::Accepted);
    });
    const bool noPrinter = QPrinterInfo::availablePrinters().isEmpty();
    if (noPrinter)
        boxes.queueAnswer(QMessageBox::Yes);
    SetFileChooserHandler([&](FileChoice, const QString&, const QString&, const QString&) { return printed; });
    child<QRadioButton>(dlg, "rdoPrinter")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    SetFileChooserHandler({});
    EXPECT_TRUE(QFile::exists(printed));
    if (noPrinter) {
        EXPECT_EQ(boxes.messages(), QStringList{"confirm: No printer is installed.\nDo you want to save the report as a PDF "
                                                "file instead?"});
        boxes.clear();
    }
    // Besides the no-printer question, the run must raise no box.
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join(QLatin1Char('\n')).toStdString();
    // Nothing in range: the information box, the dialog stays usable.
    type(dlg, "datDate1", "01/04/2023");
    type(dlg, "datDate2", "05/04/2023");
    // This range has no data, so the run ends in an information box instead of output.
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(boxes.last(), "info: No data available within criteria selected");
    EXPECT_TRUE(child<QPushButton>(dlg, "cmdOK")->isEnabled());
    // No busy cursor is left behind after the run.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ReportDialog, MissingTemplateIsReportedAndTheDialogCloses)
{
    // Only the template for contacts with communications is removed. Opening works, and unticking
    // switches to the missing file, which shows an error naming it in capitals and closes the
    // dialog.
    QFile::remove(dir.file("repCocom.rtm"));
    TfrmReports dlg(600000);
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible()); // "No Contact" prints with repNocom.rtm, which is there
    child<QCheckBox>(dlg, "chkZerocomm")->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ(boxes.last(), "error: Report file REPCOCOM.RTM not found");
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ReportDialog, CancelStopsTheRunAndLeavesNoFile)
{
    TfrmReports dlg(0);
    dlg.show();
    child<QRadioButton>(dlg, "rdoExport")->setChecked(true);
    bool wasRunning = false;
    // The first progress step lets events through: the user presses Cancel then.
    QTimer::singleShot(0, &dlg, [&] {
        // Inside the run, the options group is disabled; Cancel is pressed while it is still
        // running.
        wasRunning = dlg.isRunning();
        EXPECT_FALSE(child<QWidget>(dlg, "grpOptions")->isEnabled());
        QTest::mouseClick(child<QPushButton>(dlg, "cmdCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(wasRunning);
    EXPECT_TRUE(dlg.isVisible()); // Cancel stopped the run, not the dialog
    // Neither the export nor its .part file remains after the cancel.
    EXPECT_FALSE(QFile::exists(dir.file("CONTACT.XLSX")));
    EXPECT_FALSE(QFile::exists(dir.file("CONTACT.XLSX.part")));
    EXPECT_EQ(dlg.statusText(), "Ready");
    EXPECT_TRUE(child<QWidget>(dlg, "grpOptions")->isEnabled());
}

TEST_F(ReportDialog, ReminderSaysHowManyContactsWereLeftOff)
{
    TfrmReports dlg(600015);
    dlg.show();
    type(dlg, "datDate1", "01/01/2024");
    type(dlg, "datDate2", "31/12/2024");
    child<QRadioButton>(dlg, "rdoExport")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dlg, "cmdOK"), Qt::LeftButton);
    // The status line reports the contacts left off; the register's data yields one such contact.
    EXPECT_EQ(dlg.statusText(), "Ready - 1 recurring contact without a first-contact date was left off.");
}

TEST_F(ReportDialog, EnterWalksTheFieldsAndLeavesEachOne)
{
    TfrmReports dlg(600000);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // Unticking enables the two count fields, so they take part in the walk.
    child<QCheckBox>(dlg, "chkZerocomm")->setChecked(false);
    child<QLineEdit>(dlg, "datDate1")->setFocus();
    QStringList walked;
    // Seven Enter presses walk every field, and the walk ends on the first output choice.
    for (int i = 0; i < 7; ++i) {
        walked << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    EXPECT_EQ(walked, (QStringList{"datDate1", "datDate2", "cboType", "chkZerocomm", "spnFrom", "spnTo", "rdoScreen"}));
}

TEST_F(ReportDialog, ShiftF10UnlocksFormat)
{
    DesignerLock::setPassword(QStringLiteral("qwerty"));
    TfrmReports dlg(0);
    dlg.show();
    EXPECT_FALSE(child<QPushButton>(dlg, "cmdFormat")->isVisible());
    // The button appears on Shift+F10 only when the unlocked flag is set; the test sets that flag
    // directly.
    AppState::instance().designerUnlocked = true; // as the password dialog leaves it
    QTest::keyClick(&dlg, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(child<QPushButton>(dlg, "cmdFormat")->isVisible());
}

TEST_F(ReportDialog, EveryReportsMenuItemOpensItsKind)
{
    AppState::instance().userLevel = 0;
    FrmMain main;
    WireCommands(main);
    QStringList captions;
    // Every report dialog opened from the menu is recorded by its title and rejected.
    SetModalHandler([&](QDialog& d) {
        if (auto* r = qobject_cast<TfrmReports*>(&d))
            captions << r->windowTitle();
        return int(QDialog::Rejected);
    });
    for (const char* item : {"mnuRepMeeting", "mnuRepProvision", "mnuRepReceipt", "mnuRepReminder", "mnuRepBirthday"})
        main.action(QString::fromUtf8(item))->trigger();
    EXPECT_EQ(captions, (QStringList{"Print Meeting Analysis Report", "Print Referral Analysis Report For Provisions",
                                     "Print Referral Analysis Report For Receipts", "Print Contact Reminder Report",
                                     "Print Birthday List"}));
    // The contact list kind has no menu item here, so it is opened directly with code 0.
    OpenReportOptions(nullptr, 0);
    EXPECT_EQ(captions.last(), "Print Contact List");
}

TEST_F(ReportDialog, ListOfTheSelectionReviewPrintsTheSelectedContacts)
{
    FrmMain main;
    WireCommands(main);
    TfrmSeledata review;
    auto* list = child<QPushButton>(review, "cmdList");
    ASSERT_TRUE(list->isEnabled());
    QString caption;
    // The handler picks PDF output and runs the report, so CONTACT.PDF is written before the
    // dialog is rejected.
    SetModalHandler([&](QDialog& d) {
        auto* r = qobject_cast<TfrmReports*>(&d);
        if (!r)
            return int(QDialog::Rejected);
        caption = r->windowTitle();
        r->show();
        child<QRadioButton>(*r, "rdoFile")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(*r, "cmdOK"), Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_EQ(caption, "Print Contact List");
    // The PDF must contain the two selected contacts and not the two unselected ones.
    const QString text = pdfText(dir.file("CONTACT.PDF"));
    EXPECT_TRUE(text.contains("Ali Hassan")) << text.toStdString();
    EXPECT_TRUE(text.contains("Chong Wei")) << text.toStdString();
    EXPECT_FALSE(text.contains("Betty Lim")) << text.toStdString();
    EXPECT_FALSE(text.contains("Devi Nair")) << text.toStdString();
}

} // namespace
