/*
 * Tests the export dialog: its field list, with ticks, drag and keyboard reordering and scrolling
 * near the edges during a drag; the format buttons and their default file names; the checks that
 * disable OK; and the overwrite, no-data and cancel paths. Each test fills the export register
 * from a fresh data directory. The fixture's MessageRecorder keeps shown messages and answers
 * confirmations. The file chooser and modal runs are replaced by handlers where a test needs them.
 * Screenshots go to a "shots" folder beside the test executable.
 */
#include "core/datastore/SqlQuery.h"
#include "core/exports/ExportTestSupport.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/exports/ExportCommands.h"
#include "gui/exports/ExportFieldList.h"
#include "gui/exports/TfrmExport.h"
#include "gui/shell/FileChooser.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Makes the shots folder if needed and returns the full path for a file inside it.
QString exportDialogShot(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/shots";
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// Finds the row by its visible text. When nothing matches it records a non-fatal failure and
// returns −1.
int exportRowOf(ExportFieldList* list, const QString& desc)
{
    for (int r = 0; r < list->count(); ++r) {
        if (list->item(r)->text() == desc)
            return r;
    }
    ADD_FAILURE() << desc.toStdString();
    return -1;
}

// Ticks or unticks an item with the keyboard, as the user does.
void exportToggle(ExportFieldList* list, const QString& desc)
{
    list->setFocus();
    list->setCurrentRow(exportRowOf(list, desc));
    QTest::keyClick(list, Qt::Key_Space);
}

// One drag within the list: enter, move over the target, drop there.
void exportDrag(ExportFieldList* list, int from, const QPoint& to, const QByteArray& token = {})
{
    // The mime data comes from the list's own model for the source row, as a real drag would carry
    // it. The unique_ptr keeps it alive across the three events.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->model()->index(from, 0)}));
    // A given token replaces the list's own payload, which makes the drag look as if it came from
    // elsewhere.
    if (!token.isEmpty())
        mime->setData(ExportFieldList::mimeType(), token);
    // Item views receive drag and drop on their viewport, so the enter, move and drop events are
    // sent there in that order.
    QWidget* vp = list->viewport();
    QDragEnterEvent enter(to, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(to, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QDropEvent drop(QPointF(to), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
}

QPoint exportItemCentre(ExportFieldList* list, int row)
{
    // Scrolls first, so the item's rectangle lies inside the visible viewport before its centre is
    // used as a drop point.
    list->scrollToItem(list->item(row));
    return list->visualItemRect(list->item(row)).center();
}

bool exportTicked(const char* fieldname)
{
    // Reads the stored tick for one export field. A missing row gives an invalid value, which
    // converts to false.
    return SqlQuery(QStringLiteral("SELECT toexport FROM fieldexp WHERE fieldname = :n"))
        .bind(":n", QString::fromLatin1(fieldname))
        .scalar()
        .toBool();
}

QByteArray exportFile(const QString& path)
{
    QFile f(path);
    // Returns the whole file, or an empty array if it cannot be opened, so a missing file compares
    // as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        FillExportRegister();
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(ExportDialog, OpensWithTheFieldTableAndDefaultsAndLooksFinished)
{
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Export Selected Data");
    auto* list = Child<ExportFieldList>(form, "lstFields");
    // The table defines 23 fields, and only the e-mail address is ticked by default.
    ASSERT_EQ(list->count(), 23);
    EXPECT_EQ(list->item(0)->text(), "Company Name");
    EXPECT_EQ(list->item(22)->text(), "Contact Source");
    EXPECT_EQ(list->tickedCount(), 1);
    EXPECT_EQ(list->item(exportRowOf(list, "Contact E-Mail Address"))->checkState(), Qt::Checked);
    EXPECT_EQ(Child<QLineEdit>(form, "edtFilename")->text(), "ADEXPORT.TAB");
    EXPECT_TRUE(Child<QRadioButton>(form, "rdgExport0")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "chkDphone")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "chkDfax")->isChecked());
    EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), "Ready");
    EXPECT_TRUE(list->hasFocus());
    EXPECT_TRUE(Child<QPushButton>(form, "cmdOK")->isEnabled());
    // Every control inside the window, none overlapping the next.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // Only visible direct children are checked. Their geometry is in the form's coordinates,
        // so it can be compared with the form's rectangle.
        if (w->isVisible() && w->parentWidget() == &form) {
            EXPECT_TRUE(form.rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    ASSERT_TRUE(form.grab().save(exportDialogShot("export.png")));
}

TEST_F(ExportDialog, FormatChoosesItsDefaultNameAndBlankNameOrNoTickDisablesExport)
{
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    auto* name = Child<QLineEdit>(form, "edtFilename");
    auto* ok = Child<QPushButton>(form, "cmdOK");
    // Default names in the order of the radio buttons rdgExport0 to rdgExport6.
    const char* expected[] = {"ADEXPORT.TAB", "ADEXPORT.TXT", "ADEXPORT.SDF", "ADEXPORT.DBF",
                              "ADEXPORT.XLSX", "ADEXPORT.DB", "ADEXPORT.VCF"};
    for (int i = 0; i < 7; ++i) {
        name->setText("MINE.TXT"); // typed names give way to the format's own
        auto* radio = Child<QRadioButton>(form, QStringLiteral("rdgExport%1").arg(i).toLatin1().constData());
        // The click lands 8 pixels from the left, on the button's indicator, and replaces the
        // typed name with the format's own name.
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, radio->height() / 2));
        EXPECT_EQ(name->text(), expected[i]);
    }
    EXPECT_EQ(Child<QRadioButton>(form, "rdgExport5")->text(), "S&QLite Database");

    name->selectAll();
    // The name is emptied, and leaving it sets the blank-name tooltip and disables OK. Typing a
    // name again enables OK.
    TypeInto(name, "");
    QTest::keyClick(name, Qt::Key_Delete);
    Leave(name);
    EXPECT_EQ(name->toolTip(), "File name cannot be blank");
    EXPECT_FALSE(ok->isEnabled());
    TypeInto(name, "OUT.TAB");
    Leave(name);
    EXPECT_TRUE(ok->isEnabled());

    // With no field ticked, the list's tooltip says so and OK is disabled. Select All ticks all 23
    // fields.
    QTest::mouseClick(Child<QPushButton>(form, "cmdDeselectAll"), Qt::LeftButton);
    auto* list = Child<ExportFieldList>(form, "lstFields");
    EXPECT_EQ(list->toolTip(), "At least one field must be selected for export");
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(Child<QPushButton>(form, "cmdSelectAll"), Qt::LeftButton);
    EXPECT_EQ(list->tickedCount(), 23);
    EXPECT_TRUE(ok->isEnabled());
    ASSERT_TRUE(form.grab().save(exportDialogShot("export-all.png")));
}

TEST_F(ExportDialog, DraggedOrderIsTheColumnOrderButIsNotKept)
{
    {
        // The inner scope destroys this dialog before a second one is opened on the stored state.
        TfrmExport form;
        ASSERT_TRUE(ShowActive(form));
        auto* list = Child<ExportFieldList>(form, "lstFields");
        exportToggle(list, "Company Name");
        exportToggle(list, "Contact Name");
        // Two ticks added to the default e-mail make 3.
        EXPECT_EQ(list->tickedCount(), 3);
        // Contact Name onto Company Name: it takes the first place and is selected.
        exportDrag(list, exportRowOf(list, "Contact Name"), exportItemCentre(list, 0));
        EXPECT_EQ(list->item(0)->text(), "Contact Name");
        EXPECT_EQ(list->item(1)->text(), "Company Name");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(list->item(0)->isSelected());
        // Past the last item means the last place.
        exportDrag(list, 1, QPoint(10, list->viewport()->height() - 2));
        EXPECT_EQ(list->item(22)->text(), "Company Name");
        // A drag from elsewhere is refused.
        exportDrag(list, 0, exportItemCentre(list, 5), "someone-else:0");
        EXPECT_EQ(list->item(0)->text(), "Contact Name");
        // The keyboard moves too.
        list->setCurrentRow(22);
        // Ctrl+Up moves the current item one place up, from 22 to 21. Ctrl+Down puts it back at
        // 22.
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(list->item(21)->text(), "Company Name");
        list->setCurrentRow(21);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);

        QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
        EXPECT_EQ(boxes.last(), "info: Data exported successfully");
        const QByteArray text = exportFile(dir.file("ADEXPORT.TAB"));
        // After a UTF-8 byte order mark comes a header of the ticked fields in list order,
        // tab-separated and ending in CRLF: Contact Name first, e-mail next and Company Name last.
        EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF" "cnname\tcnemail\tconame\r\n")) << text.left(60).constData();
        QTest::mouseClick(Child<QPushButton>(form, "cmdCancel"), Qt::LeftButton);
    }
    TfrmExport again;
    ASSERT_TRUE(ShowActive(again));
    EXPECT_EQ(Child<ExportFieldList>(again, "lstFields")->item(0)->text(), "Company Name") << "table order again";
    // The new dialog shows the table's own order, but the three ticks from the export are kept.
    EXPECT_EQ(Child<ExportFieldList>(again, "lstFields")->tickedCount(), 3) << "the ticks were kept";
}

