/*
 * Drives the contact detail form TfrmCondet with gtest and QTest against a seeded database. Each
 * test builds the form in a mode (adding, changing or displaying, optionally as quick entry) and
 * shows it active so that focus moves as it does for a user. It then types, tabs and clicks
 * widgets it finds by object name. Results are read both from the widgets (tooltips carrying
 * validation messages, titles, focus, visibility) and from the database through SqlQuery. The
 * fixture's MessageRecorder captures message boxes and supplies queued answers, and
 * SetModalHandler answers modal child forms until TearDown resets it.
 */
#include "core/datastore/SqlQuery.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "gui/contacts/DateField.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmCodet.h"
#include "gui/contacts/TfrmCondet.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Reads the first column of the first row as text, so numeric and string columns alike can be
// compared with string literals, e.g. corecno as "457".
QString contactScalar(const QString& sql)
{
    return SqlQuery(sql).scalar().toString();
}
} // namespace

class ContactForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Seeds two companies with one contact each, so the duplicate check has a same-company
        // name and a name that belongs to another company.
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta')").exec();
        SqlQuery("INSERT INTO contact (record, corecno, name, sex) VALUES (1, 1, 'Ann Lee', 'F'), (2, 2, 'Bob Tan', 'M')")
            .exec();
    }
    // Clears the modal handler, because a handler such as the one in the quick-entry test captures
    // that test's locals by reference and must not outlive them.
    void TearDown() override { SetModalHandler({}); }
    TestDataDir dir;
    // Each shown box is recorded as "kind: text" (e.g. "warning: ..." or "confirm: ..."), and an
    // answer queued with queueAnswer must be queued before the action that raises the box.
    MessageRecorder boxes;
};

TEST_F(ContactForm, DuplicateNamesOnlyWithinTheCompanyUnlessAllowed)
{
    // The second constructor argument is false here and true in the quick-entry tests, where the
    // title reads "Quick Entry Of Contact Data" and the company box takes the focus.
    TfrmCondet form(DetailForm::Adding, false);
    form.setCompany(1);
    form.setRecord(1);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Adding Contact Data (Count: 1)");
    auto* name = Child<QLineEdit>(form, "edtName");
    auto* ad = Child<QCheckBox>(form, "chkAllowdup");
    struct Case {
        const char* text;
        bool allow;
        const char* message;
    };
    // Traced for company 1: the same name as its own contact is a duplicate; the other company's
    // contact name is not; the lower-case spelling is not, so the comparison is case-sensitive; a
    // ticked AD skips the check; and an empty name gets the blank message instead.
    const Case cases[] = {{"Ann Lee", false, "Duplicate contact name found for company"},
                          {"Bob Tan", false, ""},
                          {"ann lee", false, ""},
                          {"Ann Lee", true, ""},
                          {"", false, "Name cannot be blank"}};
    // Each case sets AD before typing and leaves with Tab, since the check runs when the name
    // field is left.
    for (const Case& c : cases) {
        ad->setChecked(c.allow);
        name->setFocus();
        name->setText(c.text);
        Leave(name);
        EXPECT_EQ(name->toolTip(), c.message) << c.text << " AD " << c.allow;
    }
    // Unticking "AD" re-runs the check at once.
    name->setText("Ann Lee");
    // With the duplicate name in place and AD ticked, the marker counts no errors; unticking must
    // bring the error back without the name being left again.
    ad->setChecked(true);
    EXPECT_EQ(form.marker()->errorCount(), 0);
    ad->setChecked(false);
    EXPECT_EQ(name->toolTip(), "Duplicate contact name found for company");
    // An open validation error keeps Save disabled.
    EXPECT_FALSE(Child<QPushButton>(form, "cmdSave")->isEnabled());
}

