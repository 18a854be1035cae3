/*
 * Exercises the recipient dialog TfrmSendsms in its three jobs: e-mail, SMS and mailing labels,
 * chosen by the tag given to its constructor. Before each test the fixture rebuilds the company
 * and contact tables. After each test it drops the modal, file-chooser and start handlers, so the
 * dialogs and the sending step the form opens are answered by lambdas instead of a user. Small
 * helpers read back which contacts the database reports as processed, pull the text out of a
 * printed PDF with pdftotext, and find a contact's tick cell in the recipient model. Tests cover
 * captions, focus order, template choice, per-template ticks, advanced search, label preview,
 * printing and a cancelled print.
 */
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/RecipientListModel.h"
#include "core/datastore/DataStore.h"
#include "core/messaging/TemplateStore.h"
#include "core/reports/ReportTemplates.h"
#include "core/selection/SearchCriteria.h"
#include "core/startup/AppState.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmEmailbrow.h"
#include "gui/messaging/TfrmSendsms.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/selection/TfrmAdvsrch.h"
#include "gui/shell/FileChooser.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// Returns the record numbers of contacts whose processed column is true, in ascending order, so
// results compare directly with a sorted QList; after SetUp it is empty because every contact is
// posted unprocessed.
QList<int> sdProcessed()
{
    SqlQuery q("SELECT record FROM contact WHERE processed = :t ORDER BY record");
    q.bind(":t", true).exec();
    QList<int> out;
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

QString sdPdfText(const QString& path)
{
    // Runs pdftotext with "-layout" and "-" so the page text arrives on standard output. It waits
    // up to 30 seconds; if the tool cannot start or writes nothing, the result is an empty string
    // and the later contains checks fail instead of the test hanging.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The grid cell of a contact's tick, found by the contact's name.
QModelIndex sdTickOf(TfrmSendsms& form, const QString& name)
{
    // Scans rows by the Contact column's text and returns the first match's Processed cell. With
    // no match it records a test failure and returns an invalid index, whose data() then reads as
    // empty.
    RecipientListModel* m = form.recipients();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, RecipientListModel::Contact).data().toString() == name)
            return m->index(r, RecipientListModel::Processed);
    ADD_FAILURE() << name.toStdString();
    return {};
}

} // namespace

