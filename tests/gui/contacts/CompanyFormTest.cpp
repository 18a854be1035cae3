/*
 * Drives the company detail form with simulated keys and clicks, then checks both the widgets and
 * the company rows written to the database. Before each test the fixture initialises a fresh data
 * directory and a recorder that captures every message box as "kind: text" and hands out queued
 * answers, so nothing blocks. Each test builds the form in one mode (Adding, Changing or
 * Displaying), optionally gives it a record or records, and shows and activates it before any
 * input. Field checks run when focus leaves a field; the marker's error count decides whether Save
 * is enabled. Results are read back with direct SQL.
 */
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/contacts/TfrmCodet.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {

// The condition is pasted into the statement as SQL text, not bound, so callers pass a complete
// expression; the default 1=1 matches every row and gives the whole table's count.
int companyCount(const QString& where = QStringLiteral("1=1"))
{
    return SqlQuery(QStringLiteral("SELECT count(*) FROM company WHERE ") + where).scalar().toInt();
}

// A field counts as marked only when its Base colour is exactly pure yellow; any other shade reads
// as unmarked, so the tests agree with the marker only while it uses this exact colour.
bool isYellow(QWidget* w)
{
    return w->palette().color(QPalette::Base) == QColor(255, 255, 0);
}

} // namespace

// SetUp gives every test the same starting database, so counts such as companyCount() == 0 hold.
// The recorder lives as long as the test and captures boxes from any form it creates.
class CompanyForm : public ::testing::Test {
protected:
    void SetUp() override { dir.initialise(); }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(CompanyForm, EnterMovesToTheNextFieldAndNeverSaves)
{
    // In Adding mode the name field opens focused with the default name selected, so the typed
    // "Acme" replaces it instead of appending to it.
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* name = Child<QLineEdit>(form, "edtName");
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->selectedText(), "New Company");
    QTest::keyClicks(name, "Acme");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(Child<QLineEdit>(form, "edtCode")->hasFocus());
    // Return and keypad Enter are both checked. The key goes to whatever holds focus now, which
    // the line above showed is the code field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_TRUE(Child<QLineEdit>(form, "edtAdd1")->hasFocus());
    EXPECT_TRUE(form.isVisible());
    // No row, and the form still visible, prove that neither Enter key triggered a save.
    EXPECT_EQ(companyCount(), 0);
    // In the memo Enter is a line break.
    auto* memo = Child<QPlainTextEdit>(form, "memRemarks");
    memo->setFocus();
    QTest::keyClicks(memo, "a");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    EXPECT_EQ(memo->toPlainText(), "a\nb");
    EXPECT_TRUE(memo->hasFocus());
}

TEST_F(CompanyForm, OvertypeFollowsTheInsertToggleAndSelection)
{
    struct Case {
        const char* name;
        bool insertOn;
        bool select;
        Qt::Key key;
        const char* typed;
        const char* expected;
    };
    // Every case starts from "abcde" with the cursor after "b". Overtype replaces c and d with XY,
    // giving abXYe. With insert on, XY goes in before c, giving abXYcde. Selecting "bc" makes X
    // replace the selection only, giving aXde. Backspace removes b, giving acde.
    const Case cases[] = {
        {"overtype in the middle", false, false, Qt::Key_unknown, "XY", "abXYe"},
        {"insert toggle on", true, false, Qt::Key_unknown, "XY", "abXYcde"},
        {"selected text is replaced", false, true, Qt::Key_unknown, "X", "aXde"},
        {"backspace deletes", false, false, Qt::Key_Backspace, "", "acde"},
    };
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* add1 = Child<QLineEdit>(form, "edtAdd1");
    for (const Case& c : cases) {
        // The insert toggle belongs to OvertypeFilter, not to the field, so it is reset before
        // each case; otherwise an Insert press from an earlier case would carry over.
        OvertypeFilter::setInsertOn(false);
        add1->setFocus();
        add1->setText("abcde");
        add1->setCursorPosition(2);
        if (c.insertOn)
            QTest::keyClick(add1, Qt::Key_Insert);
        if (c.select)
            add1->setSelection(1, 2);
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(add1, c.key);
        QTest::keyClicks(add1, c.typed);
        EXPECT_EQ(add1->text(), c.expected) << c.name;
    }
    // At the end of the text the key appends.
    OvertypeFilter::setInsertOn(false);
    add1->setText("ab");
    // The cursor goes to the end without selecting, so there is no character for overtype to
    // replace.
    add1->end(false);
    QTest::keyClicks(add1, "c");
    EXPECT_EQ(add1->text(), "abc");
}

