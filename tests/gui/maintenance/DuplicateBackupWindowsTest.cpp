/*
 * Exercises the duplicate check TfrmSpamchek with its results window TfrmSpamfix, TfrmBackup for
 * both backup and restore, and the main-window menu wiring. The fixture seeds one company, five
 * contacts whose phone numbers and addresses pair up, and one visit on contact 2, so the groups
 * and merge effects are known beforehand. Modal windows opened by the code under test go through
 * the SetModalHandler callback, which drives each dialog and returns its result; TearDown clears
 * the handler. Results are read back from the contact, visit, spamchek and prefer tables.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/BackupJob.h"
#include "core/startup/AppState.h"
#include "core/startup/BuildStamp.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/maintenance/TfrmBackup.h"
#include "gui/maintenance/TfrmSpamchek.h"
#include "gui/maintenance/TfrmSpamfix.h"
#include "core/maintenance/DuplicateResultModel.h"
#include "gui/shell/CommandWiring.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "core/grid/MainGridModel.h"
#include <QTableView>
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

QString dupWinScalar(const QString& sql)
{
    return SqlQuery(sql).scalar().toString();
}

// Saves a PNG into a shots folder beside the test program, creating the folder if needed. A failed
// save is reported but does not stop the test.
void dupWinShot(QWidget& w, const char* name)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath("shots");
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png")));
}

class DuplicateWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme Trading')").exec();
        // Once dashes and spaces are dropped, the Anns share 0123456789 and the Bobs share
        // 0198881111, as the expected group titles show. Info Desk has no phone and an address
        // starting with a role word.
        const char* rows[][3] = {{"Ann Lee", "012-345 6789", "ann@acme.com.my"},
                                 {"Ann LEE", "0123456789", ""},
                                 {"Bob Tan", "019-888 1111", "Bob@Example.net"},
                                 {"Bobby Tan", "0198881111", "bob@example.net"},
                                 {"Info Desk", "", "info@solo.com"}};
        // Records are numbered 1 to 5 in row order, all under company 1.
        int rec = 0;
        for (const auto& r : rows)
            SqlQuery("INSERT INTO contact (record, corecno, name, hphone, email) VALUES (:r, 1, :n, :h, :e)")
                .bind(":r", ++rec).bind(":n", r[0]).bind(":h", r[1]).bind(":e", r[2]).exec();
        // The visit belongs to contact 2, Ann LEE, so it can be seen moving when she is merged
        // away.
        SqlQuery("INSERT INTO visit (record, date, conrecno, place) VALUES (1, '2025-02-02', 2, 'Office')").exec();
    }
    void TearDown() override { SetModalHandler({}); }
    TestDataDir dir;
    MessageRecorder boxes;
};

} // namespace

TEST_F(DuplicateWindows, RunOpensGroupedResultsWhereMergeAndChangeWork)
{
    TfrmSpamchek dlg;
    ASSERT_TRUE(ShowActive(dlg));
    auto* prefix = Child<QPlainTextEdit>(dlg, "memPrefix");
    // The prefix list stays disabled until chkPrefix is ticked; the Space below ticks it and moves
    // focus to the list.
    EXPECT_FALSE(prefix->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dlg, "cmdResults")->isEnabled());
    EXPECT_EQ(dlg.messageText(), "Waiting To Process");
    EXPECT_EQ(prefix->toPlainText(), "info\nwebmaster\nsupport\nsales");
    EXPECT_EQ(Child<QPlainTextEdit>(dlg, "memDomain")->toPlainText(), "gmail.com\nyahoo.com\nhotmail.com\noutlook.com");
    EXPECT_EQ(QApplication::focusWidget(), Child<QCheckBox>(dlg, "chkPrefix"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(prefix->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), prefix);
    dupWinShot(dlg, "frmSpamchek");

    bool opened = false;
    // Two kinds of dialog arrive here: TfrmCondet from Change and TfrmSpamfix from the run itself.
    SetModalHandler([&](QDialog& d) {
        // The contact form opened by "Change": the user changes the address and saves.
        if (qobject_cast<TfrmCondet*>(&d)) {
            SqlQuery("UPDATE contact SET email = 'bob.tan@newco.com' WHERE record = 3").exec();
            // Stands in for the user saving contact 3 in the contact form, and records it as the
            // last contact.
            AppState::instance().lastContact = 3;
            return int(QDialog::Accepted);
        }
        auto* fix = qobject_cast<TfrmSpamfix*>(&d);
        EXPECT_NE(fix, nullptr);
        if (!fix)
            return 0;
        opened = true;
        EXPECT_TRUE(ShowActive(*fix));
        QAbstractItemModel* model = fix->grid()->model();
        // The header lines of the groups, in order.
        auto groupTitles = [model] {
            QStringList titles;
            for (int line = 0; line < model->rowCount(); ++line) {
                if (model->index(line, 0).data(DuplicateResultModel::HeaderRole).toBool())
                    titles << model->index(line, 0).data().toString();
            }
            return titles;
        };
        // Groups: the two Anns by handphone, the two Bobs by handphone too, Info Desk by role word.
        const QStringList groups = groupTitles();
        EXPECT_EQ(groups, QStringList({"Duplicate hphone: 0123456789  (2)", "Duplicate hphone: 0198881111  (2)",
                                       "Included email  (1)"}));
        dupWinShot(*fix, "frmSpamfix");

        // Across two groups: refused, nothing changes.
        fix->selectContact(1);
        // The true argument adds to the selection; contacts 1 and 3 sit in different groups.
        fix->selectContact(3, true);
        Child<QPushButton>(*fix, "cmdMerge")->click();
        EXPECT_TRUE(boxes.last().startsWith("warning: Select two or more contacts of one group")) << boxes.last().toStdString();
        EXPECT_EQ(dupWinScalar("SELECT count(*) FROM contact"), "5");

        // Within one group: confirmed, Ann Lee (current) keeps Ann LEE's meeting.
        fix->selectContact(2);
        fix->selectContact(1, true);
        boxes.queueAnswer(QMessageBox::Yes);
        Child<QPushButton>(*fix, "cmdMerge")->click();
        EXPECT_TRUE(boxes.last().startsWith("confirm: Merge \"Ann LEE\" into \"Ann Lee\"?")) << boxes.last().toStdString();
        EXPECT_TRUE(boxes.last().contains("1 meeting")) << boxes.last().toStdString();
        // Record 2 is gone and the visit now points at record 1.
        EXPECT_EQ(dupWinScalar("SELECT group_concat(record) FROM (SELECT record FROM contact ORDER BY record)"), "1,3,4,5");
        EXPECT_EQ(dupWinScalar("SELECT conrecno FROM visit"), "1");
        // The first group's count drops from 2 to 1 after the merge.
        EXPECT_EQ(groupTitles().value(0), "Duplicate hphone: 0123456789  (1)");

        // Change from the results: the saved contact's row gets "?" once.
        for (int i = 0; i < 2; ++i) {
            fix->selectContact(3);
            QTest::keyClick(fix->grid(), Qt::Key_Return);
        }
        // The new address is stored split at "@" into email1 and email2.
        EXPECT_EQ(dupWinScalar("SELECT reason || '|' || email1 || '|' || email2 FROM spamchek WHERE conrecno = 3"),
                  "?Duplicate hphone|bob.tan|newco.com");

        // Delete with Del: confirmed, the contact and its row go.
        fix->selectContact(5);
        boxes.queueAnswer(QMessageBox::Yes);
        QTest::keyClick(fix->grid(), Qt::Key_Delete);
        EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this contact?");
        EXPECT_EQ(dupWinScalar("SELECT count(*) FROM contact WHERE record = 5"), "0");
        EXPECT_EQ(dupWinScalar("SELECT count(*) FROM spamchek WHERE conrecno = 5"), "0");
        return int(QDialog::Rejected);
    });
    // Control returns from start() only after the results window and everything the handler did.
    EXPECT_EQ(dlg.start(), 5);
    EXPECT_TRUE(opened);
    EXPECT_EQ(dlg.messageText(), "Waiting To Process");
    EXPECT_TRUE(Child<QPushButton>(dlg, "cmdResults")->isEnabled());
    // The Change path is expected to set contactSaved.
    EXPECT_TRUE(AppState::instance().contactSaved);

    // A changed list is stored when the dialog closes.
    prefix->setPlainText("info\nsales\nhello");
    // The flag is set by hand so the dialog sees the list as changed.
    prefix->document()->setModified(true);
    dlg.reject();
    // Stored with CRLF after every line, the last one included.
    EXPECT_EQ(dupWinScalar("SELECT prefixspam FROM prefer"), "info\r\nsales\r\nhello\r\n");
}

TEST_F(DuplicateWindows, BackupThenRestoreThroughTheDialogs)
{
    BuildStamp::write(dir.path());
    QTemporaryDir target;
    TfrmBackup backup(900300);
    ASSERT_TRUE(ShowActive(backup));
    EXPECT_EQ(backup.windowTitle(), "Backup Data Files");
    auto* file = Child<QLineEdit>(backup, "edtFilename");
    // The default archive name is in the data directory, with native separators.
    EXPECT_EQ(file->text(), QDir::toNativeSeparators(dir.file("TOLVANDAT.ZIP")));
    EXPECT_EQ(QApplication::focusWidget(), file);

    // The name rules.
    file->setText(target.filePath("MYDATA"));
    // A name without an extension gets .ZIP added, a name that already has an extension is kept as
    // typed, and "|" is refused with a warning.
    EXPECT_TRUE(backup.checkFileName());
    EXPECT_EQ(file->text(), target.filePath("MYDATA.ZIP"));
    file->setText(target.filePath("MYDATA.ZIP.OLD"));
    EXPECT_TRUE(backup.checkFileName());
    EXPECT_EQ(file->text(), target.filePath("MYDATA.ZIP.OLD"));
    file->setText(target.filePath("MY|DATA"));
    EXPECT_FALSE(backup.checkFileName());
    EXPECT_EQ(boxes.last(), "warning: File name is not valid");

    // A failure is reported as one.
    file->setText("/nonexistent-folder/X.ZIP");
    EXPECT_FALSE(backup.start());
    EXPECT_TRUE(boxes.last().startsWith("error: Backup failed: ")) << boxes.last().toStdString();
    EXPECT_EQ(backup.statusText(), "Backup Failed");
    EXPECT_FALSE(backup.logText().contains("completed", Qt::CaseInsensitive));

    const QString archive = target.filePath("TOLVANDAT.ZIP");
    file->setText(archive);
    EXPECT_TRUE(backup.start());
    EXPECT_EQ(boxes.last(), "info: Backup of 2 data files completed");
    EXPECT_EQ(backup.statusText(), "Backup Completed");
    EXPECT_TRUE(backup.logText().contains("2 Files Processed.")) << backup.logText().toStdString();
    // Over an existing archive only after Yes.
    boxes.queueAnswer(QMessageBox::No);
    EXPECT_FALSE(backup.start());
    EXPECT_EQ(boxes.last(), "confirm: File " + archive + " exists. Overwrite?");
    dupWinShot(backup, "frmBackup");
    // accept() stores the archive name in prefer.
    backup.accept();
    EXPECT_EQ(dupWinScalar("SELECT backfilename FROM prefer"), archive);

    // Contacts 3 to 5 are deleted after the backup, so the restore can be seen bringing the count
    // back to 5.
    SqlQuery("DELETE FROM contact WHERE record > 2").exec();
    TfrmBackup restore(900400);
    ASSERT_TRUE(ShowActive(restore));
    EXPECT_EQ(restore.windowTitle(), "Restore Data Files");
    EXPECT_EQ(Child<QLineEdit>(restore, "edtFilename")->text(), archive);
    auto* start = Child<QPushButton>(restore, "cmdStart");
    auto* yes = Child<QLineEdit>(restore, "edtStartrestore");
    EXPECT_FALSE(start->isEnabled());
    yes->setFocus();
    // Typed letters are turned to upper case, and YES enables Start.
    QTest::keyClicks(yes, "yes");
    EXPECT_EQ(yes->text(), "YES");
    EXPECT_TRUE(start->isEnabled());
    dupWinShot(restore, "frmBackup-restore");
    EXPECT_TRUE(restore.start());
    EXPECT_EQ(boxes.last(), "info: Restore of 2 data files completed");
    // After a restore the store and the contact table are expected to be open again.
    EXPECT_TRUE(DataStore::current().isOpen());
    EXPECT_EQ(dupWinScalar("SELECT count(*) FROM contact"), "5");
    EXPECT_TRUE(DataStore::current().isTableOpen("contact"));
    EXPECT_FALSE(start->isEnabled()); // YES has to be typed again
}

TEST_F(DuplicateWindows, MenuCommandsOpenTheirForms)
{
    FrmMain w;
    // WireCommands connects the menu actions to their forms, and the handler only records each
    // dialog's object name and title.
    WireCommands(w);
    QStringList opened;
    SetModalHandler([&opened](QDialog& d) {
        opened << d.objectName() + ":" + d.windowTitle();
        return int(QDialog::Rejected);
    });
    // The actions are triggered in this order, and the expected list follows the same order.
    for (const char* name : {"mnuDuplicates", "mnuBackup", "mnuRestore"}) {
        QAction* a = w.action(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    EXPECT_EQ(opened, QStringList({"frmSpamchek:Perform Duplicate Checks", "frmBackup:Backup Data Files",
                                   "frmBackup:Restore Data Files"}));
}

TEST_F(DuplicateWindows, MainWindowShowsTheRestoredRegister)
{
    BuildStamp::write(dir.path());
    QTemporaryDir target;
    const QString archive = target.filePath("TOLVANDAT.ZIP");
    // The archive is made directly with BackupJob before the main window exists.
    BackupJob(dir.path(), archive).run();
    FrmMain w;
    w.show();
    ASSERT_TRUE(w.firstActivation());
    // Row count before the deletion, kept to compare after the restore.
    const int rows = w.gridModel()->dataRowCount();
    SqlQuery("DELETE FROM contact WHERE record > 1").exec();
    w.reloadGrid();
    ASSERT_LT(w.gridModel()->dataRowCount(), rows);

    TfrmBackup restore(900400, &w);
    ASSERT_TRUE(ShowActive(restore));
    Child<QLineEdit>(restore, "edtFilename")->setText(archive);
    QTest::keyClicks(Child<QLineEdit>(restore, "edtStartrestore"), "YES");
    EXPECT_TRUE(restore.start());
    // No reloadGrid is called here, so the restore itself must refresh the grid of its parent
    // window.
    EXPECT_EQ(w.gridModel()->dataRowCount(), rows);
    EXPECT_TRUE(w.grid()->isVisible());
}
