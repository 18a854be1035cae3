/*
 * Edits the single preferences record on three tabs: company details and system login, mail server
 * settings, and SMS gateway logins. Plain text fields are created by addText and keyed by their
 * store field name in m_texts. That same map drives loadPreferences and save, and FieldMarker
 * checks lengths and values. Password fields never show a stored value: m_secretEdited records
 * whether the user typed in one, and only typed passwords are used or saved. The SMS fields show
 * one gateway at a time; edits are kept per gateway record in m_gatewayEdits when switching and
 * written together by save. The Test button runs MailConnectionTest on its own QThread, and
 * stopTest must finish it before the dialog closes or is destroyed.
 */
#include "gui/security/TfrmPrefer.h"
#include "core/datastore/DbError.h"
#include "core/messaging/MailConnectionTest.h"
#include "core/base/AppSettings.h"
#include "core/base/Conversions.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/contacts/PageCycle.h"
#include "gui/shell/MessageBox.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// Test status colours: maroon while a pass runs, green when it passes, red when it fails.
const QColor kPreferMaroon(128, 0, 0);
const QColor kPreferGreen(0, 128, 0);
const QColor kPreferRed(255, 0, 0);

// The buddy lets the label's & mnemonic move focus to its field.
QLabel* preferLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// Column 1 stretches, so the fields take any extra width.
QGridLayout* preferGrid(QGroupBox* group)
{
    auto* g = new QGridLayout(group);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    g->setColumnStretch(1, 1);
    return g;
}

// A fixed English locale gives "." decimals and "," grouping whatever the system locale is; for
// example, 1234.5 becomes "1,234.50".
QString preferAmountText(double v)
{
    // Two decimals are always shown, so a cost of 0.5 reads "0.50".
    return QLocale(QLocale::English).toString(v, 'f', 2);
}

} // namespace