// Two companies; contacts 1-3 at Alpha, 4-5 at Beta. Selected: 1, 2, 4, 5.
class SendDialog : public ::testing::Test {
protected:
    // Emptying both tables before posting keeps record numbers fixed at 1-5 whatever an earlier
    // test left behind. Carl Ng (3) is the only unselected contact, which is why every fresh form
    // lists four recipients.
    void SetUp() override
    {
        dir.initialise();
        WriteMissingReportTemplates(dir.path());
        SqlQuery("DELETE FROM company").exec();
        SqlQuery("DELETE FROM contact").exec();
        sdCompany(1, "Alpha Trading", "1 Harbour Road");
        sdCompany(2, "Beta Works", "9 Hill Street");
        sdContact(1, 1, "Ann Lee", true);
        sdContact(2, 1, "Bob Tan", true);
        sdContact(3, 1, "Carl Ng", false);
        sdContact(4, 2, "Dan Ong", true);
        sdContact(5, 2, "Eve Koh", true);
    }
    // Handlers are reset so a lambda holding references to a finished test's locals cannot be
    // called later. The channel is cleared because the search test checks that it is empty after
    // the search dialog closes.
    void TearDown() override
    {
        SetModalHandler({});
        SetFileChooserHandler({});
        TfrmSendsms::setStartHandler({});
        AppState::instance().channel.clear();
    }
    // Posts a company whose second address line is "Suite <rec>" and which is not itself selected;
    // recipient selection comes from the contacts.
    static void sdCompany(int rec, const QString& name, const QString& add1)
    {
        PostRecord("company", {{"record", rec}, {"name", name}, {"add1", add1}, {"add2", "Suite " + QString::number(rec)},
                               {"selected", false}});
    }
    static void sdContact(int rec, int co, const QString& name, bool selected, bool labels = true)
    {
        PostRecord("contact", {{"record", rec}, {"corecno", co}, {"name", name}, {"salutation", "Mr"},
                               {"email", QString("c%1@x.com").arg(rec)}, {"selected", selected}, {"processed", false},
                               {"procemail", true}, {"proclabel", labels}});
    }
    // Saves a template of the given kind and returns its record number. With sent = true it also
    // stores a "sent" run, which removes the template from the e-mail combo, as the refusal test
    // shows.
    static int sdTemplate(TemplateKind kind, const QString& subject, bool sent = false)
    {
        TemplateStore store(kind);
        MessageTemplate t;
        t.subject = subject;
        t.message = "Hello ^name^";
        const int record = store.save(t);
        if (sent)
            store.storeRun(record, "sent", QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
        return record;
    }
    // Answers the print dialog with a PDF printer and, on a machine without a printer, the
    // offer of a PDF file: either way the labels end up in `pdf`.
    void sdPrintTo(const QString& pdf)
    {
        // Accepts every modal dialog the form opens, but only a print dialog has its printer
        // switched to PDF output at the given path.
        SetModalHandler([pdf](QDialog& d) {
            if (auto* p = qobject_cast<QPrintDialog*>(&d)) {
                p->printer()->setOutputFormat(QPrinter::PdfFormat);
                p->printer()->setOutputFileName(pdf);
            }
            return int(QDialog::Accepted);
        });
        // With no printer installed the form first asks whether to print to a PDF file; queuing
        // Yes answers that question before the chooser handler below supplies the path.
        if (QPrinterInfo::availablePrinters().isEmpty())
            boxes.queueAnswer(QMessageBox::Yes);
        SetFileChooserHandler([pdf](FileChoice, const QString&, const QString&, const QString&) { return pdf; });
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

// One case per tag. The field "to" says whether the output radio buttons exist: only the label job
// has rdoScreen, and it starts checked there. "combo" is the text the form preselects for that
// job.
TEST_F(SendDialog, EachTagShowsItsJobAndLooksFinished)
{
    sdTemplate(TemplateKind::Email, "Spring offer");
    sdTemplate(TemplateKind::Sms, "Reminder");
    struct Case {
        int tag;
        const char* caption;
        const char* step1;
        const char* manage;
        const char* step3;
        const char* skip;
        const char* start;
        const char* column;
        const char* combo;
        bool to;
        const char* shot;
    };
    const Case cases[] = {
        {800030, "Send E-Mail", "Select Message", "&Manage", "Send E-Mail", "S&kip Sent", "&Start", "Sent", "Spring offer",
         false, "send-email"},
        {900030, "Send SMS", "Select Message", "&Manage", "Send SMS", "S&kip Sent", "&Start", "Sent", "Reminder", false,
         "send-sms"},
        {600025, "Print Mailing Labels", "Select Format", "&Format", "Print Labels", "S&kip Printed", "&Print", "Printed",
         "Default Mailing Label Template", true, "send-labels"},
    };
    for (const Case& c : cases) {
        // A fresh form per case, destroyed at the end of each iteration, so no case sees another's
        // state.
        TfrmSendsms form(c.tag);
        ASSERT_TRUE(ShowActive(form));
        EXPECT_EQ(form.windowTitle(), c.caption);
        EXPECT_EQ(Child<QLabel>(form, "pnlStep1Title")->text(), c.step1);
        EXPECT_EQ(Child<QLabel>(form, "pnlStep2Title")->text(), "Get Recipients");
        EXPECT_EQ(Child<QLabel>(form, "pnlStep3Title")->text(), c.step3);
        EXPECT_EQ(Child<QPushButton>(form, "cmdManage")->text(), c.manage);
        EXPECT_EQ(Child<QCheckBox>(form, "chkSkip")->text(), c.skip);
        EXPECT_TRUE(Child<QCheckBox>(form, "chkSkip")->isChecked());
        EXPECT_EQ(Child<QPushButton>(form, "cmdStart")->text(), c.start);
        EXPECT_TRUE(Child<QRadioButton>(form, "rdoIndividual")->isChecked());
        EXPECT_EQ(form.findChild<QRadioButton*>("rdoScreen") != nullptr, c.to);
        if (c.to) {
            EXPECT_TRUE(Child<QRadioButton>(form, "rdoScreen")->isChecked());
        }
        EXPECT_EQ(Child<QComboBox>(form, "cboSms")->currentText(), c.combo);
        auto* grid = Child<QTableView>(form, "grdSelect");
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Contact");
        EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), c.column);
        EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Company");
        EXPECT_EQ(grid->columnWidth(1), 70);
        // Recipients by company, then contact; the unselected contact is not among them.
        EXPECT_EQ(grid->model()->rowCount(), 4);
        // Row 0 is Ann Lee and row 3's company is Beta Works, because Alpha's three contacts sort
        // before Beta's and Carl is not selected.
        EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "Ann Lee");
        EXPECT_EQ(grid->model()->index(3, 2).data().toString(), "Beta Works");
        EXPECT_EQ(form.statusText(), "4 contacts selected");
        // The form opens with the message or format combo focused.
        EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>(form, "cboSms"));
        EXPECT_EQ(LookProblems(form), QStringList()) << c.caption;
        EXPECT_TRUE(SaveShot(form, c.shot));
    }
}

