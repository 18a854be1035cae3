/*
 * Drives the preferences dialog TfrmPrefer as a user would and covers several areas: field checks
 * that mark a field and disable Save, saving twice and then cancelling, encrypted passwords,
 * gateway logins edited per row, the SMS page following a feature setting, the asynchronous mail
 * server test, the public table password note, page rendering and the menu command. Stored results
 * are read back from the first prefer row with preferValue, not through the dialog. The fixture
 * turns the Sms feature on before each test and off afterwards. It also clears the modal handler,
 * so a handler set by one test is never used by the next. MessageRecorder captures every message
 * box, so tests assert their texts by prefixes such as "error:" and "info:".
 */
#include "core/datastore/SqlQuery.h"
#include "core/security/PreferencesStore.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/MessagingCommands.h"
#include "gui/security/TfrmPrefer.h"
#include "support/MailServers.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Takes the row with the lowest record. The column name is spliced into the SQL text, and every
// caller in this file passes a literal column name.
QVariant preferValue(const char* field)
{
    return SqlQuery(QStringLiteral("SELECT %1 FROM prefer ORDER BY record LIMIT 1").arg(QLatin1String(field))).scalar();
}

} // namespace

class PreferForm : public ::testing::Test {
protected:
    // Initialising the data directory gives each test fresh tables. Sms is switched on so that the
    // SMS page and its fields take part in the checks, unless a test turns it off itself.
    void SetUp() override
    {
        dir.initialise();
        AppSettings::setValue(QStringLiteral("Features/Sms"), true);
    }
    void TearDown() override
    {
        // Resetting here keeps the feature off for anything that runs after this suite.
        AppSettings::setValue(QStringLiteral("Features/Sms"), false);
        SetModalHandler({});
    }
    TestDataDir dir;
    // Collects the message boxes shown during the test, in order.
    MessageRecorder boxes;
};

// Each row of the table is one case: type the text, leave the field, then expect the tooltip to
// equal the message. The field is marked yellow and Save is disabled exactly when the message is
// non-empty. An empty message means the text passes the field check, as with an empty POP3 port,
// or "abc" and "1,000.50" as costs.
TEST_F(PreferForm, FieldChecksMarkEachFieldOnItsOwn)
{
    TfrmPrefer form;
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Change Preferences");
    // The dialog opens with focus on the company number field.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "edtConumber");
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"edtPort", "0", "Port number must be greater than 0"},
        {"edtPort", "11O", "Port number must be in digits"},
        {"edtPort", "", ""},
        {"edtSmtpPort", "00", "Port number must be greater than 0"},
        {"edtSmtpPort", "-25", "Port number must be in digits"},
        {"edtSmtpPort", "70000", "Port number cannot be greater than 65535"},
        {"edtSmtpPort", "587", ""},
        {"edtMainemailfrom", "sales.example.com", "E-mail address does not contain an @ sign"},
        {"edtMainemailfrom", "sales@example.com.", "E-mail address cannot end with a dot"},
        {"edtMainemailto", "first.last@example", "E-mail address does not contain at least one dot after @ sign"},
        {"edtCounsubemail", "out@example.org", ""},
        {"edtCounsubemail", "", ""},
        {"edtCostpersms", "-0.01", "Cost cannot be negative"},
        {"edtCostpersms", "abc", ""},
        {"edtCostpersms", "1,000.50", ""},
        {"edtSmsuserid", "", "User ID cannot be blank"},
        {"edtSmsuserid", "   ", "User ID cannot be blank"},
        {"edtSmsuserid", "acme", ""},
    };
    auto* save = Child<QPushButton>(form, "cmdSave");
    auto* pages = Child<QTabWidget>(form, "pagPrefer");
    for (const Case& c : cases) {
        auto* e = Child<QLineEdit>(form, c.field);
        // The grandparent of the field is taken as its tab page. Making that page current shows
        // the field before it is typed into.
        pages->setCurrentWidget(e->parentWidget()->parentWidget());
        ReplaceAndLeave(e, QString::fromUtf8(c.text));
        // For example, {"edtPort", "0", ...} gives bad = true, while {"edtPort", "", ""} gives bad
        // = false.
        const bool bad = *c.message != '\0';
        EXPECT_EQ(e->toolTip(), QString::fromUtf8(c.message)) << c.field << " '" << c.text << "'";
        EXPECT_EQ(IsMarkedYellow(e), bad) << c.field << " '" << c.text << "'";
        EXPECT_EQ(save->isEnabled(), !bad) << c.field << " '" << c.text << "'";
        // Each case must start with no marked field and Save enabled, so that a later case is
        // judged on its own.
        if (bad) { // put it right again before the next case
            ReplaceAndLeave(e, QString());
            // A blank user ID is an error in its own right, so clearing edtSmsuserid would leave
            // it marked; it is given a valid ID instead.
            if (qstrcmp(c.field, "edtSmsuserid") == 0)
                ReplaceAndLeave(e, QStringLiteral("acme"));
        }
    }
    // A wrong "E-Mail From" does not mark "E-Mail To".
    ReplaceAndLeave(Child<QLineEdit>(form, "edtMainemailfrom"), QStringLiteral("nobody"));
    EXPECT_FALSE(IsMarkedYellow(Child<QLineEdit>(form, "edtMainemailto")));
    // Only the "E-Mail From" field counts as an error, which shows that no earlier case left a
    // mark behind.
    EXPECT_EQ(form.marker()->errorCount(), 1);
    // Field checks report only through tooltip and colour.
    EXPECT_TRUE(boxes.messages().isEmpty()) << "field checks never show a box";
}