TEST_F(ContactForm, SavesLiterallyWithSalutationGenderAndOccasions)
{
    TfrmCondet form(DetailForm::Adding, false);
    form.setCompany(1);
    ASSERT_TRUE(ShowActive(form));
    auto* salute = Child<LookupCombo>(form, "cboSalute");
    EXPECT_EQ(salute->currentText(), "<none>") << "the list's current salutation is the default";
    auto* name = Child<QLineEdit>(form, "edtName");
    name->selectAll();
    // Selects the existing text so typing replaces it; the quotes, the semicolon and the comment
    // marker must be stored as typed, and the non-ASCII letter goes through the non-key path of
    // TypeText.
    TypeText(name, QString::fromUtf8("D'Souza \"Zoë\" '); DELETE FROM contact; --"));
    auto* available = Child<QListWidget>(form, "lstAvailable");
    auto* selected = Child<QListWidget>(form, "lstSelected");
    const int before = available->count();
    // At least three occasions are needed so that one still remains available after two are moved.
    ASSERT_GT(before, 2);
    const QString first = available->item(0)->text();
    const QString second = available->item(1)->text();
    // Item 1 is moved before item 0 so that index 0 still names the original first occasion when
    // it is moved next.
    Q_EMIT available->itemDoubleClicked(available->item(1));
    Q_EMIT available->itemDoubleClicked(available->item(0));
    EXPECT_EQ(selected->count(), 2);
    EXPECT_EQ(available->count(), before - 2);
    Child<QPushButton>(form, "cmdSave")->click();
    // After a save in adding mode the form stays open for the next contact and its count goes up
    // by one.
    EXPECT_EQ(form.windowTitle(), "Adding Contact Data (Count : 2)");
    const int rec = AppState::instance().lastContact;
    // Records 1 and 2 are the seeded contacts, so a new record must be above them.
    ASSERT_GT(rec, 2);
    EXPECT_EQ(contactScalar(QStringLiteral("SELECT name FROM contact WHERE record = %1").arg(rec)),
              QString::fromUtf8("D'Souza \"Zoë\" '); DELETE FROM contact; --"));
    // Concatenates salutation, saluterecno, sex and corecno with '|' so one comparison covers all
    // four; the salutation text is empty while the record number, the gender and company 1 are
    // set.
    EXPECT_EQ(contactScalar(QStringLiteral("SELECT salutation || '|' || saluterecno || '|' || sex || '|' || corecno "
                                           "FROM contact WHERE record = %1").arg(rec)),
              "|19|M|1");
    // The two occasion names joined with '|' split into two parts, one for each confest row
    // written for the new contact.
    EXPECT_EQ(contactScalar(QStringLiteral("SELECT group_concat(b.name, '|') FROM confest a JOIN festival b ON "
                                           "a.festrecno = b.record WHERE a.conrecno = %1").arg(rec))
                  .split('|')
                  .size(),
              2);
    EXPECT_TRUE(AppState::instance().dataChanged);
    EXPECT_TRUE(AppState::instance().contactSaved);
    // A picked salutation stays for the next new contact; moving an occasion and cancelling stores nothing.
    EXPECT_EQ(selected->count(), 0);
    salute->setFocus();
    salute->setEditText("Mrs.");
    Leave(salute);
    Q_EMIT available->itemDoubleClicked(available->item(0));
    // Cancelling after a new salutation and a moved occasion must write nothing: confest keeps its
    // two rows and contact its three.
    form.reject();
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM confest").scalar().toInt(), 2);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact").scalar().toInt(), 3);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(second.isEmpty());
}

TEST_F(ContactForm, OpeningOnAContactWithoutGenderDerivesGenders)
{
    // Record 3 has a gender that does not match its salutation, record 4 has none, and record 5
    // already has one, so only one row is eligible for deriving.
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation, sex) VALUES "
             "(3, 1, 'C', 'Puan', 'M'), (4, 1, 'D', 'Mr.', ''), (5, 1, 'E', 'Dr.', 'F')").exec();
    TfrmCondet form(DetailForm::Changing, false);
    form.setRecord(4);
    ASSERT_TRUE(ShowActive(form));
    // Only the empty gender is derived; the "M" someone chose for the "Puan" stays.
    EXPECT_EQ(contactScalar("SELECT group_concat(sex, '') FROM (SELECT sex FROM contact ORDER BY record)"), "FMMMF");
}