// The marker counts failing fields, not failures, and Save stays disabled while any field is still
// counted.
TEST_F(CompanyForm, AFieldFailingTwiceCountsOnce)
{
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* postcode = Child<QLineEdit>(form, "edtPostcode");
    auto* email = Child<QLineEdit>(form, "edtEmail");
    auto* save = Child<QPushButton>(form, "cmdSave");
    TypeInto(postcode, "12a");
    Leave(postcode);
    EXPECT_EQ(form.marker()->errorCount(), 1);
    EXPECT_TRUE(isYellow(postcode));
    EXPECT_EQ(postcode->toolTip(), "Postcode can only contain digits");
    EXPECT_FALSE(save->isEnabled());
    postcode->setFocus();
    // Leaving a field that is still invalid must not add it a second time, so the count stays at
    // 1.
    Leave(postcode);
    EXPECT_EQ(form.marker()->errorCount(), 1);
    TypeInto(email, "bad@x");
    Leave(email);
    EXPECT_EQ(form.marker()->errorCount(), 2);
    postcode->setText("12345");
    Leave(postcode);
    EXPECT_EQ(form.marker()->errorCount(), 1);
    EXPECT_FALSE(isYellow(postcode));
    EXPECT_TRUE(postcode->toolTip().isEmpty());
    EXPECT_FALSE(save->isEnabled());
    // An empty e-mail is accepted, which clears the last error and enables Save again.
    email->setText("");
    Leave(email);
    EXPECT_EQ(form.marker()->errorCount(), 0);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(boxes.messages().isEmpty()) << "field checks never show a box";
}

TEST_F(CompanyForm, FieldChecksGiveTheirMessages)
{
    // This seeded row gives the name and code checks something to clash with.
    SqlQuery("INSERT INTO company (record, name, code) VALUES (1, 'ABC', 'C1')").exec();
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // The name and code duplicate checks are case-sensitive and exact: "abc", "ABC " and "c1"
    // pass. A name of spaces alone counts as blank, while an empty code or postcode is allowed. An
    // e-mail fails without a dot in the domain or with a one-letter last part.
    const Case cases[] = {
        {"edtPostcode", "1234", "There must be 5 digits for the postcode"},
        {"edtPostcode", "12a45", "Postcode can only contain digits"},
        {"edtPostcode", "", ""},
        {"edtPostcode", "50450", ""},
        {"edtEmail", "Ann Lee <ann@acme.com>", ""},
        {"edtEmail", "ann@a.bc", ""}, // a short domain of the Internet (x.fr) is one
        {"edtEmail", "ann@acmecom", "E-mail address does not contain valid characters"},
        {"edtEmail", "ann@acme.c", "E-mail address does not contain valid characters"},
        {"edtName", "ABC", "Duplicate name found"},
        {"edtName", "abc", ""},
        {"edtName", "ABC ", ""},
        {"edtName", "  ", "Name cannot be blank"},
        {"edtCode", "C1", "Duplicate code not allowed"},
        {"edtCode", "c1", ""},
        {"edtCode", "", ""},
    };
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    for (const Case& c : cases) {
        auto* edit = Child<QLineEdit>(form, c.field);
        edit->setFocus();
        edit->setText(c.text);
        Leave(edit);
        EXPECT_EQ(edit->toolTip(), c.message) << c.field << " " << c.text;
        // An empty expected message means the field must not be yellow, so the tooltip and the
        // colour are checked to agree in every case.
        EXPECT_EQ(isYellow(edit), *c.message != 0) << c.field << " " << c.text;
    }
}