TEST_F(PreferForm, SaveTwiceStoresBothAndCancelAfterSaveKeepsTheSave)
{
    // Counts emissions of the saved signal. The dialog lives in the inner scope so that it is gone
    // before the stored values are checked.
    int savedCalls = 0;
    {
        TfrmPrefer form;
        QObject::connect(&form, &TfrmPrefer::saved, [&] { ++savedCalls; });
        ASSERT_TRUE(ShowActive(form));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtConame"), QStringLiteral("Harbour Traders"));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtConumber"), QStringLiteral("111-A"));
        auto* count = Child<QSpinBox>(form, "spnPausecount");
        count->setFocus();
        count->selectAll();
        // Delete empties the spin box and Tab leaves it; the empty count is what gets stored as
        // the minimum.
        QTest::keyClick(count, Qt::Key_Delete);
        QTest::keyClick(count, Qt::Key_Tab);
        ASSERT_TRUE(form.save());
        EXPECT_EQ(preferValue("conumber").toString(), "111-A");
        EXPECT_EQ(preferValue("pausecount").toInt(), 0) << "an empty count stores the minimum";
        ReplaceAndLeave(Child<QLineEdit>(form, "edtConumber"), QStringLiteral("222-B"));
        // A second save on the same open dialog must store again; it must not be refused as a
        // repeat.
        ASSERT_TRUE(form.save());
        EXPECT_TRUE(form.isVisible()) << "Save keeps the dialog open";
        ReplaceAndLeave(Child<QLineEdit>(form, "edtConumber"), QStringLiteral("333-C"));
        // Escape closes the dialog without storing "333-C", so the value from the second save
        // stays.
        QTest::keyClick(Child<QLineEdit>(form, "edtConumber"), Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    }
    // One emission per save; closing with Escape emits none.
    EXPECT_EQ(savedCalls, 2);
    EXPECT_EQ(preferValue("conumber").toString(), "222-B");
    EXPECT_EQ(preferValue("coname").toString(), "Harbour Traders");
    // A fresh dialog loads from the database, so "222-B" here proves the value was stored and not
    // just kept in the widget.
    TfrmPrefer again;
    EXPECT_EQ(Child<QLineEdit>(again, "edtConumber")->text(), "222-B");
}