TfrmPrefer::TfrmPrefer(QWidget* parent) : QDialog(parent), m_marker(new FieldMarker(this))
{
    setObjectName(QStringLiteral("TfrmPrefer"));
    setWindowTitle(QStringLiteral("Change Preferences"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Read once: this decides both the SMS tab's visibility and whether its fields are checked.
    m_sms = AppSettings::smsEnabled();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->setSpacing(10);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pagPrefer"));
    root->addWidget(m_pages, 1);

    // ---- Company
    auto* company = new QWidget(m_pages);
    company->setObjectName(QStringLiteral("tabCompany"));
    auto* companyBox = new QVBoxLayout(company);
    auto* details = new QGroupBox(QStringLiteral("Details"), company);
    auto* dg = preferGrid(details);
    // r is the next free grid row; each r++ moves on after a field is placed.
    int r = 0;
    QLineEdit* coname = addText(details, "edtConame", "coname");
    dg->addWidget(preferLabel(QStringLiteral("Co&mpany Name:"), coname, details), r, 0);
    dg->addWidget(coname, r++, 1, 1, 3);
    QLineEdit* conumber = addText(details, "edtConumber", "conumber");
    dg->addWidget(preferLabel(QStringLiteral("&Company Number:"), conumber, details), r, 0);
    dg->addWidget(conumber, r++, 1);
    for (int i = 1; i <= 3; ++i) {
        // The temporary byte arrays live until addText returns, and addText copies the names. Only
        // the first of the three address lines gets a label.
        QLineEdit* add = addText(details, QStringLiteral("edtCoadd%1").arg(i).toLatin1().constData(),
                                 QStringLiteral("coadd%1").arg(i).toLatin1().constData());
        if (i == 1)
            dg->addWidget(preferLabel(QStringLiteral("&Address:"), add, details), r, 0);
        dg->addWidget(add, r++, 1, 1, 3);
    }
    QLineEdit* tel1 = addText(details, "edtCotel1", "cotel1");
    QLineEdit* tel2 = addText(details, "edtCotel2", "cotel2");
    dg->addWidget(preferLabel(QStringLiteral("&Telephone 1:"), tel1, details), r, 0);
    dg->addWidget(tel1, r, 1);
    // The second telephone's label sits in column 2, right-aligned against its field in column 3.
    dg->addWidget(preferLabel(QStringLiteral("&2:"), tel2, details), r, 2, Qt::AlignRight);
    dg->addWidget(tel2, r++, 3);
    const struct {
        const char* label;
        const char* name;
        const char* field;
    } companyRows[] = {{"&Facsimile:", "edtCofax", "cofax"},
                       {"C&ontact Person:", "edtCocontact", "cocontact"},
                       {"&E-Mail:", "edtCoemail", "coemail"},
                       {"&Web Site:", "edtCowebsite", "cowebsite"}};
    for (const auto& row : companyRows) {
        QLineEdit* e = addText(details, row.name, row.field);
        dg->addWidget(preferLabel(QLatin1String(row.label), e, details), r, 0);
        // Facsimile spans one column; the other rows span columns 1 to 3.
        dg->addWidget(e, r++, 1, 1, qstrcmp(row.field, "cofax") == 0 ? 1 : 3);
    }
    dg->setColumnStretch(3, 1);
    companyBox->addWidget(details);
    auto* security = new QGroupBox(QStringLiteral("System Security"), company);
    auto* sg = preferGrid(security);
    QLineEdit* sysUser = addText(security, "edtSysuserid", "sysuserid");
    // The maximum password length comes from the store's width for that field.
    m_sysPass = addSecret(security, "edtSysuserpass", PreferencesStore::width(QStringLiteral("sysuserpass")));
    QLineEdit* vendor = addText(security, "edtVendorid", "vendorid");
    sg->addWidget(preferLabel(QStringLiteral("&User ID:"), sysUser, security), 0, 0);
    sg->addWidget(sysUser, 0, 1);
    sg->addWidget(preferLabel(QStringLiteral("U&ser Password:"), m_sysPass, security), 1, 0);
    sg->addWidget(m_sysPass, 1, 1);
    // The note sits beside the password and stays hidden until showPublicKeyNotes decides.
    sg->addWidget(addPublicKeyNote(security, "lblPublicKeySys"), 1, 2);
    sg->addWidget(preferLabel(QStringLiteral("Ven&dor ID:"), vendor, security), 2, 0);
    sg->addWidget(vendor, 2, 1);
    sg->setColumnStretch(2, 1);
    companyBox->addWidget(security);
    companyBox->addStretch(1);
    m_pages->addTab(company, QStringLiteral("Company"));

    // ---- E-Mail
    auto* mail = new QWidget(m_pages);
    mail->setObjectName(QStringLiteral("tabEmail"));
    auto* mailBox = new QVBoxLayout(mail);
    auto* params = new QGroupBox(QStringLiteral("Parameters"), mail);
    auto* pg = preferGrid(params);
    r = 0;
    QLineEdit* server = addText(params, "edtServer", "server");
    pg->addWidget(preferLabel(QStringLiteral("&Mail Server:"), server, params), r, 0);
    pg->addWidget(server, r++, 1, 1, 2);
    m_port = new QLineEdit(params);
    m_port->setObjectName(QStringLiteral("edtPort"));
    m_smtpPort = new QLineEdit(params);
    m_smtpPort->setObjectName(QStringLiteral("edtSmtpPort"));
    for (QLineEdit* port : {m_port, m_smtpPort}) {
        // Each port is limited to 9 characters, checked by portProblem when left, and listed in
        // m_checked so save can check it while it still has focus.
        port->setMaxLength(9);
        port->setMaximumWidth(90);
        OvertypeFilter::install(port);
        m_marker->addField(port, [port] { return PreferencesStore::portProblem(port->text()); });
        m_checked << port;
    }
    pg->addWidget(preferLabel(QStringLiteral("POP3 &Port Number:"), m_port, params), r, 0);
    pg->addWidget(m_port, r++, 1);
    pg->addWidget(preferLabel(QStringLiteral("SM&TP Port Number:"), m_smtpPort, params), r, 0);
    pg->addWidget(m_smtpPort, r++, 1);
    QLineEdit* user = addText(params, "edtUsername", "username");
    pg->addWidget(preferLabel(QStringLiteral("&User Name:"), user, params), r, 0);
    pg->addWidget(user, r++, 1, 1, 2);
    m_userPass = addSecret(params, "edtUserpass", PreferencesStore::width(QStringLiteral("userpass")));
    pg->addWidget(preferLabel(QStringLiteral("User Pa&ssword:"), m_userPass, params), r, 0);
    pg->addWidget(m_userPass, r++, 1);
    // r - 1 is the user-password row, because r has already moved past it.
    pg->addWidget(addPublicKeyNote(params, "lblPublicKeyMail"), r - 1, 2);
    const struct {
        const char* label;
        const char* name;
        const char* field;
    } addressRows[] = {{"E-Mail &From:", "edtMainemailfrom", "mainemailfrom"},
                       {"E-Mai&l To:", "edtMainemailto", "mainemailto"},
                       {"Unsubscri&be E-Mail:", "edtCounsubemail", "counsubemail"}};
    for (const auto& row : addressRows) {
        QLineEdit* e = addText(params, row.name, row.field);
        // The From, To and unsubscribe addresses are each checked by emailProblem.
        m_marker->addField(e, [e] { return PreferencesStore::emailProblem(e->text()); });
        m_checked << e;
        pg->addWidget(preferLabel(QLatin1String(row.label), e, params), r, 0);
        pg->addWidget(e, r++, 1, 1, 2);
    }
    m_pauseCount = new QSpinBox(params);
    m_pauseCount->setObjectName(QStringLiteral("spnPausecount"));
    // The pause count may be 0; the pause time runs from 1 to 60 seconds.
    m_pauseCount->setRange(0, 999999);
    m_pauseTime = new QSpinBox(params);
    m_pauseTime->setObjectName(QStringLiteral("spnPausetime"));
    m_pauseTime->setRange(1, 60);
    for (QSpinBox* spin : {m_pauseCount, m_pauseTime}) {
        spin->setMinimumWidth(90);
        // Filtered so that a spin box left empty gets its minimum (see eventFilter).
        spin->installEventFilter(this);
    }
    pg->addWidget(preferLabel(QStringLiteral("Email P&ause Count:"), m_pauseCount, params), r, 0);
    pg->addWidget(m_pauseCount, r++, 1);
    pg->addWidget(preferLabel(QStringLiteral("Email Pause T&ime (secs):"), m_pauseTime, params), r, 0);
    pg->addWidget(m_pauseTime, r++, 1);
    pg->setColumnStretch(2, 1);
    mailBox->addWidget(params);
    auto* testRow = new QGridLayout;
    m_test = new QPushButton(QStringLiteral("Test"), mail);
    m_test->setObjectName(QStringLiteral("cmdTest"));
    m_test->setMinimumWidth(88);
    m_pop3Line = new QLabel(mail);
    m_pop3Line->setObjectName(QStringLiteral("lblPop3"));
    m_smtpLine = new QLabel(mail);
    m_smtpLine->setObjectName(QStringLiteral("lblSmtp"));
    for (QLabel* line : {m_pop3Line, m_smtpLine}) {
        QFont f = line->font();
        f.setBold(true);
        line->setFont(f);
        line->hide();
    }
    testRow->addWidget(m_test, 0, 0, 2, 1, Qt::AlignTop);
    testRow->addWidget(m_pop3Line, 0, 1);
    testRow->addWidget(m_smtpLine, 1, 1);
    testRow->setColumnStretch(1, 1);
    // Each status row is at least half the button's height plus 4, so the two lines stand beside
    // the one button.
    testRow->setRowMinimumHeight(0, m_test->sizeHint().height() / 2 + 4);
    testRow->setRowMinimumHeight(1, m_test->sizeHint().height() / 2 + 4);
    mailBox->addLayout(testRow);
    mailBox->addStretch(1);
    m_pages->addTab(mail, QStringLiteral("E-Mail"));
    connect(m_test, &QPushButton::clicked, this, &TfrmPrefer::startTest);

    // ---- SMS
    auto* sms = new QWidget(m_pages);
    sms->setObjectName(QStringLiteral("tabSms"));
    auto* smsBox = new QVBoxLayout(sms);
    auto* smsParams = new QGroupBox(QStringLiteral("Parameters"), sms);
    auto* spg = preferGrid(smsParams);
    m_gateway = new QComboBox(smsParams);
    m_gateway->setObjectName(QStringLiteral("cboSmsgate"));
    m_gateway->setMinimumWidth(240);
    spg->addWidget(preferLabel(QStringLiteral("SMS &Gateway:"), m_gateway, smsParams), 0, 0);
    spg->addWidget(m_gateway, 0, 1);
    spg->setColumnStretch(2, 1);
    smsBox->addWidget(smsParams);
    auto* login = new QGroupBox(QStringLiteral("Login Parameters"), sms);
    auto* lg = preferGrid(login);
    m_smsUser = new QLineEdit(login);
    m_smsUser->setObjectName(QStringLiteral("edtSmsuserid"));
    m_marker->limitText(m_smsUser, 15);
    OvertypeFilter::install(m_smsUser);
    m_smsPass = addSecret(login, "edtSmsuserpass", 15);
    m_smsCost = new QLineEdit(login);
    m_smsCost->setObjectName(QStringLiteral("edtCostpersms"));
    m_smsCost->setAlignment(Qt::AlignRight);
    m_smsCost->setMaximumWidth(110);
    OvertypeFilter::install(m_smsCost);
    m_smsAlias = new QLineEdit(login);
    m_smsAlias->setObjectName(QStringLiteral("edtSmsalias"));
    m_marker->limitText(m_smsAlias, 15);
    OvertypeFilter::install(m_smsAlias);
    lg->addWidget(preferLabel(QStringLiteral("&User ID:"), m_smsUser, login), 0, 0);
    lg->addWidget(m_smsUser, 0, 1);
    lg->addWidget(preferLabel(QStringLiteral("User Pa&ssword:"), m_smsPass, login), 1, 0);
    lg->addWidget(m_smsPass, 1, 1);
    lg->addWidget(addPublicKeyNote(login, "lblPublicKeySms"), 1, 2);
    lg->addWidget(preferLabel(QStringLiteral("&Cost Per SMS:"), m_smsCost, login), 2, 0);
    lg->addWidget(m_smsCost, 2, 1, Qt::AlignLeft);
    lg->addWidget(preferLabel(QStringLiteral("S&hortcode Alias:"), m_smsAlias, login), 3, 0);
    lg->addWidget(m_smsAlias, 3, 1);
    auto* note = new QLabel(QStringLiteral("(Enter value as provided by your SMS vendor)"), login);
    note->setObjectName(QStringLiteral("lblSmsNote"));
    lg->addWidget(note, 4, 0, 1, 3);
    lg->setColumnStretch(2, 1);
    smsBox->addWidget(login);
    smsBox->addStretch(1);
    m_pages->addTab(sms, QStringLiteral("SMS"));
    // Index 2 is the SMS tab. When SMS is off it is hidden, but its widgets still exist and are
    // loaded.
    m_pages->setTabVisible(2, m_sms);
    if (m_sms) {
        // SMS values are checked only when SMS is enabled, so with SMS off they never block Save.
        m_marker->addField(m_smsUser, [this] { return PreferencesStore::smsUserProblem(m_smsUser->text()); });
        m_marker->addField(m_smsCost, [this] { return PreferencesStore::costProblem(m_smsCost->text()); });
        m_checked << m_smsUser << m_smsCost;
    }
    for (QLineEdit* e : {m_smsUser, m_smsPass, m_smsCost, m_smsAlias})
        connect(e, &QLineEdit::textEdited, this, [this] { m_gatewayDirty = true; });
    // activated fires only on a user choice, not on setCurrentIndex, so programmatic selections do
    // not call showGateway.
    connect(m_gateway, qOverload<int>(&QComboBox::activated), this, &TfrmPrefer::showGateway);

    // ---- Buttons
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_next = new QPushButton(QStringLiteral("&Next"), this);
    m_next->setObjectName(QStringLiteral("cmdNext"));
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {m_next, m_save, m_cancel}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    m_marker->setSaveButton(m_save);
    connect(m_next, &QPushButton::clicked, this, &TfrmPrefer::nextPage);
    // The lambda drops save's bool result, which the button does not need.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Before the first show, tab changes (addTab makes the first tab current) do not move
        // focus.
        if (!m_firstShow)
            focusPage(index);
    });

    // The cursor is restored on both paths. An exception is rethrown, so the dialog is never built
    // half-loaded.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        loadPreferences();
        loadGateways();
        showPublicKeyNotes();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    EnterKeyFilter::install(this);
    resize(600, 560);
}