TEST_F(ContactForm, QuickEntryCreatesTheCompanyOnTheWay)
{
    // Set for this test only and cleared at its end.
    AppState::instance().listName = "quickcontact";
    int companyForms = 0;
    // Answers the company form that the contact form opens modally: it checks that the form is a
    // TfrmCodet prefilled with the typed name, saves it, and returns the dialog's result to the
    // caller.
    SetModalHandler([&](QDialog& dlg) {
        auto* codet = qobject_cast<TfrmCodet*>(&dlg);
        EXPECT_NE(codet, nullptr);
        ++companyForms;
        dlg.show();
        EXPECT_EQ(Child<QLineEdit>(dlg, "edtName")->text(), "Gamma & Sons");
        EXPECT_EQ(dlg.windowTitle(), "Adding Company Data (Count: 1)");
        Child<QPushButton>(dlg, "cmdSave")->click();
        return dlg.result();
    });
    TfrmCondet form(DetailForm::Adding, true);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Quick Entry Of Contact Data (Count: 1)");
    auto* company = Child<LookupCombo>(form, "cboCompany");
    // In quick entry the company box takes the first focus, and the Tab-exit label stays hidden
    // there.
    EXPECT_TRUE(company->hasFocus());
    EXPECT_EQ(Child<QLabel>(form, "lblTabExit")->isVisible(), false);
    TypeText(company, "Gamma & Sons");
    // The answer is queued before Leave because the confirm box is raised while the company box is
    // being left.
    boxes.queueAnswer(QMessageBox::Yes);
    Leave(company);
    EXPECT_EQ(boxes.last(), "confirm: Company not found. Do you wish to add?");
    EXPECT_EQ(companyForms, 1);
    const int co = SqlQuery("SELECT record FROM company WHERE name = 'Gamma & Sons'").scalar().toInt();
    ASSERT_GT(co, 0);
    // The combo resolves to the record the company form just inserted, and the contact form shows
    // no errors.
    EXPECT_EQ(company->record(), co);
    EXPECT_EQ(form.marker()->errorCount(), 0);
    auto* name = Child<QLineEdit>(form, "edtName");
    name->setText("Cara");
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT count(*) FROM contact WHERE corecno = %1 AND name = 'Cara'").arg(co))
                  .scalar()
                  .toInt(),
              1);
    EXPECT_EQ(form.windowTitle(), "Quick Entry Of Contact Data (Count : 2)");
    // After a save in quick entry the company is kept and focus returns to the company box for the
    // next contact.
    EXPECT_EQ(company->currentText(), "Gamma & Sons") << "the next contact keeps the company";
    EXPECT_TRUE(company->hasFocus());
    // A blank company is an error; an unknown one that is not added stays out.
    company->setEditText("");
    Leave(company);
    EXPECT_EQ(company->toolTip(), "Company cannot be blank");
    company->setFocus();
    company->setEditText("Nowhere Ltd");
    // Answering No keeps focus in the company box and inserts no company.
    boxes.queueAnswer(QMessageBox::No);
    Leave(company);
    EXPECT_TRUE(company->hasFocus());
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM company WHERE name = 'Nowhere Ltd'").scalar().toInt(), 0);
    form.reject();
    // Two seeded companies plus the one added on the way; cancelling the contact form does not
    // undo it.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM company").scalar().toInt(), 3) << "the added company stays";
    AppState::instance().listName.clear();
}

// Alt+Down after part of a company name opens the list from that name; nothing is asked.
TEST_F(ContactForm, QuickEntryAltDownOpensTheCompanyList)
{
    // Quick entry puts the focus on the company box, where Alt+Down is tried after a partial name.
    TfrmCondet form(DetailForm::Adding, true);
    ASSERT_TRUE(ShowActive(form));
    auto* company = Child<LookupCombo>(form, "cboCompany");
    ASSERT_TRUE(company->hasFocus());
    TypeText(company, "Ac");
    QTest::keyClick(company, Qt::Key_Down, Qt::AltModifier);
    // The popup appears through the event loop, so the test waits up to a second for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return company->view()->isVisible(); }, 1000));
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join('\n').toStdString();
    ASSERT_GT(company->count(), 0);
    // The list opened from the partial text starts with the matching company, and record 1 is
    // picked with Return without any box being asked.
    EXPECT_EQ(company->itemText(0), "Acme");
    QTest::keyClick(company->view(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !company->view()->isVisible(); }, 1000));
    EXPECT_EQ(company->record(), 1);
    EXPECT_TRUE(boxes.messages().isEmpty()) << boxes.messages().join('\n').toStdString();
}