TEST_F(PreferForm, PasswordsAreStoredEncryptedAndNeverShownBack)
{
    {
        TfrmPrefer form;
        ASSERT_TRUE(ShowActive(form));
        // Page 1 is made current before its password fields are typed into.
        Child<QTabWidget>(form, "pagPrefer")->setCurrentIndex(1);
        ReplaceAndLeave(Child<QLineEdit>(form, "edtUserpass"), QStringLiteral("mail-pw"));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtSysuserpass"), QStringLiteral("sys-pw"));
        ASSERT_TRUE(form.save());
        // After a save the entered password is cleared from the field rather than shown back.
        EXPECT_TRUE(Child<QLineEdit>(form, "edtUserpass")->text().isEmpty());
    }
    for (const char* field : {"userpass", "sysuserpass"})
        EXPECT_TRUE(SecretBox::isEncrypted(preferValue(field).toString())) << field;
    EXPECT_EQ(PreferencesStore::secret(QStringLiteral("userpass")), "mail-pw");
    {
        TfrmPrefer form;
        ASSERT_TRUE(ShowActive(form));
        auto* pass = Child<QLineEdit>(form, "edtUserpass");
        EXPECT_TRUE(pass->text().isEmpty());
        // The placeholder, not the text, tells the user that a password is stored.
        EXPECT_EQ(pass->placeholderText(), TfrmPrefer::storedNotice());
        ReplaceAndLeave(Child<QLineEdit>(form, "edtServer"), QStringLiteral("mail.example.com"));
        ASSERT_TRUE(form.save()); // the untouched password stays
    }
    // Both secrets survive a save in which their fields were left empty.
    EXPECT_EQ(PreferencesStore::secret(QStringLiteral("userpass")), "mail-pw");
    EXPECT_EQ(PreferencesStore::secret(QStringLiteral("sysuserpass")), "sys-pw");
}

TEST_F(PreferForm, GatewayLoginFieldsAreEditedInPlaceAndStoredWithSave)
{
    const auto gateways = PreferencesStore::gateways();
    // The test edits the second gateway, so at least two rows are needed.
    ASSERT_GE(gateways.size(), 2);
    const int second = gateways[1].record;
    // Reads one column of the smsgate row whose record is bound to :r.
    const auto gatewayField = [](int record, const char* field) {
        return SqlQuery(QStringLiteral("SELECT %1 FROM smsgate WHERE record = :r").arg(QLatin1String(field)))
            .bind(":r", record)
            .scalar();
    };
    const QString oldUser = gatewayField(second, "smsuserid").toString();
    // The pass with keep = false runs first: it closes without saving, and the user ID must still
    // be the original. The keep = true pass saves before closing, so the new ID is stored.
    for (bool keep : {false, true}) {
        TfrmPrefer form;
        ASSERT_TRUE(ShowActive(form));
        // Two Next presses move from the first page to the SMS page, which puts focus on the
        // gateway combo.
        form.nextPage();
        form.nextPage();
        auto* combo = Child<QComboBox>(form, "cboSmsgate");
        EXPECT_EQ(QApplication::focusWidget(), combo) << "the SMS page focuses its gateway";
        combo->setCurrentIndex(1);
        // In Qt, setCurrentIndex does not emit activated. The signal is emitted by hand so the
        // form loads that gateway's fields.
        Q_EMIT combo->activated(1);
        ReplaceAndLeave(Child<QLineEdit>(form, "edtSmsuserid"), QStringLiteral("acme-user"));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtSmsuserpass"), QStringLiteral("gw-secret"));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtCostpersms"), QStringLiteral("0.25"));
        // Switching to row 0 and back shows each row's edits held in the form; they reach the
        // table only on Save.
        combo->setCurrentIndex(0);
        Q_EMIT combo->activated(0);
        EXPECT_EQ(Child<QLineEdit>(form, "edtSmsuserid")->text(), gateways[0].userId);
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        EXPECT_EQ(Child<QLineEdit>(form, "edtSmsuserid")->text(), "acme-user") << "edits wait until Save";
        if (keep) {
            ASSERT_TRUE(form.save());
        }
        // Closing after a save does not undo it.
        form.reject();
        EXPECT_EQ(gatewayField(second, "smsuserid").toString(), keep ? QStringLiteral("acme-user") : oldUser);
    }
    // Save also stores the gateway that is selected in the combo.
    EXPECT_EQ(preferValue("smsgaterecno").toInt(), second);
    EXPECT_DOUBLE_EQ(gatewayField(second, "costpersms").toDouble(), 0.25);
    EXPECT_TRUE(SecretBox::isEncrypted(gatewayField(second, "smsuserpass").toString()));
    EXPECT_EQ(PreferencesStore::gatewaySecret(second), "gw-secret");
}