TfrmPrefer::~TfrmPrefer()
{
    // Waits for any running test thread before the widgets it reports to are destroyed.
    stopTest();
}

QLineEdit* TfrmPrefer::addText(QWidget* page, const char* name, const char* field)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(QLatin1String(name));
    // The length limit is the store's width for the same field name the edit is registered under
    // in m_texts.
    m_marker->limitText(e, PreferencesStore::width(QLatin1String(field)));
    OvertypeFilter::install(e);
    m_texts.insert(QLatin1String(field), e);
    return e;
}

QLabel* TfrmPrefer::addPublicKeyNote(QWidget* page, const char* name)
{
    auto* note = new QLabel(QStringLiteral("Protected by the public default table password"), page);
    note->setObjectName(QLatin1String(name));
    note->setToolTip(QStringLiteral("Anyone with the data file or a backup can read the stored passwords: this "
                                    "installation's own table password (Database/TablePassword in its settings) "
                                    "protects them once they are saved again. Give the same table password to every "
                                    "workstation of this data directory first (see the README)."));
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    note->setPalette(p);
    note->hide();
    // Collected so that showPublicKeyNotes shows or hides all three notes together.
    m_publicKeyNotes << note;
    return note;
}

void TfrmPrefer::showPublicKeyNotes()
{
    bool inUse = false;
    try {
        // On DbError inUse stays false.
        inUse = PreferencesStore::publicTablePasswordInUse();
    } catch (const DbError&) {
        // the notes stay hidden; the fields themselves still work
    }
    for (QLabel* note : m_publicKeyNotes)
        note->setVisible(inUse);
}