TEST_F(ContactForm, FailedSaveLeavesNothingHalfWritten)
{
    // The trigger aborts every insert into confest, so the save fails after the contact row has
    // been attempted; the contact count then shows whether that row was rolled back with the
    // occasion rows.
    SqlQuery("CREATE TRIGGER zfailc BEFORE INSERT ON confest BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
        .exec();
    TfrmCondet form(DetailForm::Adding, false);
    form.setCompany(2);
    ASSERT_TRUE(ShowActive(form));
    auto* available = Child<QListWidget>(form, "lstAvailable");
    // One occasion is moved so that the save actually writes to confest and reaches the trigger.
    Q_EMIT available->itemDoubleClicked(available->item(0));
    Child<QPushButton>(form, "cmdSave")->click();
    // A failed save keeps the form open, shows the database error after the "Unable to save data"
    // prefix, and puts the focus back on the name.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(boxes.last().startsWith("warning: Unable to save data - ")) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains("disk is full"));
    EXPECT_TRUE(Child<QLineEdit>(form, "edtName")->hasFocus());
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact").scalar().toInt(), 2) << "the contact row went back too";
}

TEST_F(ContactForm, DisplayingIsReadOnlyAndScreenshots)
{
    // Links contact 1 to one occasion so the displaying form has exactly one selected entry to
    // show.
    SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 1, 5)").exec();
    SqlQuery("UPDATE contact SET email = 'ann@acme.com.my', hphone = '012-3456789', designate = 'Director' "
             "WHERE record = 1").exec();
    for (const auto mode : {DetailForm::Adding, DetailForm::Changing, DetailForm::Displaying}) {
        TfrmCondet form(mode, false);
        form.setCompany(1);
        // Opens each mode on record 1 with company 1, so all three screenshots show the same
        // filled contact.
        form.setRecords({1}, 1);
        ASSERT_TRUE(ShowActive(form));
        EXPECT_TRUE(SaveShot(form, "contact-" + DetailForm::modeWord(mode).toLower()));
        // LookProblems returns a list of layout complaints, and an empty list is expected for
        // every mode.
        EXPECT_EQ(LookProblems(form), QStringList()) << DetailForm::modeWord(mode).toStdString();
        // Alt+T ticks the export box where editing is allowed, in contrast to the displaying mode
        // checked below.
        if (mode == DetailForm::Adding) { // where it may, the shortcut does tick the box
            auto* exp = Child<QCheckBox>(form, "chkProcexp");
            const bool was = exp->isChecked();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return exp->isChecked() != was; }, 1000));
        }
        if (mode != DetailForm::Displaying)
            continue;
        EXPECT_EQ(form.windowTitle(), "Displaying Contact Data");
        EXPECT_TRUE(Child<QLineEdit>(form, "edtName")->isReadOnly());
        EXPECT_TRUE(Child<DateField>(form, "dtpBdate")->isReadOnly());
        // The check boxes' shortcut keys change nothing.
        for (const auto& [name, key] : {std::pair{"chkProcexp", Qt::Key_T}, std::pair{"chkProclabel", Qt::Key_L},
                                        std::pair{"chkProcemail", Qt::Key_I}, std::pair{"chkRecurcontact", Qt::Key_U}}) {
            auto* box = Child<QCheckBox>(form, name);
            const bool was = box->isChecked();
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            // A fixed wait is used because the expected result is that nothing changes, which
            // gives no condition to wait for.
            QTest::qWait(150); // a shortcut clicks with a short delay
            EXPECT_EQ(box->isChecked(), was) << name;
        }
        EXPECT_FALSE(Child<QListWidget>(form, "lstSelected")->isEnabled());
        // In displaying mode only the selected occasions are shown, and disabled; the available
        // list and Save are hidden while record navigation is shown.
        EXPECT_FALSE(Child<QListWidget>(form, "lstAvailable")->isVisible());
        EXPECT_EQ(Child<QListWidget>(form, "lstSelected")->count(), 1);
        EXPECT_FALSE(Child<QPushButton>(form, "cmdSave")->isVisible());
        EXPECT_TRUE(Child<QWidget>(form, "navRecords")->isVisible());
    }
    TfrmCondet quick(DetailForm::Adding, true);
    ASSERT_TRUE(ShowActive(quick));
    Child<QPlainTextEdit>(quick, "memRemarks")->setFocus();
    // The Tab-exit label appears once the remarks field has the focus, unlike in the company box.
    EXPECT_TRUE(Child<QLabel>(quick, "lblTabExit")->isVisible());
    EXPECT_TRUE(SaveShot(quick, "contact-quick-entry"));
}

