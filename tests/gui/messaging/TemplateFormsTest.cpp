/*
 * Drives the message template forms through Qt Test as a user would. It covers the e-mail and SMS
 * edit form's validation texts, its SMS counter and length limit, save failures, F2 file loading,
 * attachments and HTML preview. It also covers the browse form's copy, display, delete and send
 * guards, the remembered window size, the spell check dialog and the SMS menu items. Helpers seed
 * templates through TemplateStore and write files into the per-test data folder. Dialogs the forms
 * open go to the handler set with SetModalHandler, and message boxes are recorded as "kind: text"
 * strings in MessageRecorder, with answers queued beforehand. The fixture turns the SMS setting on
 * for each test and resets it and both handlers afterwards.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/SpellChecker.h"
#include "core/messaging/TemplateStore.h"
#include "core/base/AppSettings.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/MessagingCommands.h"
#include "gui/messaging/TfrmEmailbrow.h"
#include "gui/messaging/TfrmEmaildet.h"
#include "gui/messaging/TfrmSpellCheck.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Puts the text into a memo as if typed and leaves it with Tab.
void tplSetMemo(QPlainTextEdit* m, const QString& text)
{
    // Focus is set before the text so that the Tab below is a real leave of this memo; the tests
    // read the memo's tooltip and mark only after that leave.
    m->setFocus();
    m->setPlainText(text);
    QTest::keyClick(m, Qt::Key_Tab);
}

// Saves one template of the given kind and returns the record number that save gives. The run (log
// and sent time) is stored only when a valid sent time or a non-empty log is passed, so a default
// call leaves an unsent template. For example, "Sent one" below gets only a sent time.
int tplAdd(TemplateKind kind, const QString& subject, const QString& body, const QDateTime& sent = {},
           const QString& log = {})
{
    TemplateStore store(kind);
    MessageTemplate t;
    t.subject = subject;
    t.message = body;
    const int record = store.save(t);
    if (sent.isValid() || !log.isEmpty())
        store.storeRun(record, log, sent);
    return record;
}

// Writes the content into a file in the test data folder and returns its path. A failed open is a
// non-fatal expectation, so the test goes on and fails later at the file check.
QString tplFile(const TestDataDir& dir, const QString& name, const QByteArray& content)
{
    QFile f(dir.file(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return dir.file(name);
}
} // namespace

class TemplateForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Turned on so that SMS-tagged forms and commands are available. TearDown turns it off
        // again, and SmsSettingShowsTheSmsCommands sets it itself for both values.
        AppSettings::setValue(QStringLiteral("Features/Sms"), true);
    }
    void TearDown() override
    {
        AppSettings::setValue(QStringLiteral("Features/Sms"), false);
        // Handlers are cleared so that a lambda capturing a finished test's locals is never called
        // by a later test.
        SetModalHandler({});
        SetFileChooserHandler({});
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(TemplateForms, ValidationTextsOfBothKinds)
{
    tplAdd(TemplateKind::Email, QStringLiteral("Spring"), QStringLiteral("x"));
    tplAdd(TemplateKind::Email, QStringLiteral("Sent one"), QStringLiteral("x"), QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    tplAdd(TemplateKind::Sms, QStringLiteral("Spring"), QStringLiteral("x"));
    // The same checks run once for each tag, and the code treats 900010 as the SMS one; titles,
    // texts and the attachment memo differ by kind.
    for (int tag : {800010, 900010}) {
        const bool sms = tag == 900010;
        TfrmEmaildet form(tag);
        ASSERT_TRUE(ShowActive(form));
        // The count is 1 on a fresh form. The SMS test sees 2 after one save, so the count goes up
        // as records are added in one session.
        EXPECT_EQ(form.windowTitle(), sms ? "Adding SMS Message (Count: 1)" : "Adding E-Mail Message (Count: 1)");
        auto* subject = Child<QLineEdit>(form, "edtSubject");
        auto* message = Child<QPlainTextEdit>(form, "memMessage");
        auto* save = Child<QPushButton>(form, "cmdSave");
        EXPECT_EQ(subject->text(), "New Subject");
        EXPECT_EQ(message->toPlainText(), "Some message");
        EXPECT_EQ(Child<QLabel>(form, "lblMessage")->text(), "&Message (F2):");
        EXPECT_FALSE(Child<QPushButton>(form, "cmdNext")->isVisible());
        EXPECT_FALSE(Child<QTabWidget>(form, "pagEmail")->isTabVisible(1)) << "no Log page while editing";

        const QString kind = sms ? "SMS" : "E-mail";
        const QString lower = sms ? "SMS" : "e-mail";
        // Each subject is paired with its expected tooltip, and an empty tooltip means valid with
        // Save enabled. Whitespace-only counts as blank. "Spring" exists for both kinds, so it is
        // a duplicate for each. "Sent one" exists as a sent e-mail, yet it is not flagged.
        const std::pair<QString, QString> subjects[] = {
            {"  ", kind + " subject cannot be blank"},
            {"Spring", "Duplicate " + lower + " subject found"},
            {"Sent one", ""},
            {"Autumn", ""},
        };
        // The order matters: the last entry leaves a valid subject, so only the body decides the
        // checks that follow.
        for (const auto& [text, msg] : subjects) {
            ReplaceAndLeave(subject, text);
            EXPECT_EQ(subject->toolTip(), msg) << text.toStdString();
            EXPECT_EQ(save->isEnabled(), msg.isEmpty());
        }
        // The cases are: an empty body, a code with capitals, a single unmatched caret, and valid
        // lowercase codes.
        const std::pair<QString, QString> bodies[] = {
            {"", "Message cannot be blank"},
            {"Dear ^Name^", "Template codes must be in lowercase and be valid"},
            {"Costs 5^ only", "Template delimiter is non-matching"},
            {"Dear ^salutation^ ^name^", ""},
        };
        for (const auto& [text, msg] : bodies) {
            tplSetMemo(message, text);
            EXPECT_EQ(message->toolTip(), msg) << text.toStdString();
            // The memo is marked yellow exactly when a message is shown, so both must agree for
            // every case.
            EXPECT_EQ(IsMarkedYellow(message), !msg.isEmpty());
        }
        // Only the e-mail form has an attachment memo; the SMS test checks that it is absent.
        if (!sms) {
            auto* files = Child<QPlainTextEdit>(form, "memFiles");
            const QString present = tplFile(dir, "brochure.pdf", "%PDF");
            // A blank line sits between the two paths. The one missing path is enough for the
            // tooltip and for Save to be disabled.
            tplSetMemo(files, present + "\n\n" + dir.file("missing.pdf"));
            EXPECT_EQ(files->toolTip(), "Some files are not present");
            EXPECT_FALSE(save->isEnabled());
            // Entering the memo clears its mark even though the text is unchanged.
            files->setFocus();
            EXPECT_FALSE(IsMarkedYellow(files)) << "entering the memo clears its mark";
            // A trailing empty line is not taken as a missing file, so Save is enabled again.
            tplSetMemo(files, present + "\n");
            EXPECT_TRUE(save->isEnabled());
        }
        form.grab().save(ShotDir() + QStringLiteral("/emaildet-%1.png").arg(tag));
        // The form is closed without saving, so the next tag starts a fresh form and the template
        // count is unchanged.
        form.reject();
    }
}

TEST_F(TemplateForms, SmsBodyStopsAt160AndTheCounterChangesColour)
{
    TfrmEmaildet form(900010);
    ASSERT_TRUE(ShowActive(form));
    auto* message = Child<QPlainTextEdit>(form, "memMessage");
    auto* counter = Child<QLabel>(form, "lblCounter");
    EXPECT_FALSE(form.findChild<QPlainTextEdit*>("memFiles"));
    // 12 is the length of the default body "Some message".
    EXPECT_EQ(counter->text(), "Cur. 12 chars.");
    // Each step sits on a colour boundary: green up to 149, dark red from 150 to 159, and bright
    // red at 160.
    const std::tuple<int, QColor> steps[] = {
        {149, QColor(0, 128, 0)}, {150, QColor(128, 0, 0)}, {159, QColor(128, 0, 0)}, {160, QColor(255, 0, 0)}};
    for (const auto& [n, colour] : steps) {
        message->setPlainText(QString(n, QLatin1Char('a')));
        EXPECT_EQ(counter->text(), QStringLiteral("Cur. %1 chars.").arg(n));
        EXPECT_EQ(counter->palette().color(QPalette::WindowText), colour) << n;
    }
    message->setFocus();
    message->moveCursor(QTextCursor::End);
    // The cursor is at the end of a 160-character body, and the typed keys are dropped rather than
    // pushing text out.
    QTest::keyClicks(message, "bcd");
    EXPECT_EQ(message->toPlainText().size(), 160) << "typing beyond 160 characters is not possible";
    EXPECT_EQ(message->toPlainText(), QString(160, QLatin1Char('a')));
    QTest::keyClick(message, Qt::Key_Tab);
    ReplaceAndLeave(Child<QLineEdit>(form, "edtSubject"), QStringLiteral("Full text"));
    QTest::mouseClick(Child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    // The length is read straight from the sms table, so the check covers what was stored, not
    // what the form shows.
    EXPECT_EQ(SqlQuery("SELECT length(smsmess) FROM sms WHERE smssubject = 'Full text'").scalar().toInt(), 160);
    // After a successful save the form stays open for the next record, with the count raised and
    // the body back at its default.
    EXPECT_EQ(form.windowTitle(), "Adding SMS Message (Count: 2)") << "continuous adding";
    EXPECT_EQ(message->toPlainText(), "Some message");
}

TEST_F(TemplateForms, FailedSaveSaysWhyAndKeepsTheRow)
{
    // The trigger aborts every insert into email with this message, so the first save fails inside
    // the database. It is dropped before the second save.
    SqlQuery("CREATE TRIGGER email_full BEFORE INSERT ON email BEGIN SELECT RAISE(ABORT, 'disk is full'); END").exec();
    TfrmEmaildet form(800010);
    ASSERT_TRUE(ShowActive(form));
    ReplaceAndLeave(Child<QLineEdit>(form, "edtSubject"), QStringLiteral("Offer"));
    tplSetMemo(Child<QPlainTextEdit>(form, "memMessage"), QStringLiteral("Dear ^name^"));
    QTest::mouseClick(Child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    // Exactly one box appears: a warning that carries the database's own message.
    ASSERT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(boxes.last().startsWith("warning: Unable to save data - ")) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains("disk is full"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Adding E-Mail Message (Count: 1)");
    EXPECT_EQ(Child<QLineEdit>(form, "edtSubject")->text(), "Offer");
    EXPECT_EQ(Child<QPlainTextEdit>(form, "memMessage")->toPlainText(), "Dear ^name^");
    // Focus goes back to the subject and both entries are kept, so the user can retry without
    // retyping.
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(form, "edtSubject"));
    SqlQuery("DROP TRIGGER email_full").exec();
    // The same entries save once the trigger is gone. A count of 1 shows that the failed attempt
    // left no row.
    QTest::mouseClick(Child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM email WHERE emailsubject = 'Offer'").scalar().toInt(), 1);
}

TEST_F(TemplateForms, F2LoadsAFileAndFilesAppendsAttachmentsOnce)
{
    const QString offer = tplFile(dir, "offer.htm", "<html><body><h1>Big sale</h1><p>Dear ^name^</p></body></html>");
    const QString a = tplFile(dir, "a.pdf", "1");
    const QString b = tplFile(dir, "b.pdf", "2");
    QString filterSeen;
    // This handler answers every file chooser call. OpenMany gets two paths joined by a newline,
    // and any other choice gets the HTML file. Each call must start in the current directory.
    SetFileChooserHandler([&](FileChoice choice, const QString&, const QString& start, const QString& filter) {
        EXPECT_EQ(start, QDir::currentPath());
        filterSeen = filter;
        return choice == FileChoice::OpenMany ? a + "\n" + b : offer;
    });
    TfrmEmaildet form(800010);
    ASSERT_TRUE(ShowActive(form));
    auto* message = Child<QPlainTextEdit>(form, "memMessage");
    message->setFocus();
    // The first F2 is answered No. The confirmation names the file in capitals, and the body is
    // left unchanged.
    boxes.queueAnswer(QMessageBox::No);
    QTest::keyClick(message, Qt::Key_F2);
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to replace the contents of this message with OFFER.HTM?");
    EXPECT_EQ(message->toPlainText(), "Some message");
    EXPECT_TRUE(filterSeen.contains("HTML files"));
    // F2 pressed in the subject field also loads into the body, and this time the body is
    // replaced.
    QTest::keyClick(Child<QLineEdit>(form, "edtSubject"), Qt::Key_F2);
    EXPECT_TRUE(message->toPlainText().contains("Big sale"));
    auto* preview = Child<QTextBrowser>(form, "txtPreview");
    EXPECT_TRUE(preview->isVisible()) << "an HTML body is shown as it will look";
    EXPECT_TRUE(preview->isReadOnly());
    EXPECT_TRUE(preview->toPlainText().contains("Big sale"));
    EXPECT_FALSE(preview->toPlainText().contains("<h1>"));
    // Events are processed so the layout settles before the preview's width is measured.
    QApplication::processEvents();
    EXPECT_GT(preview->width(), 150) << "beside the source, not squeezed away";

    auto* files = Child<QPlainTextEdit>(form, "memFiles");
    // a is already listed. cmdFiles adds only b, and each path ends with a newline.
    files->setPlainText(a + "\n");
    QTest::mouseClick(Child<QPushButton>(form, "cmdFiles"), Qt::LeftButton);
    EXPECT_EQ(files->toPlainText(), a + "\n" + b + "\n");
    QApplication::processEvents();
    form.grab().save(ShotDir() + "/emaildet-html.png");
    QTest::mouseClick(Child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    // The stored html flag is true because the loaded body is HTML.
    EXPECT_TRUE(SqlQuery("SELECT html FROM email WHERE emailsubject = 'New Subject'").scalar().toBool());
}

TEST_F(TemplateForms, BrowseCopiesASentHtmlTemplateAndGuardsItsCommands)
{
    const int sent = tplAdd(TemplateKind::Email, QStringLiteral("News"), QStringLiteral("<html><b>x</b></html>"),
                            QDateTime(QDate(2026, 5, 4), QTime(10, 0)), QStringLiteral("3 sent"));
    tplAdd(TemplateKind::Email, QStringLiteral("Draft"), QStringLiteral("x"));
    // Precondition: the store flags an HTML body as html on save.
    ASSERT_TRUE(TemplateStore(TemplateKind::Email).load(sent).html);
    TfrmEmailbrow browse(800000);
    ASSERT_TRUE(ShowActive(browse));
    EXPECT_EQ(browse.windowTitle(), "Manage E-Mail Messages");
    EXPECT_FALSE(Child<QPushButton>(browse, "cmdSend")->isVisible());
    auto* grid = Child<QTableWidget>(browse, "grdEmail");
    ASSERT_EQ(grid->rowCount(), 2);
    // The sent template is the current row. So Change is disabled while Add From is enabled.
    EXPECT_EQ(grid->currentRow(), 1) << "the last row is current";
    EXPECT_EQ(grid->item(0, 1)->text(), "Draft");
    EXPECT_EQ(grid->item(1, 0)->text(), "04/05/2026 10:00");
    EXPECT_FALSE(Child<QPushButton>(browse, "cmdChange")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(browse, "cmdAddFrom")->isEnabled());

    // Add From copies the sent template into a new record and makes that record current. The copy
    // gets a " (Re-Send)" suffix, has its html flag cleared and is not sent.
    QTest::mouseClick(Child<QPushButton>(browse, "cmdAddFrom"), Qt::LeftButton);
    const int copy = browse.currentRecord();
    ASSERT_NE(copy, sent);
    const MessageTemplate c = TemplateStore(TemplateKind::Email).load(copy);
    EXPECT_EQ(c.subject, "News (Re-Send)");
    EXPECT_FALSE(c.html);
    EXPECT_FALSE(c.isSent());
    EXPECT_TRUE(Child<QPushButton>(browse, "cmdChange")->isEnabled());
    // The copy is unsent, so a second Add From is refused with a warning.
    browse.addFrom();
    EXPECT_EQ(boxes.last(), "warning: E-mail not sent yet");

    // Display of the sent one shows its log; the navigator moves back to Details.
    grid->setCurrentCell(grid->rowCount() - 1, 0);
    // This handler receives the display dialog opened by displayRow. It checks the read-only
    // state, moves to the Log page and back, and returns the result after reject.
    SetModalHandler([&](QDialog& dlg) {
        EXPECT_TRUE(ShowActive(dlg));
        EXPECT_EQ(dlg.windowTitle(), "Displaying E-Mail Message");
        auto* pages = Child<QTabWidget>(dlg, "pagEmail");
        EXPECT_TRUE(pages->isTabVisible(1));
        EXPECT_EQ(Child<QPlainTextEdit>(dlg, "memLog")->toPlainText(), "3 sent");
        EXPECT_TRUE(Child<QPlainTextEdit>(dlg, "memMessage")->isReadOnly());
        EXPECT_FALSE(Child<QPushButton>(dlg, "cmdSpell")->isVisible());
        EXPECT_FALSE(Child<QPushButton>(dlg, "cmdFiles")->isVisible());
        EXPECT_EQ(Child<QPushButton>(dlg, "cmdCancel")->text(), "Close");
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdNext"), Qt::LeftButton);
        EXPECT_EQ(pages->currentIndex(), 1);
        QApplication::processEvents();
        dlg.grab().save(ShotDir() + "/emaildet-log.png");
        QTest::mouseClick(dlg.findChild<QWidget*>("navFirst"), Qt::LeftButton);
        EXPECT_EQ(pages->currentIndex(), 0);
        dlg.reject();
        return dlg.result();
    });
    browse.displayRow();

    // Yes is queued before deleteRow asks. A record of 0 from load afterwards shows the row is
    // gone.
    boxes.queueAnswer(QMessageBox::Yes);
    grid->setCurrentCell(0, 0);
    const int first = browse.currentRecord();
    browse.deleteRow();
    EXPECT_TRUE(boxes.messages().contains("confirm: Are you sure you want to delete this e-mail message?"));
    EXPECT_FALSE(TemplateStore(TemplateKind::Email).load(first).record);
    browse.grab().save(ShotDir() + "/emailbrow.png");
}

TEST_F(TemplateForms, SendFormsShowSendAndRefuseASentTemplate)
{
    tplAdd(TemplateKind::Sms, QStringLiteral("Promo"), QStringLiteral("x"), QDateTime(QDate(2026, 5, 4), QTime(10, 0)));
    TfrmEmailbrow browse(900030);
    ASSERT_TRUE(ShowActive(browse));
    EXPECT_EQ(browse.windowTitle(), "Send/Maintain SMS Message");
    EXPECT_TRUE(Child<QPushButton>(browse, "cmdSend")->isVisible());
    // sendCurrent on a template that has a sent time is refused with a warning and nothing is
    // sent.
    browse.sendCurrent();
    EXPECT_EQ(boxes.last(), "warning: SMS already sent");
}

TEST_F(TemplateForms, WindowSizeIsRememberedWithinTheScreen)
{
    {
        // The inner block destroys the form before the prefer table is read. So the new size is
        // stored by then, whether it is written on reject or on destruction.
        TfrmEmaildet form(800010);
        ASSERT_TRUE(ShowActive(form));
        // A first opening gets the default size 643 by 449.
        EXPECT_EQ(form.size(), QSize(643, 449));
        form.resize(700, 500);
        form.reject();
    }
    EXPECT_EQ(SqlQuery("SELECT messwidth FROM prefer").scalar().toInt(), 700);
    EXPECT_EQ(SqlQuery("SELECT messheight FROM prefer").scalar().toInt(), 500);
    TfrmEmaildet again(800010);
    // The saved size is applied when the form is built, before it is shown.
    EXPECT_EQ(again.size(), QSize(700, 500));
}

TEST_F(TemplateForms, SpellCheckReplacesIgnoresAndLearns)
{
    QFile::remove(SpellChecker::defaultPersonalFile()); // the test-mode folder outlives a run
    TfrmEmaildet form(800010);
    ASSERT_TRUE(ShowActive(form));
    auto* message = Child<QPlainTextEdit>(form, "memMessage");
    message->setPlainText(QStringLiteral("Teh colour of Zephrix is recieved"));
    QStringList seen;
    // The handler records the current word before each step. "colour" never appears in it, so the
    // checker accepts that spelling.
    SetModalHandler([&](QDialog& dlg) {
        auto& spell = static_cast<TfrmSpellCheck&>(dlg);
        EXPECT_TRUE(ShowActive(dlg));
        seen << spell.currentWord();
        EXPECT_TRUE(Child<QListWidget>(dlg, "lstSuggestions")->findItems("The", Qt::MatchExactly).size() == 1);
        dlg.grab().save(ShotDir() + "/spellcheck.png");
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdReplace"), Qt::LeftButton); // Teh -> The
        seen << spell.currentWord();
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdAdd"), Qt::LeftButton); // Zephrix learned
        seen << spell.currentWord();
        Child<QLineEdit>(dlg, "edtChangeTo")->setText("received");
        QTest::mouseClick(Child<QPushButton>(dlg, "cmdReplace"), Qt::LeftButton);
        // The last Replace ends the check, and the dialog's own result is returned.
        EXPECT_TRUE(spell.isFinished());
        return dlg.result();
    });
    QTest::mouseClick(Child<QPushButton>(form, "cmdSpell"), Qt::LeftButton);
    EXPECT_EQ(seen, (QStringList{"Teh", "Zephrix", "recieved"}));
    EXPECT_EQ(message->toPlainText(), "The colour of Zephrix is received");
    // The completion box comes after the dialog has closed.
    EXPECT_EQ(boxes.last(), "info: Spell check complete");
    // The word added in the dialog is written to the personal word file.
    QFile words(SpellChecker::defaultPersonalFile());
    ASSERT_TRUE(words.open(QIODevice::ReadOnly));
    EXPECT_TRUE(words.readAll().contains("Zephrix"));
}

TEST_F(TemplateForms, SmsSettingShowsTheSmsCommands)
{
    for (bool on : {false, true}) {
        AppSettings::setValue(QStringLiteral("Features/Sms"), on);
        // A new main window is built on each pass, so the wiring reads the setting just written.
        FrmMain w;
        WireMessagingCommands(w);
        for (const char* name : {"mnuSendSms", "mnuSmsGateway", "mnuSmsMessages"}) {
            QAction* a = w.findChild<QAction*>(name);
            ASSERT_NE(a, nullptr) << name;
            EXPECT_EQ(a->isVisible(), on) << name;
        }
        // The e-mail and preference commands stay enabled whatever the SMS setting is.
        EXPECT_TRUE(w.action("mnuEmailMessages")->isEnabled());
        EXPECT_TRUE(w.action("mnuPreferences")->isEnabled());
    }
}