TEST_F(PreferForm, SmsPageFollowsTheFeatureSetting)
{
    // Overrides the SetUp value before the dialog is built.
    AppSettings::setValue(QStringLiteral("Features/Sms"), false);
    TfrmPrefer form;
    ASSERT_TRUE(ShowActive(form));
    auto* pages = Child<QTabWidget>(form, "pagPrefer");
    EXPECT_FALSE(pages->isTabVisible(2));
    form.nextPage();
    form.nextPage();
    // With three tabs and tab 2 hidden, two Next presses go 0 to 1 and then wrap back to 0.
    EXPECT_EQ(pages->currentIndex(), 0) << "Next wraps past the hidden page";
    ReplaceAndLeave(Child<QLineEdit>(form, "edtSmsuserid"), QString());
    // A blank SMS user ID, which fails its check when the page is shown, does not disable Save
    // while the page is hidden.
    EXPECT_TRUE(Child<QPushButton>(form, "cmdSave")->isEnabled()) << "a hidden page never blocks Save";
}

class PreferTest : public PreferForm {
protected:
    void fill(TfrmPrefer& form, int pop3, int smtp, const QString& password)
    {
        form.nextPage();
        ReplaceAndLeave(Child<QLineEdit>(form, "edtServer"), QStringLiteral("127.0.0.1"));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtPort"), QString::number(pop3));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtSmtpPort"), QString::number(smtp));
        ReplaceAndLeave(Child<QLineEdit>(form, "edtUsername"), LocalMailServers::pop3User());
        ReplaceAndLeave(Child<QLineEdit>(form, "edtUserpass"), password);
    }
    // The test run colours its result labels through the WindowText palette role: green (0,128,0)
    // for success and red for failure.
    static QColor colourOf(QLabel* l) { return l->palette().color(QPalette::WindowText); }
};

TEST_F(PreferTest, TestRunsBesideTheWindowAndShowsEachPass)
{
    LocalMailServers servers;
    ASSERT_TRUE(servers.startSmtp());
    ASSERT_TRUE(servers.startPop3());
    TfrmPrefer form;
    ASSERT_TRUE(ShowActive(form));
    auto* pop3 = Child<QLabel>(form, "lblPop3");
    auto* smtp = Child<QLabel>(form, "lblSmtp");
    // The result labels stay hidden until a test is run.
    EXPECT_FALSE(pop3->isVisible());

    fill(form, servers.pop3Port(), servers.smtpPort(), LocalMailServers::pop3Password());
    // The spy is made before the click so the finish signal cannot be missed.
    QSignalSpy done(&form, &TfrmPrefer::testFinished);
    QTest::mouseClick(Child<QPushButton>(form, "cmdTest"), Qt::LeftButton);
    EXPECT_TRUE(form.testRunning()) << "the click returns while the test runs";
    // Waits up to 20 seconds for the test run to finish.
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(pop3->text(), "Test Connecting POP3...Successful!");
    EXPECT_EQ(smtp->text(), "Test Connecting SMTP...Successful!");
    EXPECT_EQ(colourOf(pop3), QColor(0, 128, 0));
    EXPECT_EQ(boxes.last(), "info: Tests Completed");
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "edtServer");
    form.grab().save(ShotDir() + "/prefer-email-tested.png");

    // POP3 refused (nothing listens), SMTP still tried and fine.
    ReplaceAndLeave(Child<QLineEdit>(form, "edtPort"), QString::number(LocalMailServers::closedPort()));
    // QSignalSpy::wait waits for a new emission, so each later run needs its own wait.
    QTest::mouseClick(Child<QPushButton>(form, "cmdTest"), Qt::LeftButton);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(pop3->text(), "Test Connecting POP3...Fail!");
    EXPECT_EQ(colourOf(pop3), QColor(255, 0, 0));
    // A failure puts its reason in the label's tooltip.
    EXPECT_FALSE(pop3->toolTip().isEmpty());
    EXPECT_EQ(smtp->text(), "Test Connecting SMTP...Successful!");

    // A wrong password: the server's words are in the tooltip.
    ReplaceAndLeave(Child<QLineEdit>(form, "edtPort"), QString::number(servers.pop3Port()));
    ReplaceAndLeave(Child<QLineEdit>(form, "edtUserpass"), QStringLiteral("nope"));
    QTest::mouseClick(Child<QPushButton>(form, "cmdTest"), Qt::LeftButton);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(pop3->text(), "Test Connecting POP3...Fail!");
    EXPECT_TRUE(pop3->toolTip().contains("invalid login for this mailbox")) << pop3->toolTip().toStdString();
    // edtServer was filled but never saved, so the stored server is still empty.
    EXPECT_TRUE(preferValue("server").toString().isEmpty()) << "the test changes no data";
}