QLineEdit* TfrmPrefer::addSecret(QWidget* page, const char* name, int width)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(width);
    e->setMinimumWidth(160);
    // Starts as untouched; the first keystroke marks it edited, and only edited secrets are saved
    // or used for the test.
    m_secretEdited.insert(e, false);
    connect(e, &QLineEdit::textEdited, this, [this, e] { m_secretEdited[e] = true; });
    return e;
}

void TfrmPrefer::setSecretStored(QLineEdit* edit, bool stored)
{
    edit->clear();
    // The field is emptied, and the placeholder alone shows whether a value is stored. The edited
    // flag is reset so the empty text does not read as clearing the password.
    edit->setPlaceholderText(stored ? storedNotice() : QString());
    m_secretEdited[edit] = false;
}

void TfrmPrefer::loadPreferences()
{
    const QVariantMap row = PreferencesStore::load();
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        m_marker->setLimitedText(it.value(), row.value(it.key()).toString());
    const auto portText = [&row](const char* field) {
        const QVariant v = row.value(QLatin1String(field));
        // A null port stays empty instead of showing "0".
        return v.isNull() ? QString() : QString::number(v.toInt());
    };
    m_port->setText(portText("port"));
    m_smtpPort->setText(portText("smtpport"));
    // The defaults apply only when the key is missing. A null value gives 0, which setValue
    // clamps, so a null pause time shows as 1.
    m_pauseCount->setValue(row.value(QStringLiteral("pausecount"), 30).toInt());
    m_pauseTime->setValue(row.value(QStringLiteral("pausetime"), 2).toInt());
    // Only whether a password is stored is used; its text is never shown.
    setSecretStored(m_sysPass, !row.value(QStringLiteral("sysuserpass")).toString().isEmpty());
    setSecretStored(m_userPass, !row.value(QStringLiteral("userpass")).toString().isEmpty());
    // The selected gateway's record, or 0 when none; loadGateways selects by it.
    m_shownGateway = row.value(QStringLiteral("smsgaterecno")).toInt();
}

