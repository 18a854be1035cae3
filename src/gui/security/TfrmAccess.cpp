/*
 * Builds the login dialog that a module access check runs and validates its two fields in turn.
 * Leaving the name field looks up the account and tests its level against the module's level;
 * leaving the password field verifies the password against that account. Each field has its own
 * tries counter, and running out refuses the dialog. OK reruns any check the current text has not
 * had, then grants access and, with switchUser, also makes the account the current user.
 */
#include "gui/security/TfrmAccess.h"
#include "core/security/ModuleAccess.h"
#include "core/startup/AppState.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmAccess::TfrmAccess(int moduleCode, bool switchUser, QWidget* parent)
    : SecurityDialog(parent), m_moduleCode(moduleCode), m_switchUser(switchUser)
{
    setObjectName(QStringLiteral("frmAccess"));
    setWindowTitle(QStringLiteral("Module Access Verification"));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtName"));
    m_name->setMaxLength(UserAccounts::kNameWidth);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setMaxLength(UserAccounts::kPasswordWidth);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("User &Name:"), this);
    nameLabel->setBuddy(m_name);
    auto* passLabel = new QLabel(QStringLiteral("User &Password:"), this);
    passLabel->setBuddy(m_password);
    form->addRow(nameLabel, m_name);
    form->addRow(passLabel, m_password);

    auto* group = new QGroupBox(QStringLiteral(" Module Name "), this);
    group->setObjectName(QStringLiteral("grpModule"));
    m_module = new QLabel(group);
    m_module->setObjectName(QStringLiteral("lblModule"));
    m_module->setAlignment(Qt::AlignCenter);
    m_module->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_module->setAutoFillBackground(true);
    QPalette lime = m_module->palette();
    lime.setColor(QPalette::Window, QColor(0, 255, 0));
    lime.setColor(QPalette::WindowText, Qt::black);
    m_module->setPalette(lime);
    m_module->setMinimumHeight(28);
    m_module->setWordWrap(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_module);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    // Neither button is auto-default, so Enter does not click one; the key filter moves focus
    // instead.
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    setTabOrder(m_name, m_password);
    setTabOrder(m_password, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, &TfrmAccess::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Any edit throws away the earlier check's result so OK checks the new text; an empty or
    // all-blank field is marked at once.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_nameChecked = m_nameOk = false;
        markField(m_name, !text.trimmed().isEmpty(), QStringLiteral("Please enter your user name"));
    });
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_passwordChecked = m_passwordOk = false;
        markField(m_password, !text.trimmed().isEmpty(), QStringLiteral("Please enter your password"));
    });
    watchField(m_name);
    watchField(m_password);
    setCancelButton(m_cancel);
    // prepare runs last because its markField calls reach marksChanged, which needs m_ok.
    installKeyHandling();
    prepare();
}

void TfrmAccess::prepare()
{
    m_nameTries.reset();
    m_passwordTries.reset();
    // Level 9 and the name Unknown stand when the code is 0 or has no entry in the module list.
    m_moduleLevel = 9;
    m_userLevel = 9;
    m_moduleName = QStringLiteral("Unknown");
    if (m_moduleCode != 0) {
        const ModuleEntry entry = ModuleAccess::lookup(m_moduleCode);
        if (entry.found) {
            m_moduleLevel = entry.level;
            m_moduleName = entry.name;
        }
    }
    m_module->setText(m_moduleCode == 0 ? QStringLiteral("User Login") : m_moduleName);
    m_name->clear();
    m_password->clear();
    // Both empty fields start marked, so OK stays disabled until each holds text.
    markField(m_name, false, QStringLiteral("Please enter your user name"));
    markField(m_password, false, QStringLiteral("Please enter your password"));
}

void TfrmAccess::showEvent(QShowEvent* event)
{
    SecurityDialog::showEvent(event);
    // Focus goes to the name field on the first show only; focusField keeps that move from
    // checking anything.
    if (!m_prepared) {
        m_prepared = true;
        focusField(m_name);
    }
}

void TfrmAccess::marksChanged()
{
    m_ok->setEnabled(errorCount() == 0);
}

void TfrmAccess::fieldLeft(QLineEdit* field)
{
    if (field == m_name)
        checkName();
    else if (field == m_password)
        checkPassword();
}

void TfrmAccess::refuse()
{
    m_granted = false;
    done(QDialog::Rejected);
}

bool TfrmAccess::checkName()
{
    // The check is recorded before its outcome; only a full pass sets m_nameOk.
    m_nameChecked = true;
    m_nameOk = false;
    const QString text = m_name->text();
    markField(m_name, !text.trimmed().isEmpty(), QStringLiteral("Please enter your user name"));
    if (text.trimmed().isEmpty())
        return false;
    // A name not found uses one try: the counter's message is shown and, once the tries run out,
    // the dialog closes rejected.
    m_user = UserAccounts::findByName(text);
    if (!m_user) {
        ShowMessageKind(m_nameTries.fail(nameText()), QStringLiteral("warning"));
        if (m_nameTries.exhausted()) {
            refuse();
            return false;
        }
        focusField(m_name);
        return false;
    }
    m_userLevel = m_user->access;
    // A known user whose level does not permit the module uses no try and stays in the name field.
    if (!ModuleAccess::levelPermits(m_moduleLevel, m_userLevel)) {
        ShowMessageKind(notAllowedText(), QStringLiteral("info"));
        focusField(m_name);
        return false;
    }
    m_nameTries.reset();
    m_nameOk = true;
    focusField(m_password);
    return true;
}

bool TfrmAccess::checkPassword()
{
    m_passwordChecked = true;
    m_passwordOk = false;
    const QString text = m_password->text();
    markField(m_password, !text.trimmed().isEmpty(), QStringLiteral("Please enter your password"));
    if (text.trimmed().isEmpty())
        return false;
    // Without a looked-up account the password fails as a wrong one would, using a try.
    if (!m_user || !UserAccounts::verifyPassword(*m_user, text)) {
        ShowMessageKind(m_passwordTries.fail(passwordText()), QStringLiteral("warning"));
        if (m_passwordTries.exhausted()) {
            refuse();
            return false;
        }
        focusField(m_password);
        return false;
    }
    m_passwordTries.reset();
    m_passwordOk = true;
    // Focus goes to OK only when it is enabled, that is with neither field marked.
    if (m_ok->isEnabled())
        focusField(m_ok);
    return true;
}

void TfrmAccess::onOk()
{
    if (checking() || errorCount() > 0)
        return;
    // A click on OK runs a check the field has not had yet; a failed check keeps focus there.
    if (!m_nameChecked ? !checkName() : !m_nameOk) {
        // The isVisible test skips the focus move once a failed check has refused and closed the
        // dialog.
        if (isVisible())
            focusField(m_name);
        return;
    }
    if (!m_passwordChecked ? !checkPassword() : !m_passwordOk) {
        if (isVisible())
            focusField(m_password);
        return;
    }
    m_granted = true;
    // The account becomes the current user before the dialog closes, so CheckModuleAccess then
    // reads this user's side-bar width.
    if (m_switchUser) {
        AppState& state = AppState::instance();
        state.userName = m_name->text();
        state.userRecord = m_user->record;
        state.userLevel = m_userLevel;
        ShowReadyStatus();
    }
    accept();
}

} // namespace zephra::gui