TEST_F(SendDialog, EnterWalksTheFormAndEscapeCloses)
{
    sdTemplate(TemplateKind::Email, "Spring offer");
    // Tag 600025 is the label job, so the Enter walk passes through rdoScreen, which the other two
    // jobs do not have.
    TfrmSendsms form(600025);
    ASSERT_TRUE(ShowActive(form));
    // EnterWalk presses Enter from the focused widget until cmdClose has focus and returns the
    // object names visited, so this list is the full tab path.
    EXPECT_EQ(EnterWalk("cmdClose"), (QStringList{"cboSms", "cmdManage", "rdoIndividual", "cmdSelect", "grdSelect",
                                                  "chkSkip", "rdoScreen", "cmdStart", "cmdClose"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SendDialog, WithoutAnUnsentTemplateStartIsRefused)
{
    // One e-mail template is already sent and the other template is an SMS, so the e-mail combo
    // offers nothing.
    sdTemplate(TemplateKind::Email, "Already out", true);
    sdTemplate(TemplateKind::Sms, "An SMS is not an e-mail");
    int started = 0;
    TfrmSendsms::setStartHandler([&](QWidget*, int, int, bool) { ++started; });
    TfrmSendsms form(800030);
    ASSERT_TRUE(ShowActive(form));
    auto* combo = Child<QComboBox>(form, "cboSms");
    EXPECT_EQ(combo->count(), 0);
    // Leaving the empty combo triggers its check: yellow marking, a tooltip with the message, and
    // Start disabled.
    Leave(combo);
    EXPECT_TRUE(IsMarkedYellow(combo));
    EXPECT_EQ(combo->toolTip(), "Message cannot be blank");
    EXPECT_FALSE(Child<QPushButton>(form, "cmdStart")->isEnabled());
    EXPECT_TRUE(SaveShot(form, "send-email-blank"));
    // start() is called directly because the button is disabled; it shows the same warning and
    // never reaches the start handler.
    form.start();
    EXPECT_EQ(boxes.messages(), QStringList{"warning: Message cannot be blank"});
    EXPECT_EQ(started, 0);

    // "&Manage" adds one; the combo offers it and Start goes ahead.
    int added = 0;
    // The handler saves a new template while the manage dialog is open, so after it is accepted
    // the form reloads its combo and selects the newcomer.
    SetModalHandler([&](QDialog& d) {
        EXPECT_NE(qobject_cast<TfrmEmailbrow*>(&d), nullptr);
        added = sdTemplate(TemplateKind::Email, "Fresh news");
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdManage"), Qt::LeftButton);
    EXPECT_EQ(combo->currentText(), "Fresh news");
    EXPECT_EQ(form.chosenTemplate(), added);
    EXPECT_FALSE(IsMarkedYellow(combo));
    ASSERT_TRUE(Child<QPushButton>(form, "cmdStart")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    EXPECT_EQ(started, 1);

    // Sent from elsewhere while the dialog was open: refused, and no longer offered.
    TemplateStore(TemplateKind::Email).storeRun(added, "sent", QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    boxes.clear();
    form.start();
    EXPECT_EQ(boxes.messages(), QStringList{"warning: E-mail already sent"});
    EXPECT_EQ(started, 1);
    EXPECT_EQ(combo->count(), 0);
    EXPECT_FALSE(Child<QPushButton>(form, "cmdStart")->isEnabled());
}

TEST_F(SendDialog, NoRecipientsIsRefused)
{
    // With nobody selected, both the e-mail and the label job refuse before calling the start
    // handler; the forms are never shown.
    SqlQuery("UPDATE contact SET selected = FALSE").exec();
    sdTemplate(TemplateKind::Email, "Spring offer");
    int started = 0;
    TfrmSendsms::setStartHandler([&](QWidget*, int, int, bool) { ++started; });
    for (int tag : {800030, 600025}) {
        TfrmSendsms form(tag);
        form.start();
        EXPECT_EQ(boxes.last(), "warning: No recipients selected");
        EXPECT_EQ(form.statusText(), "No recipients selected");
    }
    EXPECT_EQ(started, 0);
}

TEST_F(SendDialog, TicksPostAtOnceAndMarkedContactsAreSkipped)
{
    const int spring = sdTemplate(TemplateKind::Email, "Spring offer");
    TfrmSendsms form(800030);
    ASSERT_TRUE(ShowActive(form));
    auto* grid = Child<QTableView>(form, "grdSelect");
    // A click on the box writes the flag at once, a second click clears it.
    const QModelIndex bob = sdTickOf(form, "Bob Tan");
    // Clicking at the centre of the tick cell toggles the mark and writes it to the database at
    // once, so sdProcessed sees it without any save.
    const QPoint centre = grid->visualRect(bob).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(sdProcessed(), QList<int>{2});
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(sdProcessed(), QList<int>());
    // Space ticks the current row.
    grid->setFocus();
    // The current row is Eve's; Space toggles the tick of the current row even though the current
    // column is Contact.
    grid->setCurrentIndex(sdTickOf(form, "Eve Koh").siblingAtColumn(0));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(sdProcessed(), QList<int>{5});

    // Several rows selected, then the pop-up marks them; the grid keeps its place.
    grid->clearSelection();
    // setCurrentIndex also selects Dan's row, and Ann's row is then added to the selection.
    // Marking therefore ticks Ann and Dan, joining Eve's earlier tick: {1, 4, 5}.
    grid->setCurrentIndex(sdTickOf(form, "Dan Ong").siblingAtColumn(0));
    grid->selectionModel()->select(sdTickOf(form, "Ann Lee"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.findChild<QAction*>("mnuMarkProcessed")->trigger();
    EXPECT_EQ(sdProcessed(), (QList<int>{1, 4, 5}));
    EXPECT_EQ(grid->currentIndex().row(), sdTickOf(form, "Dan Ong").row());
    EXPECT_EQ(sdTickOf(form, "Ann Lee").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    grid->clearSelection();
    grid->selectionModel()->select(sdTickOf(form, "Eve Koh"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Unmarking touches only the selected row, Eve's, which leaves {1, 4}.
    form.findChild<QAction*>("mnuMarkUnprocessed")->trigger();
    EXPECT_EQ(sdProcessed(), (QList<int>{1, 4}));

    // Start hands the template and the skip choice to the sending form, then shows its marks.
    QList<QVariantList> calls;
    TfrmSendsms::setStartHandler([&](QWidget*, int tag, int record, bool skip) {
        calls << QVariantList{tag, record, skip};
        DeliveryRecords::setMarks(DataStore::current().db(), DeliveryKey::email(record), {2, 5}, true);
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QVariantList{800030, spring, true}));
    EXPECT_EQ(sdTickOf(form, "Bob Tan").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // With Skip Sent unchecked, the third argument to the start handler becomes false.
    Child<QCheckBox>(form, "chkSkip")->setChecked(false);
    form.start();
    EXPECT_EQ(calls.value(1).value(2).toBool(), false);
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join('\n').toStdString();
}

// The ticks shown, set and skipped are the chosen template's (or the label format's): a tick
// on one template is no tick on another, on an SMS or on the labels. A template whose run was
// stopped is offered with what it reached.
TEST_F(SendDialog, TicksBelongToTheChosenTemplateAndAStoppedRunIsOffered)
{
    const int autumn = sdTemplate(TemplateKind::Email, "Autumn news");
    const int spring = sdTemplate(TemplateKind::Email, "Spring offer");
    // Stores a stopped run that reached 1 of 4. The combo text and the lblPartlySent label then
    // render it as sent count, total and the stop time.
    PartlySent part;
    part.sent = 1;
    part.total = 4;
    part.at = QDateTime(QDate(2026, 12, 14), QTime(10, 4));
    TemplateStore(TemplateKind::Email).storeRun(spring, "stopped", {}, &part);
    TfrmSendsms form(800030);
    ASSERT_TRUE(ShowActive(form));
    auto* combo = Child<QComboBox>(form, "cboSms");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Autumn news");
    EXPECT_EQ(combo->itemText(1), "Spring offer (1 of 4 sent, stopped 14/12 10:04)");

    // The combo is on index 0, Autumn news, so the tick is stored under that template's key and
    // the status counts one contact as already sent.
    EXPECT_TRUE(form.recipients()->setData(sdTickOf(form, "Bob Tan"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(DeliveryRecords::marked(DataStore::current().db(), DeliveryKey::email(autumn)), QSet<int>{2});
    EXPECT_EQ(form.statusText(), "4 contacts selected, 1 already sent this message");
    // Switching to Spring offer reloads the ticks from that template's marks, so Bob is unticked
    // and the status drops the "already sent" part.
    combo->setCurrentIndex(1);
    EXPECT_EQ(form.chosenTemplate(), spring);
    EXPECT_EQ(Child<QLabel>(form, "lblPartlySent")->text(), "Partly sent: 1 of 4 sent, stopped 14/12 10:04");
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join('\n').toStdString();
    SaveShot(form, "send-dialog-partly-sent");
    EXPECT_EQ(sdTickOf(form, "Bob Tan").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(form.statusText(), "4 contacts selected");
    combo->setCurrentIndex(0);
    EXPECT_EQ(sdTickOf(form, "Bob Tan").data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // The label job reads marks under its own key and sees none. The processed column still shows
    // contact 2, because it reflects a mark under any key.
    TfrmSendsms labels(600025);
    EXPECT_EQ(labels.recipients()->markedCount(), 0);
    EXPECT_EQ(sdProcessed(), QList<int>{2}) << "processed: some mark is on the contact";
}

TEST_F(SendDialog, SearchThatClearsTheSelectionClearsTheTicks)
{
    const int spring = sdTemplate(TemplateKind::Email, "Spring offer");
    QList<int> everyone;
    SqlQuery all("SELECT record FROM contact");
    all.exec();
    while (all.next())
        everyone << all.value(0).toInt();
    // All five contacts are marked for this template, but markedCount reports 4 because Carl is
    // not a recipient.
    DeliveryRecords::setMarks(DataStore::current().db(), DeliveryKey::email(spring), everyone, true);
    TfrmSendsms form(800030);
    ASSERT_EQ(form.recipients()->markedCount(), 4);
    ASSERT_TRUE(ShowActive(form));
    // With rdoAdvanced checked, cmdSelect opens TfrmAdvsrch as a modal dialog.
    Child<QRadioButton>(form, "rdoAdvanced")->setChecked(true);
    QString channel;
    SetModalHandler([&](QDialog& d) {
        auto* search = qobject_cast<TfrmAdvsrch*>(&d);
        EXPECT_NE(search, nullptr);
        if (!search)
            return int(QDialog::Rejected);
        // The channel is read while the search dialog is open: the form sets it to "email" for the
        // search and clears it afterwards.
        channel = AppState::instance().channel;
        SearchCriteria c = SearchCriteria::afterReset();
        c.company = "Alpha";
        // clearPrev drops the previous selection, so the recipients become exactly Alpha's three
        // contacts, including Carl, who was unselected before.
        c.clearPrev = true;
        search->setCriteria(c);
        search->search();
        search->accept();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdSelect"), Qt::LeftButton);
    EXPECT_EQ(channel, "email");
    EXPECT_EQ(AppState::instance().channel, "");
    RecipientListModel* m = form.recipients();
    ASSERT_EQ(m->rowCount(), 3);
    for (int r = 0; r < m->rowCount(); ++r)
        EXPECT_EQ(m->index(r, RecipientListModel::Processed).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << r;
    EXPECT_EQ(QApplication::focusWidget(), Child<QTableView>(form, "grdSelect"));
}

TEST_F(SendDialog, LabelPreviewMarksNobody)
{
    // Fay Lim is selected but refused labels, so the preview should leave her out and the status
    // should count her separately.
    sdContact(6, 2, "Fay Lim", true, false);
    TfrmSendsms form(600025);
    QStringList texts;
    // The label job starts with rdoScreen checked, so Start opens the FrmMyprevue preview, and the
    // handler collects the texts on its first page.
    SetModalHandler([&](QDialog& d) {
        auto* preview = qobject_cast<FrmMyprevue*>(&d);
        EXPECT_NE(preview, nullptr);
        if (preview)
            texts = preview->document().pages.value(0).texts();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    EXPECT_TRUE(texts.contains("Mr Ann Lee")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("9 Hill Street"));
    EXPECT_FALSE(texts.contains("Mr Fay Lim")); // no consent to labels
    EXPECT_FALSE(texts.contains("Mr Carl Ng"));  // not selected
    EXPECT_EQ(sdProcessed(), QList<int>());
    // Four labels come from Ann, Bob, Dan and Eve; previewing marks nobody, unlike a completed
    // print.
    EXPECT_EQ(form.statusText(), "4 labels shown on the screen. 1 contact left out: no consent to mailing labels.");
}

// Without a printer the labels go to a PDF file whose offered name says what it holds.
TEST_F(SendDialog, LabelPdfIsOfferedUnderItsOwnName)
{
    // The PDF offer appears only when no printer is installed, so this test cannot run elsewhere.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: no PDF file is offered";
    TfrmSendsms form(600025);
    ASSERT_TRUE(ShowActive(form));
    Child<QRadioButton>(form, "rdoPrinter")->setChecked(true);
    QString offered;
    boxes.queueAnswer(QMessageBox::Yes);
    // Captures the suggested file name and returns an empty path, which the form treats as a
    // cancel.
    SetFileChooserHandler([&](FileChoice, const QString&, const QString& start, const QString&) {
        offered = start;
        return QString(); // cancelled: nothing printed, nobody marked
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    SetFileChooserHandler({});
    EXPECT_EQ(QFileInfo(offered).fileName(), "LABELS.PDF");
    EXPECT_EQ(sdProcessed(), QList<int>());
}

TEST_F(SendDialog, CompletedPrintMarksExactlyThePrintedLabels)
{
    // 14 more at Gamma: two pages of labels. One refused labels, two were printed before.
    sdCompany(3, "Gamma Foods", "3 Bay Lane");
    // Adds 14 selected contacts, records 10-23, named with two-digit numbers. i == 3 (record 13)
    // refuses labels.
    for (int i = 0; i < 14; ++i)
        sdContact(10 + i, 3, QString("Gamma Person %1").arg(i, 2, 10, QChar('0')), true, i != 3);
    // Marks under this label key count as already printed with the format the form starts on, as
    // the skip counts below show: Bob (2) and Gamma Person 02 (12).
    DeliveryRecords::setMarks(DataStore::current().db(), DeliveryKey::label("repMail2.rtm"), {2, 12}, true);
    TfrmSendsms form(600025);
    ASSERT_TRUE(ShowActive(form));
    Child<QRadioButton>(form, "rdoPrinter")->setChecked(true);
    const QString pdf = dir.file("labels.pdf");
    sdPrintTo(pdf);
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    // Clears messages from the first print, such as the PDF offer, so the later last() sees only
    // the second Start's message.
    boxes.clear();

    const QString text = sdPdfText(pdf);
    EXPECT_TRUE(text.contains("Ann Lee")) << text.toStdString();
    EXPECT_TRUE(text.contains("Gamma Person 13"));
    EXPECT_FALSE(text.contains("Bob Tan"));         // printed before, skipped
    EXPECT_FALSE(text.contains("Gamma Person 02")); // printed before, skipped
    EXPECT_FALSE(text.contains("Gamma Person 03")); // no consent
    // Worked count: 18 recipients, less 2 printed before and 1 without consent, gives 15 printed.
    // Records 2 and 12 stay processed from their earlier marks, and 13 never becomes processed.
    QList<int> expected{1, 2, 4, 5, 12};
    for (int i = 0; i < 14; ++i)
        if (i != 2 && i != 3)
            expected << 10 + i;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sdProcessed(), expected);
    EXPECT_EQ(form.statusText(), "15 labels printed. 2 contacts left out: already printed with this format (Skip "
                                 "Printed). 1 contact left out: no consent to mailing labels.");
    EXPECT_EQ(sdTickOf(form, "Ann Lee").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(sdTickOf(form, "Gamma Person 03").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Everything printed: with Skip Printed the user is told there is nothing left.
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    EXPECT_EQ(boxes.last(), "info: There are no labels to print.\n17 contacts left out: already printed with this format "
                            "(Skip Printed).\n1 contact left out: no consent to mailing labels.");
}

TEST_F(SendDialog, CancelledPrintMarksNobody)
{
    sdCompany(3, "Gamma Foods", "3 Bay Lane");
    // Thirty extra contacts give enough labels for printing to take long enough for the progress
    // dialog to appear.
    for (int i = 0; i < 30; ++i)
        sdContact(10 + i, 3, QString("Gamma Person %1").arg(i, 2, 10, QChar('0')), true);
    TfrmSendsms form(600025);
    ASSERT_TRUE(ShowActive(form));
    Child<QRadioButton>(form, "rdoPrinter")->setChecked(true);
    const QString pdf = dir.file("cancelled.pdf");
    sdPrintTo(pdf);
    bool seen = false;
    // A zero-delay timer fires once the click's printing loop processes events. It cancels the
    // visible progress dialog named dlgPrintProgress and notes that it was seen.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->objectName() == "dlgPrintProgress" && p->isVisible()) {
                seen = true;
                p->cancel();
            }
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(sdProcessed(), QList<int>());
    // After a cancel no partial PDF is left at the chosen path, and nobody is marked.
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(form.statusText(), "Printing cancelled; nobody was marked as printed.");
}