void TfrmPrefer::loadGateways()
{
    m_gatewayList = PreferencesStore::gateways();
    // The blocker stops clear, addItem and setCurrentIndex from emitting signals.
    const QSignalBlocker block(m_gateway);
    m_gateway->clear();
    int at = -1;
    for (int i = 0; i < m_gatewayList.size(); ++i) {
        m_gateway->addItem(m_gatewayList[i].name, m_gatewayList[i].record);
        if (m_gatewayList[i].record == m_shownGateway)
            at = i;
    }
    // -1 when the saved record is not listed; showGateway(-1) then clears the login fields.
    m_gateway->setCurrentIndex(at);
    // Reset before showGateway, so keepGatewayEdits does not store the old field contents as
    // edits.
    m_gatewayDirty = false;
    showGateway(at);
}

void TfrmPrefer::keepGatewayEdits()
{
    // Nothing is kept when the fields are unchanged or no gateway is shown (record 0).
    if (!m_gatewayDirty || m_shownGateway <= 0)
        return;
    GatewayLoginEdit e;
    e.userId = m_smsUser->text();
    e.cost = StrToAmount(m_smsCost->text());
    e.alias = m_smsAlias->text();
    // A typed password wins; otherwise a new password kept earlier for this gateway carries over.
    // With neither, newPass stays unset and the stored password is kept.
    if (m_secretEdited.value(m_smsPass))
        e.newPass = m_smsPass->text();
    else if (m_gatewayEdits.contains(m_shownGateway))
        e.newPass = m_gatewayEdits.value(m_shownGateway).newPass;
    m_gatewayEdits.insert(m_shownGateway, e);
    m_gatewayDirty = false;
}