TEST_F(CompanyForm, DefaultNameAlreadyTakenIsMarkedAtOnceButNotWhenChangingItself)
{
    // Record 7 takes the form's default name, so an Adding form clashes as soon as it opens.
    SqlQuery("INSERT INTO company (record, name) VALUES (7, 'New Company')").exec();
    {
        // The inner block destroys the Adding form before the Changing form for the same record is
        // built.
        TfrmCodet form(DetailForm::Adding);
        ASSERT_TRUE(ShowActive(form));
        auto* name = Child<QLineEdit>(form, "edtName");
        EXPECT_EQ(name->toolTip(), "Duplicate name found");
        EXPECT_TRUE(isYellow(name));
        EXPECT_FALSE(Child<QPushButton>(form, "cmdSave")->isEnabled());
        QTest::keyClicks(name, "Other");
        Leave(name);
        EXPECT_TRUE(Child<QPushButton>(form, "cmdSave")->isEnabled());
    }
    TfrmCodet form(DetailForm::Changing);
    form.setRecord(7);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Changing Company Data");
    auto* name = Child<QLineEdit>(form, "edtName");
    EXPECT_EQ(name->text(), "New Company");
    // The duplicate check leaves out the record being changed, so keeping its own name is not an
    // error.
    Leave(name);
    EXPECT_EQ(form.marker()->errorCount(), 0);
    Child<QLineEdit>(form, "edtTel1")->setText("03-1234");
    // Unlike Adding, Save in Changing mode closes the form. It writes the changed field and
    // records the company and a data change in AppState.
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_FALSE(form.isVisible()) << "Changing closes after Save";
    EXPECT_EQ(SqlQuery("SELECT tel1 FROM company WHERE record = 7").scalar().toString(), "03-1234");
    EXPECT_EQ(AppState::instance().lastCompany, 7);
    EXPECT_TRUE(AppState::instance().dataChanged);
}

TEST_F(CompanyForm, EscapeAfterTwoSavesKeepsTheTwoRows)
{
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    // Each save in Adding mode keeps the form open, raises the count in the title, and puts the
    // selected default name back in the field.
    EXPECT_EQ(form.windowTitle(), "Adding Company Data (Count: 1)");
    auto* name = Child<QLineEdit>(form, "edtName");
    // Quotes, an ampersand, a semicolon, an SQL comment marker and a non-ASCII letter must all be
    // stored verbatim, and the table must survive, so the name is never spliced into the
    // statement.
    for (const char* n : {"O'Brien & \"Sons\"", "Müller; DROP TABLE company; --"}) {
        name->setFocus();
        name->selectAll();
        TypeText(name, QString::fromUtf8(n));
        Child<QPushButton>(form, "cmdSave")->click();
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_EQ(form.windowTitle(), "Adding Company Data (Count : 3)");
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->selectedText(), "New Company");
    QTest::keyClicks(name, "Third");
    // Escape closes the form and drops the unsaved "Third"; only the two saved rows remain.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(companyCount(), 2);
    EXPECT_EQ(SqlQuery("SELECT group_concat(name, '|') FROM (SELECT name FROM company ORDER BY record)").scalar().toString(),
              QString::fromUtf8("O'Brien & \"Sons\"|Müller; DROP TABLE company; --"));
    // The new rows point at the list's town and the area of the same name (none here).
    EXPECT_EQ(companyCount("townrecno > 0 AND arearecno = 0"), 2);
}

TEST_F(CompanyForm, TooLongTextIsCutAndMarked)
{
    TfrmCodet form(DetailForm::Adding);
    // The default name is longer than the field allows, so the form cuts it on show and marks the
    // field with the length in its tooltip.
    form.setDefaultName(QString(80, QLatin1Char('x')));
    ASSERT_TRUE(ShowActive(form));
    auto* name = Child<QLineEdit>(form, "edtName");
    EXPECT_EQ(name->text().size(), 70);
    EXPECT_TRUE(isYellow(name));
    EXPECT_EQ(name->toolTip(), "Text was cut to 70 characters");
    auto* postcode = Child<QLineEdit>(form, "edtPostcode");
    postcode->setFocus();
    // The postcode field takes at most five characters, so the last two keys are dropped and the
    // field is marked.
    QTest::keyClicks(postcode, "1234567");
    EXPECT_EQ(postcode->text(), "12345");
    EXPECT_TRUE(isYellow(postcode));
    // The cut name is no error that blocks Save; the stored row has the 70 characters.
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(SqlQuery("SELECT length(name) FROM company").scalar().toInt(), 70);
}

