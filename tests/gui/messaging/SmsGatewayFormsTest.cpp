/*
 * Tests the SMS gateway forms: the detail form TfrmSmsgated in adding, changing and display modes,
 * with its private copy of the error codes; the error-code form TfrmSmserrd; the browse form
 * TfrmSmsgateb; the main-window menu command that the Features/Sms setting controls; and the
 * sending form TfrmMailsend against a local test server. The fixture turns the setting on before
 * each test and off afterwards and clears the modal handler, so every nested dialog is answered by
 * a lambda. smsCodeAnswer builds such a lambda for the error-code form, and smsStoredCodes reads
 * back what the store holds as "code=description" strings for comparison.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/SmsGatewayStore.h"
#include "core/messaging/TemplateStore.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/FormTestSupport.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/SmsCommands.h"
#include "gui/messaging/TfrmMailsend.h"
#include "gui/messaging/TfrmSmsgateb.h"
#include "gui/messaging/TfrmSmsgated.h"
#include "gui/messaging/TfrmSmserrd.h"
#include "gui/shell/FrmMain.h"
#include "support/MessageRecorder.h"
#include "support/SmsGatewayServer.h"
#include "support/TestDataDir.h"
#include "support/WindowShots.h"
#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>

using namespace zephra;
using namespace zephra::gui;
using namespace zephra::test;

namespace {
// Answers the error code form: types the code and description and saves (or cancels).
ModalHandler smsCodeAnswer(QStringList* captions, const QString& code, const QString& desc, bool save = true)
{
    // Types into both fields, optionally clicks Save, then rejects the dialog so the modal run
    // ends. The adding test gains a grid row even though this returns Rejected, so the save does
    // not depend on the dialog's result.
    return [=](QDialog& dlg) {
        EXPECT_TRUE(ShowActive(dlg));
        if (captions)
            *captions << dlg.windowTitle();
        ReplaceAndLeave(Child<QLineEdit>(dlg, "edtErrorcode"), code);
        ReplaceAndLeave(Child<QLineEdit>(dlg, "edtErrordesc"), desc);
        if (save)
            QTest::mouseClick(Child<QPushButton>(dlg, "cmdSave"), Qt::LeftButton);
        dlg.reject();
        return int(QDialog::Rejected);
    };
}

// Lists the gateway's stored error codes in the order the store returns them, each as
// "code=description".
QStringList smsStoredCodes(int gateway)
{
    QStringList list;
    for (const SmsErrorCode& e : SmsGatewayStore::errorCodes(gateway))
        list << e.code + QLatin1Char('=') + e.description;
    return list;
}
} // namespace

class SmsGatewayForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        AppSettings::setValue(QStringLiteral("Features/Sms"), true);
    }
    void TearDown() override
    {
        AppSettings::setValue(QStringLiteral("Features/Sms"), false);
        SetModalHandler({});
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

TEST_F(SmsGatewayForms, AddingWithErrorCodesRoundTrip)
{
    // Tag 900105 opens the form for adding, as the title shows. Save starts disabled because the
    // empty verification field is checked at once.
    TfrmSmsgated form(900105);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), "Adding SMS Gateway Data (Count: 1)");
    auto* code = Child<QLineEdit>(form, "edtCode");
    auto* save = Child<QPushButton>(form, "cmdSave");
    EXPECT_EQ(code->text(), "New Code");
    EXPECT_EQ(Child<QLineEdit>(form, "edtSpacesep")->text(), "%20");
    EXPECT_EQ(QApplication::focusWidget(), code);
    EXPECT_FALSE(save->isEnabled()) << "the verification is checked at once";
    EXPECT_EQ(Child<QLineEdit>(form, "edtVerify")->toolTip(), "Verification password cannot be blank");

    // Walk the form with Enter, typing into each field.
    const QHash<QString, QString> typed = {
        {"edtCode", "acme"},           {"edtName", "Acme SMS"},
        {"edtSmsserver", "sms.example.com"}, {"edtSmsuserid", "me"},
        {"edtSmsuserpass", "pa&ss"},   {"edtVerify", "pa&ss"},
        {"edtCostpersms", "0.20"},     {"edtSmsalias", "ACME"},
        {"edtSpacesep", ""},           {"edtSmsgetcredit", "/credit?u=[smsuserid]"},
        {"edtSmswalias", "/send?u=[smsuserid]&p=[smsuserpass]&t=[text]&to=[hphone]&from=[sendname]"},
        {"edtSmswoalias", "/send?u=[smsuserid]&p=[smsuserpass]&t=[text]&to=[hphone]"}};
    // For each field that Enter reaches, the callback replaces the text with the typed value. An
    // empty value is entered with Delete, so edtSpacesep is left blank.
    const QStringList walk = EnterWalk(QStringLiteral("grdSmserror"), [&](QWidget* f) {
        auto* e = qobject_cast<QLineEdit*>(f);
        if (e && typed.contains(f->objectName())) {
            e->selectAll();
            if (typed.value(f->objectName()).isEmpty())
                QTest::keyClick(e, Qt::Key_Delete);
            else
                TypeText(e, typed.value(f->objectName()));
        }
    });
    EXPECT_EQ(walk, (QStringList{"edtCode", "edtName", "edtSmsserver", "edtSmsuserid", "edtSmsuserpass", "edtVerify",
                                 "edtCostpersms", "edtSmsalias", "edtSpacesep", "edtSmsgetcredit", "edtSmswalias",
                                 "edtSmswoalias", "grdSmserror"}));
    EXPECT_EQ(code->text(), "ACME") << "typed in upper case";
    EXPECT_TRUE(save->isEnabled()) << form.marker()->errorCount();

    // Three error codes in the private copy; the third repeats the first.
    QStringList captions;
    // round is static, so successive calls cycle through 0, 1 and 2. The third call repeats code
    // "200" with a new description.
    SetModalHandler([&](QDialog& dlg) {
        static int round = 0;
        const int n = round++ % 3;
        const QString codes[] = {"200", "401", "200"};
        const QString descs[] = {"Sent", "Bad login", "Again"};
        return smsCodeAnswer(&captions, codes[n], descs[n])(dlg);
    });
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(Child<QPushButton>(form, "cmdAddCode"), Qt::LeftButton);
    EXPECT_EQ(captions, (QStringList{"Adding SMS Gateway Error Data (Count: 1)", "Adding SMS Gateway Error Data (Count: 1)",
                                     "Adding SMS Gateway Error Data (Count: 1)"}));
    auto* grid = Child<QTableWidget>(form, "grdSmserror");
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_TRUE(Child<QPushButton>(form, "cmdChangeCode")->isEnabled()) << "codes not stored yet can be changed";
    // Change the second with Enter in the grid.
    grid->setCurrentCell(1, 0);
    SetModalHandler(smsCodeAnswer(&captions, "401", "Invalid login"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(captions.last(), "Changing SMS Gateway Error Data");
    EXPECT_EQ(grid->item(1, 1)->text(), "Invalid login");
    SaveShot(form, QStringLiteral("smsgated-adding"));
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();

    // Saving resets the form for the next addition and raises the count to 2. The blank space
    // separator is stored as "%20", the password is stored encrypted, and of the two "200" rows
    // only the first ("Sent") is kept.
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(form.windowTitle(), "Adding SMS Gateway Data (Count : 2)");
    EXPECT_EQ(code->text(), "New Code");
    EXPECT_EQ(grid->rowCount(), 0);
    const int record = form.lastSaved();
    ASSERT_GT(record, 0);
    const SmsGateway g = SmsGatewayStore::load(record);
    EXPECT_EQ(g.code, "ACME");
    EXPECT_EQ(g.spaceSep, "%20") << "left blank";
    EXPECT_DOUBLE_EQ(g.cost, 0.2);
    EXPECT_TRUE(SecretBox::isEncrypted(g.storedPass));
    EXPECT_EQ(SecretBox::decrypt(g.storedPass), "pa&ss");
    EXPECT_EQ(smsStoredCodes(record), (QStringList{"200=Sent", "401=Invalid login"})) << "the repeated code is dropped";
    form.reject();

    // Changing: the password stays unless typed; codes changed and then cancelled are lost.
    TfrmSmsgated change(900110);
    change.setRecord(record);
    ASSERT_TRUE(ShowActive(change));
    EXPECT_EQ(change.windowTitle(), "Changing SMS Gateway Data");
    EXPECT_EQ(Child<QLineEdit>(change, "edtSmsuserpass")->text(), "") << "the stored password is never shown";
    EXPECT_EQ(Child<QLineEdit>(change, "edtSmsuserpass")->placeholderText(), TfrmSmsgated::storedNotice());
    EXPECT_TRUE(Child<QPushButton>(change, "cmdSave")->isEnabled());
    auto* cgrid = Child<QTableWidget>(change, "grdSmserror");
    ASSERT_EQ(cgrid->rowCount(), 2);
    cgrid->setCurrentCell(0, 0);
    // Queuing Yes answers the delete confirmation; the deletion affects only the form's copy until
    // Save writes it.
    boxes.queueAnswer(QMessageBox::Yes);
    cgrid->setFocus();
    QTest::keyClick(cgrid, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this SMS gateway error code?");
    EXPECT_EQ(cgrid->rowCount(), 1);
    EXPECT_EQ(smsStoredCodes(record).size(), 2) << "only the copy changed";
    ReplaceAndLeave(Child<QLineEdit>(change, "edtName"), "Acme Gateway");
    QTest::mouseClick(Child<QPushButton>(change, "cmdSave"), Qt::LeftButton);
    EXPECT_EQ(smsStoredCodes(record), (QStringList{"401=Invalid login"}));
    EXPECT_EQ(SmsGatewayStore::load(record).name, "Acme Gateway");
    EXPECT_EQ(SecretBox::decrypt(SmsGatewayStore::load(record).storedPass), "pa&ss");
}

TEST_F(SmsGatewayForms, FieldRulesAndUrlHints)
{
    // Record 1 is a seeded gateway. Cases run in order on the same form, so each starts from the
    // text the previous case left behind.
    TfrmSmsgated form(900110);
    form.setRecord(1); // ZNAPS
    ASSERT_TRUE(ShowActive(form));
    auto* save = Child<QPushButton>(form, "cmdSave");
    struct Case {
        const char* field;
        QString text;
        QString message;
    } cases[] = {
        {"edtCode", "", "Code cannot be blank"},
        {"edtCode", "lvl1", "Duplicate code found"},
        {"edtCode", "znaps", ""},
        {"edtName", " ", "Name cannot be blank"},
        {"edtSmsserver", "", "Server name cannot be blank"},
        {"edtSmsuserid", "", "User ID cannot be blank"},
        {"edtCostpersms", "-1", "Cost cannot be negative"},
        {"edtCostpersms", "abc", ""},
        {"edtSmswalias", "", "URL for sending SMS with alias cannot be blank"},
        {"edtSmswoalias", "", "URL for sending SMS without alias cannot be blank"},
        {"edtSmsuserpass", "new", ""},
        {"edtVerify", "", "Verification password cannot be blank"},
        {"edtVerify", "other", "Passwords do not match"},
        {"edtVerify", "new", ""},
        {"edtSmsuserpass", "", "User password cannot be blank"},
    };
    for (const Case& c : cases) {
        auto* e = Child<QLineEdit>(form, c.field);
        ReplaceAndLeave(e, c.text);
        EXPECT_EQ(e->toolTip(), c.message) << c.field << " " << c.text.toStdString();
        EXPECT_EQ(IsMarkedYellow(e), !c.message.isEmpty()) << c.field;
        if (!c.message.isEmpty()) {
            EXPECT_FALSE(save->isEnabled()) << c.field;
        }
    }
    // Leaving the password checks the verification again.
    EXPECT_EQ(Child<QLineEdit>(form, "edtVerify")->toolTip(), "Passwords do not match");

    // Pointing at a URL field shows the whole URL.
    auto* url = Child<QLineEdit>(form, "edtSmsgetcredit");
    // A ToolTip help event sent to the URL field should make it show its full stored URL as the
    // tooltip. The tooltip is hidden afterwards so it does not carry into later tests.
    const QString full = SmsGatewayStore::load(1).creditUrl;
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), url->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(url, &help);
    EXPECT_EQ(QToolTip::text(), full);
    QToolTip::hideText();
}

TEST_F(SmsGatewayForms, BrowseRefusesToDeleteTheGatewayInUse)
{
    // Preferences now point at gateway 1, which makes that gateway undeletable.
    SqlQuery(QStringLiteral("UPDATE prefer SET smsgaterecno = 1")).exec();
    TfrmSmsgateb browse;
    ASSERT_TRUE(ShowActive(browse));
    EXPECT_EQ(browse.windowTitle(), "Manage SMS Gateway Data");
    auto* grid = Child<QTableWidget>(browse, "grdSmsgate");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->item(0, 0)->text(), "Infoblast - Telekom Gateway") << "in code order";
    SaveShot(browse, QStringLiteral("smsgateb"));
    EXPECT_TRUE(LookProblems(browse).isEmpty());

    // recordsOf maps grid rows to gateway records, so indexOf finds the row of record 1 in the
    // code-ordered grid.
    const int znapsRow = int(BrowseForm::recordsOf(grid).indexOf(1));
    grid->setCurrentCell(znapsRow, 0);
    // The refusal comes as a warning with no confirmation, and record 1 still loads.
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "warning: SMS gateway data cannot be deleted because it is referenced by the Preferences table");
    EXPECT_EQ(SmsGatewayStore::load(1).record, 1);

    const int lvlRow = int(BrowseForm::recordsOf(grid).indexOf(2));
    grid->setCurrentCell(lvlRow, 0);
    boxes.queueAnswer(QMessageBox::Yes);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(boxes.last(), "confirm: Are you sure you want to delete this SMS gateway's data and all its error codes?");
    // Loading a deleted gateway returns record 0, and its error codes are gone with it.
    EXPECT_EQ(SmsGatewayStore::load(2).record, 0);
    EXPECT_TRUE(SmsGatewayStore::errorCodes(2).isEmpty());
    EXPECT_EQ(grid->rowCount(), 2);

    // Display: read-only, navigator, codes of each gateway, Close.
    QStringList seen;
    // Display mode is read-only with a hidden notice and a Close button. navNext moves to the next
    // gateway and reloads the codes grid for it.
    SetModalHandler([&](QDialog& dlg) {
        EXPECT_TRUE(ShowActive(dlg));
        seen << dlg.windowTitle();
        EXPECT_TRUE(Child<QLineEdit>(dlg, "edtName")->isReadOnly());
        EXPECT_FALSE(Child<QPushButton>(dlg, "cmdAddCode")->isEnabled());
        EXPECT_FALSE(Child<QLabel>(dlg, "lblNotice")->isVisible());
        EXPECT_EQ(Child<QPushButton>(dlg, "cmdCancel")->text(), "Close");
        EXPECT_EQ(Child<QTableWidget>(dlg, "grdSmserror")->rowCount(), 0) << "Infoblast has no codes";
        QTest::mouseClick(dlg.findChild<QWidget*>("navNext"), Qt::LeftButton);
        EXPECT_EQ(Child<QTableWidget>(dlg, "grdSmserror")->rowCount(), 6) << "ZNAPS";
        EXPECT_EQ(Child<QLineEdit>(dlg, "edtCode")->text(), "ZNAPS");
        // Lets pending events run so the form is fully updated before the screenshot and the look
        // check.
        QApplication::processEvents();
        SaveShot(dlg, QStringLiteral("smsgated-display"));
        EXPECT_TRUE(LookProblems(dlg).isEmpty()) << LookProblems(dlg).join(QLatin1Char('\n')).toStdString();
        dlg.reject();
        return dlg.result();
    });
    grid->setCurrentCell(0, 0);
    QTest::mouseClick(Child<QPushButton>(browse, "cmdDisplay"), Qt::LeftButton);
    EXPECT_EQ(seen, QStringList{"Displaying SMS Gateway Data"});
}

TEST_F(SmsGatewayForms, ErrorCodeFormRules)
{
    QList<SmsErrorCode> codes;
    int next = -1;
    // The codes list and the next counter are passed by reference, and a saved code is appended to
    // the list with record -1.
    TfrmSmserrd form(DetailForm::Adding, codes, next, -1);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(Child<QLineEdit>(form, "edtErrorcode")->text(), "New Code");
    ReplaceAndLeave(Child<QLineEdit>(form, "edtErrorcode"), "");
    EXPECT_EQ(Child<QLineEdit>(form, "edtErrorcode")->toolTip(), "Error code cannot be blank");
    ReplaceAndLeave(Child<QLineEdit>(form, "edtErrordesc"), "");
    EXPECT_EQ(Child<QLineEdit>(form, "edtErrordesc")->toolTip(), "Error description cannot be blank");
    SaveShot(form, QStringLiteral("smserrd"));
    ReplaceAndLeave(Child<QLineEdit>(form, "edtErrorcode"), "500");
    ReplaceAndLeave(Child<QLineEdit>(form, "edtErrordesc"), "No credit");
    QTest::mouseClick(Child<QPushButton>(form, "cmdSave"), Qt::LeftButton);
    EXPECT_EQ(form.windowTitle(), "Adding SMS Gateway Error Data (Count: 2)");
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes[0].record, -1);
    EXPECT_EQ(codes[0].code, "500");
    EXPECT_TRUE(LookProblems(form).isEmpty());
}

TEST_F(SmsGatewayForms, MenuCommandShownOnlyWithTheSetting)
{
    // Builds a fresh main window for each setting value, because the menu command's visibility is
    // decided when the commands are wired.
    for (bool on : {false, true}) {
        AppSettings::setValue(QStringLiteral("Features/Sms"), on);
        FrmMain w;
        WireSmsCommands(w);
        QAction* a = w.action(QStringLiteral("mnuSmsGateway"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isVisible(), on);
        if (!on)
            continue;
        EXPECT_TRUE(a->isEnabled());
        bool opened = false;
        // Recognises the browse form by its object name and closes it at once.
        SetModalHandler([&](QDialog& dlg) {
            opened = dlg.objectName() == QLatin1String("TfrmSmsgateb");
            return int(QDialog::Rejected);
        });
        a->trigger();
        EXPECT_TRUE(opened);
    }
}

TEST_F(SmsGatewayForms, TheSendingFormSendsAnSmsTemplate)
{
    // The test server stands in for the gateway; the gateway's server field points at its host and
    // port, and its URL for sending without an alias asks for the text and phone number.
    SmsGatewayServer server;
    ASSERT_TRUE(server.start());
    server.set({{QStringLiteral("plain"), QStringLiteral("200")}});
    SmsGateway g = SmsGatewayStore::load(2);
    g.server = server.hostPort();
    g.userId = QStringLiteral("me");
    g.withoutAliasUrl = QStringLiteral("/plain?t=[text]&to=[hphone]");
    SmsGatewayStore::save(g, QStringLiteral("pw"), {});
    // Preferences select gateway 2, which the sending form then uses.
    SqlQuery(QStringLiteral("UPDATE prefer SET smsgaterecno = 2")).exec();
    SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (9001, 'Co')")).exec();
    // One selected contact with a phone number and SMS consent; :b binds true to both flags.
    SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, hphone, selected, procsms) "
                            "VALUES (9101, 9001, 'Ann', '0123456789', :b, :b)"))
        .bind(QStringLiteral(":b"), QVariant(true))
        .exec();
    MessageTemplate t;
    t.subject = QStringLiteral("Hi");
    t.message = QStringLiteral("Hello there");
    const int tpl = TemplateStore(TemplateKind::Sms).save(t);
    FrmMain w;
    WireSmsCommands(w); // hands the sending form its SMS job
    // Tag 900030 opens the sending form for SMS with the given template.
    TfrmMailsend form(900030, tpl, false);
    ASSERT_TRUE(ShowActive(form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sending SMS: Hi"));
    QTest::mouseClick(Child<QPushButton>(form, "cmdStart"), Qt::LeftButton);
    // Sending runs while the test keeps processing events, so the test waits up to 30 seconds for
    // it to finish.
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.running(); }, 30000));
    EXPECT_EQ(boxes.last(), "info: 1 SMS message sent");
    // The stored number 0123456789 shows as 60123456789 in the status line.
    EXPECT_TRUE(form.statusText().contains(QStringLiteral("Sending SMS to Ann (60123456789) ... Result: (200) OK")))
        << form.statusText().toStdString();
    EXPECT_EQ(server.requests().value(0).query.value(QStringLiteral("t")).toString(), "Hello there");
    const MessageTemplate after = TemplateStore(TemplateKind::Sms).load(tpl);
    EXPECT_TRUE(after.isSent());
    // The template's stored log must not contain the gateway password "pw".
    EXPECT_FALSE(after.log.contains(QStringLiteral("pw")));
    EXPECT_TRUE(LookProblems(form).isEmpty()) << LookProblems(form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SaveShot(form, QStringLiteral("mailsend-sms")));
}