void TfrmPrefer::showGateway(int index)
{
    // Edits of the gateway being left are kept before its fields are overwritten.
    keepGatewayEdits();
    const GatewayLogin* g = index >= 0 && index < m_gatewayList.size() ? &m_gatewayList[index] : nullptr;
    m_shownGateway = g ? g->record : 0;
    for (QLineEdit* e : {m_smsUser, m_smsCost})
        m_marker->apply(e, QString());
    if (!g) {
        for (QLineEdit* e : {m_smsUser, m_smsCost, m_smsAlias})
            e->clear();
        setSecretStored(m_smsPass, false);
        return;
    }
    const auto pending = m_gatewayEdits.constFind(g->record);
    const bool edited = pending != m_gatewayEdits.cend();
    // Kept edits take priority over stored values, so going from A to B and back to A shows A's
    // unsaved changes.
    m_marker->setLimitedText(m_smsUser, edited ? pending->userId : g->userId);
    m_smsCost->setText(preferAmountText(edited ? pending->cost : g->cost));
    m_marker->setLimitedText(m_smsAlias, edited ? pending->alias : g->alias);
    setSecretStored(m_smsPass, !g->storedPass.isEmpty());
    if (edited && pending->newPass) {
        // A kept new password is put back and marked as edited, so save still writes it.
        m_smsPass->setText(*pending->newPass);
        m_secretEdited[m_smsPass] = true;
    }
}

void TfrmPrefer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show resets the page and focus; later shows keep where the user was.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Save is neither default nor auto-default, so Enter does not press it.
    m_save->setDefault(false);
    m_save->setAutoDefault(false);
    m_pages->setCurrentIndex(0);
    m_texts.value(QStringLiteral("conumber"))->setFocus();
}