TEST_F(CompanyForm, TypingANewTownAddsTownAndAreaAndPointsAtBoth)
{
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    auto* town = Child<LookupCombo>(form, "cboTown");
    auto* area = Child<LookupCombo>(form, "cboArea");
    EXPECT_EQ(town->currentText(), "KUALA LUMPUR") << "the list's first town is the default";
    town->setFocus();
    town->lineEdit()->selectAll();
    // Typed town text is forced to upper case before it is looked up.
    QTest::keyClicks(town, "ipoh");
    EXPECT_EQ(town->currentText(), "IPOH") << "town entry is upper case";
    // The answer is queued before leaving because the confirm box appears while focus leaves the
    // combo.
    boxes.queueAnswer(QMessageBox::Yes);
    Leave(town);
    EXPECT_EQ(boxes.last(), "confirm: Town not found. Do you wish to add?");
    const int townRec = SqlQuery("SELECT record FROM town WHERE name = 'IPOH'").scalar().toInt();
    const int areaRec = SqlQuery("SELECT record FROM area WHERE name = 'IPOH'").scalar().toInt();
    ASSERT_GT(townRec, 0);
    ASSERT_GT(areaRec, 0);
    // Answering Yes adds both a town and an area under the typed name and points each combo at its
    // new record.
    EXPECT_EQ(town->record(), townRec);
    EXPECT_EQ(area->record(), areaRec);
    Child<QLineEdit>(form, "edtName")->setText("Ipoh Tin");
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(companyCount(QStringLiteral("townrecno = %1 AND arearecno = %2").arg(townRec).arg(areaRec)), 1);

    // No rejects the text and keeps focus in the combo; nothing is added.
    town->setFocus();
    town->setEditText("TAIPING");
    // Answering No refuses the text, keeps focus in the combo and adds no town.
    boxes.queueAnswer(QMessageBox::No);
    Leave(town);
    EXPECT_TRUE(town->hasFocus());
    EXPECT_NE(town->currentText(), "TAIPING");
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM town WHERE name = 'TAIPING'").scalar().toInt(), 0);

    // An empty town takes the list's current town; an empty area then takes the town's name.
    town->setEditText("");
    area->setEditText("");
    Leave(town);
    EXPECT_FALSE(town->currentText().isEmpty());
    // With both combos emptied, leaving the town refills it from the list, and the empty area then
    // takes the town's name.
    EXPECT_EQ(area->currentText(), town->currentText());
}