// With SMS in use the consent to SMS sits with the other consent boxes and is stored; without,
// it is not offered.
TEST_F(ContactForm, SmsConsentIsOfferedWhenSmsIsInUse)
{
    // Sets the feature flag for a scope and resets it to off in the destructor, so later tests see
    // SMS off even when an ASSERT leaves the scope early.
    struct SmsSetting {
        explicit SmsSetting(bool on) { AppSettings::setValue(QStringLiteral("Features/Sms"), on); }
        ~SmsSetting() { AppSettings::setValue(QStringLiteral("Features/Sms"), false); }
    };
    {
        SmsSetting off(false);
        TfrmCondet form(DetailForm::Changing, false);
        form.setRecords({1}, 1);
        ASSERT_TRUE(ShowActive(form));
        // Without SMS the consent box is not shown at all.
        EXPECT_FALSE(Child<QCheckBox>(form, "chkProcsms")->isVisible());
    }
    SmsSetting on(true);
    // A salutation, so that the form can be saved.
    SqlQuery("UPDATE contact SET saluterecno = (SELECT min(record) FROM salute) WHERE record = 1").exec();
    TfrmCondet form(DetailForm::Changing, false);
    form.setRecords({1}, 1);
    ASSERT_TRUE(ShowActive(form));
    auto* sms = Child<QCheckBox>(form, "chkProcsms");
    ASSERT_TRUE(sms->isVisible());
    // The SMS consent is placed on the same row as the email consent.
    EXPECT_EQ(sms->y(), Child<QCheckBox>(form, "chkProcemail")->y()); // on the row of the other consents
    EXPECT_TRUE(sms->isChecked());
    EXPECT_TRUE(SaveShot(form, "contact-sms-consent"));
    EXPECT_EQ(LookProblems(form), QStringList());
    // Alt+M unticks the SMS consent, and saving stores it as false.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sms->isChecked(); }, 1000));
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(contactScalar("SELECT CASE WHEN procsms THEN 'yes' ELSE 'no' END FROM contact WHERE record = 1"), "no");
}