void TfrmPrefer::focusPage(int index)
{
    // Index 0 focuses the company number, 1 the mail server, and any other index the gateway
    // combo.
    QWidget* first = index == 0   ? static_cast<QWidget*>(m_texts.value(QStringLiteral("conumber")))
                     : index == 1 ? static_cast<QWidget*>(m_texts.value(QStringLiteral("server")))
                                  : static_cast<QWidget*>(m_gateway);
    first->setFocus();
}

void TfrmPrefer::nextPage()
{
    // Focus goes to the first field of whichever page ShowNextVisiblePage returns.
    focusPage(ShowNextVisiblePage(m_pages));
}

bool TfrmPrefer::eventFilter(QObject* watched, QEvent* event)
{
    // An empty pause field stores the spin's minimum.
    if (event->type() == QEvent::FocusOut) {
        // For example, deleting every digit of the pause time and leaving the field sets it to 1;
        // a pause count left empty becomes 0.
        if (auto* spin = qobject_cast<QSpinBox*>(watched); spin && spin->cleanText().trimmed().isEmpty())
            spin->setValue(spin->minimum());
    }
    // The event always continues to the base class, so focus handling is unchanged.
    return QDialog::eventFilter(watched, event);
}

bool TfrmPrefer::save()
{
    // The field being typed in counts as left; the others were checked when they were left
    // (a stored value nobody touched, such as a gateway without a user ID, never blocks Save).
    if (QWidget* f = QApplication::focusWidget(); f && m_checked.contains(f))
        m_marker->check(f);
    if (m_marker->errorCount() > 0)
        return false;
    QVariantMap row;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        row.insert(it.key(), it.value()->text());
    const auto portValue = [](QLineEdit* e) {
        // An empty port is saved as a null integer, not 0.
        return e->text().isEmpty() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(e->text().toInt());
    };
    row.insert(QStringLiteral("port"), portValue(m_port));
    row.insert(QStringLiteral("smtpport"), portValue(m_smtpPort));
    for (QSpinBox* spin : {m_pauseCount, m_pauseTime}) {
        // Same rule as eventFilter, applied here for a spin box that still has focus.
        if (spin->cleanText().trimmed().isEmpty())
            spin->setValue(spin->minimum());
    }
    row.insert(QStringLiteral("pausecount"), m_pauseCount->value());
    row.insert(QStringLiteral("pausetime"), m_pauseTime->value());
    // With SMS off and no gateway selected the key is left out of the row.
    if (m_sms || m_gateway->currentIndex() >= 0)
        row.insert(QStringLiteral("smsgaterecno"), m_shownGateway);
    QHash<QString, QString> secrets;
    // Untouched passwords are left out of secrets. A password cleared on purpose is sent as an
    // empty string.
    if (m_secretEdited.value(m_sysPass))
        secrets.insert(QStringLiteral("sysuserpass"), m_sysPass->text());
    if (m_secretEdited.value(m_userPass))
        secrets.insert(QStringLiteral("userpass"), m_userPass->text());
    // The shown gateway's fields are kept, so they are saved with the rest.
    keepGatewayEdits();
    try {
        PreferencesStore::save(row, secrets, m_gatewayEdits);
    } catch (const DbError& e) {
        ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("error"));
        return false;
    }
    // After saving, each edited password returns to placeholder state; for example, typed "x"
    // clears and shows the stored notice, and a cleared password shows none.
    if (m_secretEdited.value(m_sysPass))
        setSecretStored(m_sysPass, !m_sysPass->text().isEmpty());
    if (m_secretEdited.value(m_userPass))
        setSecretStored(m_userPass, !m_userPass->text().isEmpty());
    // Cleared before reloading, so loadGateways shows the stored values rather than the old edits.
    m_gatewayEdits.clear();
    showPublicKeyNotes();
    const int keepGateway = m_shownGateway;
    loadGateways();
    // If the reload did not reselect the same record, showGateway gets findData's index, which is
    // -1 when the record is no longer listed.
    if (m_shownGateway != keepGateway)
        showGateway(m_gateway->findData(keepGateway));
    Q_EMIT saved();
    return true;
}