TEST_F(CompanyForm, DisplayingIsReadOnlyWithOrWithoutTheNavigator)
{
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Alpha'), (2, 'Beta'), (3, 'Gamma')").exec();
    // The form runs once with and once without the single-record setting. That setting is global
    // in AppState, so it is put back after the loop.
    for (const bool single : {false, true}) {
        AppState::instance().singleRecord = single;
        TfrmCodet form(DetailForm::Displaying);
        // Three records are passed with 2 as the starting one, so the form opens on Beta and Next
        // moves to Gamma.
        form.setRecords({1, 2, 3}, 2);
        ASSERT_TRUE(ShowActive(form));
        EXPECT_EQ(form.windowTitle(), "Displaying Company Data");
        EXPECT_FALSE(Child<QPushButton>(form, "cmdSave")->isVisible());
        auto* close = Child<QPushButton>(form, "cmdCancel");
        EXPECT_EQ(close->text(), "Close");
        EXPECT_TRUE(close->hasFocus());
        auto* name = Child<QLineEdit>(form, "edtName");
        EXPECT_EQ(name->text(), "Beta");
        EXPECT_TRUE(name->isReadOnly());
        EXPECT_TRUE(Child<QPlainTextEdit>(form, "memRemarks")->isReadOnly());
        EXPECT_TRUE(Child<LookupCombo>(form, "cboBusiness3")->isReadOnly());
        // The keys go to a read-only field, so the name stays "Beta".
        QTest::keyClicks(name, "zz");
        EXPECT_EQ(name->text(), "Beta");
        // The record navigator shows only when more than one record may be browsed, that is when
        // singleRecord is false.
        EXPECT_EQ(Child<QWidget>(form, "navRecords")->isVisible(), !single);
        if (!single) {
            Child<QToolButton>(form, "navNext")->click();
            EXPECT_EQ(name->text(), "Gamma");
            Child<QToolButton>(form, "navFirst")->click();
            EXPECT_EQ(name->text(), "Alpha");
            EXPECT_EQ(Child<QToolButton>(form, "navLast")->toolTip(), "Move to last record");
        }
        QTest::keyClick(close, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    }
    AppState::instance().singleRecord = false;
}

TEST_F(CompanyForm, FailedSaveKeepsTheFormOpenAndWritesNothing)
{
    // The trigger aborts every company insert with its own message, so a save fails inside the
    // database.
    SqlQuery("CREATE TRIGGER zfail BEFORE INSERT ON company BEGIN SELECT RAISE(ABORT, 'disk is full'); END").exec();
    TfrmCodet form(DetailForm::Adding);
    ASSERT_TRUE(ShowActive(form));
    // The form is moved to the second page first, which shows that a failed save switches back to
    // the first page and focuses the name.
    Child<QTabWidget>(form, "pgcCompany")->setCurrentIndex(1);
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(boxes.last().startsWith("warning: Unable to save data - ")) << boxes.last().toStdString();
    EXPECT_EQ(Child<QTabWidget>(form, "pgcCompany")->currentIndex(), 0);
    EXPECT_TRUE(Child<QLineEdit>(form, "edtName")->hasFocus());
    EXPECT_EQ(companyCount(), 0);
    // The failed save also undoes the record-number counter for company, so no nextnum row is left
    // behind.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM nextnum WHERE tablename = 'company'").scalar().toInt(), 0)
        << "the record number goes back with the failed save";
    SqlQuery("DROP TRIGGER zfail").exec();
    // Once the trigger is gone the same open form saves, so the failure left the form usable.
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(companyCount(), 1);
}

TEST_F(CompanyForm, PagesAndScreenshots)
{
    SqlQuery("INSERT INTO company (record, name, add1, email) VALUES (1, 'Acme Trading Sdn Bhd', '12 Jalan Ampang', "
             "'info@acme.com.my')").exec();
    // Each mode opens record 1 and saves a screenshot of each page.
    for (const auto mode : {DetailForm::Adding, DetailForm::Changing, DetailForm::Displaying}) {
        TfrmCodet form(mode);
        form.setRecords({1}, 1);
        ASSERT_TRUE(ShowActive(form));
        auto* pages = Child<QTabWidget>(form, "pgcCompany");
        const QString m = DetailForm::modeWord(mode).toLower();
        form.grab().save(ShotDir() + "/company-" + m + "-details.png");
        // Next steps through the tabs and wraps from the last back to the first.
        Child<QPushButton>(form, "cmdNext")->click();
        EXPECT_EQ(pages->currentIndex(), 1);
        // Focus moves to the first business combo on the second page only in modes that allow
        // editing.
        if (mode != DetailForm::Displaying) {
            EXPECT_TRUE(Child<LookupCombo>(form, "cboBusiness1")->hasFocus());
        }
        // The "for" field on the second page shows the company name.
        EXPECT_EQ(Child<QLineEdit>(form, "edtFor")->text(), Child<QLineEdit>(form, "edtName")->text());
        form.grab().save(ShotDir() + "/company-" + m + "-others.png");
        Child<QPushButton>(form, "cmdNext")->click();
        EXPECT_EQ(pages->currentIndex(), 0) << "Next wraps to the first page";
    }
}