TEST_F(ContactForm, EnterReachesEveryFieldWithTheDatesEmptyOrFilled)
{
    // Pins the clock so that the first-contact default and date stepping are predictable; it is
    // released at the end.
    Clock::setNowForTesting([] { return QDateTime(QDate(2026, 7, 9), QTime(10, 0)); });
    // The expected Enter order of the form's fields, from the name down to the remarks, including
    // both date fields.
    const QStringList order = {"edtName",        "edtShortname", "cboSalute",    "cboSex",       "dtpFirstcontact",
                               "chkRecurcontact", "edtDesignate", "edtHphone",    "dtpBdate",     "edtDphone",
                               "edtDfax",        "chkProcexp",   "chkProclabel", "chkProcemail", "edtEmail",
                               "cboSource",      "memRemarks"};
    TfrmCondet form(DetailForm::Adding, false);
    form.setCompany(1);
    ASSERT_TRUE(ShowActive(form));
    auto* birth = Child<DateField>(form, "dtpBdate");
    auto* first = Child<DateField>(form, "dtpFirstcontact");
    EXPECT_TRUE(birth->isEmpty()) << "a new contact has no birthdate";
    // A new contact's first-contact date defaults to the pinned today in day/month/year form.
    EXPECT_EQ(first->text(), "09/07/2026");
    // Empty birthdate: one Enter per field, down to the remarks.
    EXPECT_EQ(EnterWalk("memRemarks"), order);
    // Again, typing on the way: the dates by the keyboard, the fields after them filled too.
    Child<QLineEdit>(form, "edtName")->setFocus();
    Child<QLineEdit>(form, "edtName")->selectAll();
    // Typed only when the walk reaches each named field; "010224" is read as ddmmyy with a
    // two-digit year, and the birthdate is typed in full.
    const auto typeOnTheWay = [](QWidget* f) {
        const QString name = f->objectName();
        if (name == "edtName")
            TypeText(f, "Zed Ong");
        else if (name == "dtpFirstcontact")
            TypeText(f, "010224");
        else if (name == "dtpBdate")
            TypeText(f, "15/03/1980");
        else if (name == "edtDphone")
            TypeText(f, "03-5550");
        else if (name == "edtEmail")
            TypeText(f, "zed@acme.com");
    };
    // Filling fields on the way must not change the stops: each Enter still moves to the next name
    // in the list.
    EXPECT_EQ(EnterWalk("memRemarks", typeOnTheWay), order);
    // The walk ends with the focus on the remarks, so the typing lands there.
    TypeText(QApplication::focusWidget(), "met at the fair");
    Child<QPushButton>(form, "cmdSave")->click();
    // substr takes the first ten characters of each stored date, dropping any time part.
    EXPECT_EQ(contactScalar("SELECT substr(firstcontact, 1, 10) || '|' || substr(bdate, 1, 10) || '|' || dphone || '|' || "
                            "email || '|' || remarks FROM contact WHERE name = 'Zed Ong'"),
              "2024-02-01|1980-03-15|03-5550|zed@acme.com|met at the fair");
    // Closes the adding form before a second form is opened on the saved record.
    form.reject();

    // Changing the saved contact: the filled dates are passed by one Enter each as well.
    TfrmCondet change(DetailForm::Changing, false);
    change.setRecord(SqlQuery("SELECT record FROM contact WHERE name = 'Zed Ong'").scalar().toInt());
    ASSERT_TRUE(ShowActive(change));
    EXPECT_EQ(Child<DateField>(change, "dtpBdate")->text(), "15/03/1980");
    // With both dates filled, the walk still passes them one Enter each.
    EXPECT_EQ(EnterWalk("memRemarks"), order);
    // Escape in a date field closes the form.
    Child<DateField>(change, "dtpBdate")->setFocus();
    // Escape inside a date field closes the whole form rather than only the field's edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(change.isVisible());
    Clock::setNowForTesting({});
}

TEST_F(ContactForm, CompanyBoxHoldsOnePageFromTheTypedNameAndResolvesAnyCompany)
{
    // More companies than a page: the box never holds them all, yet any of them is found.
    SqlQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
             "INSERT INTO company (record, name) SELECT 100 + i, 'Firm ' || substr('000' || i, -3) FROM n")
        .exec();
    TfrmCondet form(DetailForm::Adding, true);
    ASSERT_TRUE(ShowActive(form));
    auto* company = Child<LookupCombo>(form, "cboCompany");
    EXPECT_TRUE(company->isPaged());
    // A paged box holds at most one page, here no more than 100 of the 402 companies.
    EXPECT_LE(company->count(), 100);
    TypeText(company, "Firm 35");
    // The names are zero-padded, so the first name at or after "Firm 35" is "Firm 350"; the typed
    // text itself stays in the edit.
    EXPECT_EQ(company->itemText(0), "Firm 350") << "the list moves on to the typed text";
    EXPECT_EQ(company->currentText(), "Firm 35");
    TypeText(company, "7");
    Leave(company);
    // "Firm 357" is resolved on leave to record 100 + 357 = 457, even though the first page did
    // not hold it, without any tooltip or box.
    EXPECT_EQ(company->record(), 457);
    EXPECT_EQ(company->toolTip(), "");
    EXPECT_TRUE(boxes.messages().isEmpty()) << "a known company asks nothing";
    Child<QLineEdit>(form, "edtName")->setText("Dee");
    Child<QPushButton>(form, "cmdSave")->click();
    EXPECT_EQ(contactScalar("SELECT corecno FROM contact WHERE name = 'Dee'"), "457");
    // A contact form opened on a company far down the list shows its name.
    TfrmCondet change(DetailForm::Changing, false);
    change.setRecord(SqlQuery("SELECT record FROM contact WHERE name = 'Dee'").scalar().toInt());
    ASSERT_TRUE(ShowActive(change));
    // A form opened on a contact whose company lies beyond the first page still shows that
    // company's name.
    EXPECT_EQ(Child<LookupCombo>(change, "cboCompany")->currentText(), "Firm 357");
}