void TfrmPrefer::setStatus(QLabel* line, const QString& text, const QColor& colour, const QString& tip)
{
    line->setText(text);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, colour);
    line->setPalette(p);
    line->setToolTip(tip);
    line->show();
}

void TfrmPrefer::startTest()
{
    // Only one test runs at a time.
    if (m_thread)
        return;
    MailServerSettings s;
    for (QLineEdit* port : {m_port, m_smtpPort}) {
        bool ok = false;
        // Both ports must parse as integers before anything starts; for example, "" or "25a" stops
        // the test with this message.
        port->text().toInt(&ok);
        if (!ok) {
            ShowMessageKind(QLatin1Char('\'') + port->text() + QStringLiteral("' is not a valid integer value"),
                            QStringLiteral("error"));
            return;
        }
    }
    s.setServer(m_texts.value(QStringLiteral("server"))->text());
    s.pop3Port = m_port->text().toInt();
    s.smtpPort = m_smtpPort->text().toInt();
    s.userName = m_texts.value(QStringLiteral("username"))->text();
    try {
        // Uses the typed password if the field was edited, otherwise the stored one.
        s.password = m_secretEdited.value(m_userPass) ? m_userPass->text() : PreferencesStore::secret(QStringLiteral("userpass"));
    } catch (const std::exception&) {
        s.password.clear(); // a password that cannot be read fails the login, which the test shows
    }
    s.applyInstallationSettings();

    m_smtpLine->hide();
    m_pop3Line->hide();
    m_test->setEnabled(false);
    setCursor(Qt::BusyCursor);
    m_job = new MailConnectionTest(s);
    // The job is created on this thread but run on the new one. Its signals, emitted from the
    // worker, reach the lambdas below queued on the dialog's thread.
    m_thread = QThread::create([job = m_job.data()] { job->run(); });
    m_thread->setObjectName(QStringLiteral("MailConnectionTest"));
    connect(m_job, &MailConnectionTest::passStarted, this, [this](int pass) {
        // The pass number picks the status line: POP3 on the first, anything else on the SMTP
        // line.
        setStatus(pass == MailConnectionTest::Pop3 ? m_pop3Line : m_smtpLine,
                  MailConnectionTest::waitText(MailConnectionTest::Pass(pass)), kPreferMaroon, QString());
    });
    connect(m_job, &MailConnectionTest::passFinished, this, [this](int pass, bool ok, const QString& detail) {
        setStatus(pass == MailConnectionTest::Pop3 ? m_pop3Line : m_smtpLine,
                  MailConnectionTest::resultText(MailConnectionTest::Pass(pass), ok), ok ? kPreferGreen : kPreferRed,
                  detail);
    });
    connect(m_thread, &QThread::finished, this, [this] {
        // Read before stopTest, which releases the job.
        const bool cancelled = m_job && m_job->isCancelled();
        stopTest();
        if (cancelled)
            return;
        // Only a run that was not cancelled reports completion and emits testFinished.
        ShowMessageKind(QStringLiteral("Tests Completed"), QStringLiteral("info"));
        m_texts.value(QStringLiteral("server"))->setFocus();
        Q_EMIT testFinished();
    });
    m_thread->start();
}

void TfrmPrefer::stopTest()
{
    if (!m_thread)
        return;
    // Cancellation is requested before blocking in wait.
    if (m_job)
        m_job->cancel();
    // Blocks until the job's run returns.
    m_thread->wait();
    // Called from the thread's own finished signal too: the objects go when control is back.
    m_thread->deleteLater();
    m_thread = nullptr;
    if (m_job)
        m_job->deleteLater();
    m_job = nullptr;
    // The busy cursor and Test button are restored only when a thread was actually stopped.
    unsetCursor();
    m_test->setEnabled(true);
}

void TfrmPrefer::done(int result)
{
    if (m_job)
        m_job->cancel();
    stopTest();
    // QDialog routes accept and reject through done, so every way of closing the dialog stops the
    // test first.
    QDialog::done(result);
}

} // namespace zephra::gui