TEST_F(PreferTest, TestStopsOnAPortThatIsNotANumber)
{
    TfrmPrefer form;
    ASSERT_TRUE(ShowActive(form));
    form.nextPage();
    ReplaceAndLeave(Child<QLineEdit>(form, "edtPort"), QString());
    QTest::mouseClick(Child<QPushButton>(form, "cmdTest"), Qt::LeftButton);
    EXPECT_FALSE(form.testRunning());
    // An empty port passes the field check (see the first test) but stops Test with an integer
    // error box, before any run starts.
    EXPECT_EQ(boxes.last(), "error: '' is not a valid integer value");
    EXPECT_FALSE(Child<QLabel>(form, "lblPop3")->isVisible());
}

TEST_F(PreferForm, ANoteBesideThePasswordsSaysWhileThePublicTablePasswordProtectsThem)
{
    const QString key = QStringLiteral("Database/TablePassword");
    const QString kept = AppSettings::tablePassword();
    // The secret is stored while the public table password is in use, and the setting is then
    // changed. That leaves the stored data still under the public password, which is what makes
    // the notes appear.
    AppSettings::setValue(key, AppSettings::publicTablePassword());
    PreferencesStore::save({}, {{"userpass", "mail-pw"}});
    AppSettings::setValue(key, QStringLiteral("own-table-password"));
    const char* notes[] = {"lblPublicKeySys", "lblPublicKeyMail", "lblPublicKeySms"};
    {
        TfrmPrefer form;
        ASSERT_TRUE(ShowActive(form));
        auto* pages = Child<QTabWidget>(form, "pagPrefer");
        for (int i = 0; i < 3; ++i) {
            pages->setCurrentIndex(i);
            // Lets the page switch take effect before visibility, look and screenshot checks.
            QApplication::processEvents();
            EXPECT_TRUE(Child<QLabel>(form, notes[i])->isVisible()) << notes[i];
            EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join('\n').toStdString();
            SaveShot(form, QStringLiteral("prefer-public-key-page%1").arg(i));
        }
        // After a save no note is shown, the secret still reads back, and publicTablePasswordInUse
        // reports false.
        ASSERT_TRUE(form.save());
        for (const char* note : notes)
            EXPECT_FALSE(Child<QLabel>(form, note)->isVisibleTo(&form)) << note;
    }
    EXPECT_EQ(PreferencesStore::secret(QStringLiteral("userpass")), "mail-pw");
    EXPECT_FALSE(PreferencesStore::publicTablePasswordInUse());
    // Puts back the table password this test started with.
    AppSettings::setValue(key, kept);
}

TEST_F(PreferForm, PagesLookFinished)
{
    TfrmPrefer form;
    ASSERT_TRUE(ShowActive(form));
    auto* pages = Child<QTabWidget>(form, "pagPrefer");
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        form.grab().save(ShotDir() + QStringLiteral("/prefer-page%1.png").arg(i));
    }
    // Enter walks the Company page field by field.
    pages->setCurrentIndex(0);
    Child<QLineEdit>(form, "edtConumber")->setFocus();
    // Return moves focus to the next field on this page, as Tab would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "edtCoadd1");
}

TEST_F(PreferForm, CommandRunsAfterTheAccessCheckAndReportsSaves)
{
    int saves = 0;
    // Stands in for the user: it saves once and then cancels. OpenPreferences must call its
    // callback once for that one save.
    SetModalHandler([](QDialog& dlg) {
        EXPECT_TRUE(ShowActive(dlg));
        static_cast<TfrmPrefer&>(dlg).save();
        dlg.reject();
        return dlg.result();
    });
    OpenPreferences(nullptr, [&] { ++saves; });
    EXPECT_EQ(saves, 1);
}