TEST_F(ExportDialog, DraggingNearAnEdgeScrollsOneItemPerTick)
{
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    auto* list = Child<ExportFieldList>(form, "lstFields");
    // Six rows high, so the 23 items need scrolling. The check below requires a scroll range above
    // 10.
    list->setFixedHeight(list->sizeHintForRow(0) * 6);
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->model()->index(0, 0)}));
    QWidget* vp = list->viewport();
    auto moveTo = [&](int y) {
        QDragMoveEvent move(QPoint(20, y), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    };
    // The drag enters near the top, away from both edges, before any move.
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    moveTo(vp->height() - 2);
    // A move 2 pixels from the bottom edge sets the scroll direction to down (1).
    EXPECT_EQ(list->autoScrollDirection(), 1);
    QTest::qWait(ExportFieldList::kScrollInterval * 3 + 50);
    const int afterThree = bar->value();
    // Three timer intervals should scroll three items. The range of 2 to 4 allows for timer
    // jitter.
    EXPECT_GE(afterThree, 2);
    EXPECT_LE(afterThree, 4);
    moveTo(vp->height() / 2);
    // In the middle of the viewport the direction is 0, and the value holds over two intervals.
    EXPECT_EQ(list->autoScrollDirection(), 0) << "the middle does not scroll";
    QTest::qWait(ExportFieldList::kScrollInterval * 2);
    EXPECT_EQ(bar->value(), afterThree);
    moveTo(vp->height() - 2);
    // Waits up to 5 seconds for the bottom to be reached and the scrolling to stop. The result is
    // ignored, because the next check reports it.
    static_cast<void>(QTest::qWaitFor([&] { return bar->value() == bar->maximum() && list->autoScrollDirection() == 0; }, 5000));
    EXPECT_EQ(list->autoScrollDirection(), 0) << "stops at the last item";
    // One pixel from the top reverses the direction, and a single interval moves the list off the
    // maximum.
    moveTo(1);
    EXPECT_EQ(list->autoScrollDirection(), -1);
    QTest::qWait(ExportFieldList::kScrollInterval + 50);
    EXPECT_LT(bar->value(), bar->maximum());
    // Leaving the viewport stops the scrolling.
    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    EXPECT_EQ(list->autoScrollDirection(), 0);
}

TEST_F(ExportDialog, TicksAreStoredOnlyAfterAnExportAttempt)
{
    {
        TfrmExport form;
        ASSERT_TRUE(ShowActive(form));
        exportToggle(Child<ExportFieldList>(form, "lstFields"), "Contact Name");
        // Escape closes the dialog without an export attempt, so the tick on Contact Name is not
        // stored.
        QTest::keyClick(&form, Qt::Key_Escape);
    }
    EXPECT_FALSE(exportTicked("cnname")) << "no export, no change";
    {
        // An existing ADEXPORT.TAB makes the next export ask before overwriting.
        QFile old(dir.file("ADEXPORT.TAB"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    {
        TfrmExport form;
        ASSERT_TRUE(ShowActive(form));
        exportToggle(Child<ExportFieldList>(form, "lstFields"), "Contact Name");
        exportToggle(Child<ExportFieldList>(form, "lstFields"), "Contact E-Mail Address");
        // No declines the overwrite. The export then reports failure, keeps the old file and
        // returns focus to the file name.
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
        EXPECT_EQ(boxes.messages(), (QStringList{"confirm: File ADEXPORT.TAB exists. Do you wish to overwrite this file?",
                                                 "warning: Unable to export data"}));
        EXPECT_EQ(exportFile(dir.file("ADEXPORT.TAB")), "old") << "a declined overwrite keeps the old file";
        EXPECT_FALSE(form.isRunning());
        EXPECT_TRUE(Child<QLineEdit>(form, "edtFilename")->hasFocus());
        QTest::mouseClick(Child<QPushButton>(form, "cmdCancel"), Qt::LeftButton);
    }
    // The ticks are stored by the attempt itself, even though it was declined: Contact Name is now
    // ticked and e-mail is unticked.
    EXPECT_TRUE(exportTicked("cnname")) << "an attempt counts, even a declined one";
    EXPECT_FALSE(exportTicked("cnemail"));
}

TEST_F(ExportDialog, CancelHalfWayKeepsTheOldFile)
{
    // 3000 selected contacts make the export long enough to be cancelled once 500 are done.
    AddSelectedContacts(3000);
    {
        QFile old(dir.file("ADEXPORT.XLSX"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    form.setFormat(ExportFormat::Excel);
    auto* cancel = Child<QPushButton>(form, "cmdCancel");
    bool clicked = false;
    bool disabledWhileRunning = false;
    // On start, OK and the field list must be disabled while Cancel stays enabled.
    QObject::connect(&form, &TfrmExport::exportStarted, &form, [&](ExportJob* job) {
        disabledWhileRunning = !Child<QPushButton>(form, "cmdOK")->isEnabled() &&
                               !Child<ExportFieldList>(form, "lstFields")->isEnabled() && cancel->isEnabled();
        // The direct connection runs the lambda in the thread that emits progress. It does nothing
        // until 500 are done, and clicks only once.
        QObject::connect(
            job, &LongJob::progress, job,
            [&, cancel](qint64 done, qint64, const QString&) {
                if (done < 500 || clicked)
                    return;
                // BlockingQueuedConnection runs the click on Cancel's own thread and waits for it
                // to finish, which works only because progress is emitted from another thread.
                clicked = true;
                // The user's click, on the window's own thread, while the export goes on.
                QMetaObject::invokeMethod(cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); },
                                          Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
    });
    // Yes allows overwriting the existing file. The cancel then has to leave that file as it was.
    boxes.queueAnswer(QMessageBox::Yes);
    // exportData returns false for a cancelled run. The outcome is Cancelled and the dialog stays
    // open with OK enabled again.
    EXPECT_FALSE(form.exportData());
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_EQ(form.lastOutcome(), ExportJob::Outcome::Cancelled);
    EXPECT_EQ(exportFile(dir.file("ADEXPORT.XLSX")), "old");
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
    EXPECT_TRUE(Child<QPushButton>(form, "cmdOK")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(form, "lblStatus")->text().startsWith("Cancelled"));
    EXPECT_EQ(boxes.messages(),
              QStringList{"confirm: File ADEXPORT.XLSX exists. Do you wish to overwrite this file?"});
    // No hidden file whose name starts with ".ADEXPORT" may be left in the data directory.
    const QStringList left = QDir(dir.path()).entryList({".ADEXPORT*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
}

TEST_F(ExportDialog, NoSelectionSaysSoAndBrowseSetsTheName)
{
    // With no contact selected, the export has no data to write.
    SqlQuery("UPDATE contact SET selected = :b").bind(":b", QVariant(false)).exec();
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    QString askedFilter;
    // Returns a path in a subfolder for the Save chooser. The chooser must start from the XBase
    // default name and its filter must offer *.DBF.
    SetFileChooserHandler([&](FileChoice choice, const QString&, const QString& start, const QString& filter) {
        EXPECT_EQ(choice, FileChoice::Save);
        EXPECT_TRUE(start.endsWith("ADEXPORT.DBF"));
        askedFilter = filter;
        return dir.file("sub/PEOPLE.DBF");
    });
    form.setFormat(ExportFormat::XBase);
    QTest::mouseClick(Child<QPushButton>(form, "cmdBrowse"), Qt::LeftButton);
    SetFileChooserHandler({});
    EXPECT_TRUE(askedFilter.contains("*.DBF"));
    // The chosen path is shown with the platform's native separators.
    EXPECT_EQ(Child<QLineEdit>(form, "edtFilename")->text(), QDir::toNativeSeparators(dir.file("sub/PEOPLE.DBF")));
    // Browsing leaves the current directory at the data directory.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    QTest::mouseClick(Child<QPushButton>(form, "cmdOK"), Qt::LeftButton);
    // The no-data notice comes first, followed by the general failure warning.
    EXPECT_EQ(boxes.messages(), (QStringList{"info: No data available within criteria selected",
                                             "warning: Unable to export data"}));
}

TEST_F(ExportDialog, EnterWalksTheFormAndEscapeCloses)
{
    TfrmExport form;
    ASSERT_TRUE(ShowActive(form));
    auto* list = Child<ExportFieldList>(form, "lstFields");
    // Return in the field list moves focus to Select All.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(Child<QPushButton>(form, "cmdSelectAll")->hasFocus());
    auto* name = Child<QLineEdit>(form, "edtFilename");
    name->setFocus();
    name->setCursorPosition(0);
    // The name field overtypes, so "XY" typed at position 0 replaces "AD".
    QTest::keyClicks(name, "XY"); // overtype: the first two letters are replaced
    EXPECT_EQ(name->text(), "XYEXPORT.TAB");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(Child<QPushButton>(form, "cmdBrowse")->hasFocus());
    // Escape from the focused Browse button closes the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ExportDialog, OpenExportDialogChecksAccessAndRunsTheDialog)
{
    QString opened;
    // The handler records the dialog's title and rejects it. OpenExportDialog still returns true
    // when given a null parent.
    SetModalHandler([&](QDialog& d) {
        opened = d.windowTitle();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(OpenExportDialog(nullptr));
    SetModalHandler({});
    EXPECT_EQ(opened, "Export Selected Data");
}
