/*
 * Runs the dialog that renames the supervisor and changes the supervisor's password. The existing
 * name and password are checked as each field is left, and Save is enabled only when both have
 * matched, the new name and verify are filled, and verify equals the new password. When no
 * supervisor exists at opening, prepare saves one under the empty-table name, and because
 * m_supervisor then stays empty, no matching is asked for. Wrong entries go through failTry and
 * one tries counter, which rejects the dialog once it is exhausted. onSave reads the supervisor
 * again before writing.
 */
#include "gui/security/TfrmSuper.h"
#include "core/datastore/DbError.h"
#include "core/base/AppSettings.h"
#include "gui/shell/MessageBox.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmSuper::TfrmSuper(QWidget* parent) : SecurityDialog(parent)
{
    setObjectName(QStringLiteral("frmSuper"));
    setWindowTitle(QStringLiteral("Change Supervisor's Name and Password"));

    auto* nameGroup = new QGroupBox(QStringLiteral("Name"), this);
    nameGroup->setObjectName(QStringLiteral("grpName"));
    m_oldName = newField(nameGroup, "edtOldName", UserAccounts::kNameWidth, false);
    m_newName = newField(nameGroup, "edtNewName", UserAccounts::kNameWidth, false);
    auto* nameForm = new QFormLayout(nameGroup);
    addFieldRow(nameForm, nameGroup, QStringLiteral("Exi&sting:"), m_oldName);
    addFieldRow(nameForm, nameGroup, QStringLiteral("&New:"), m_newName);

    // The shared password group supplies the three password edits; only its group widget goes into
    // the layout below.
    const PasswordFields pass = newPasswordGroup();
    auto* passGroup = pass.group;
    m_oldPass = pass.oldPass;
    m_newPass = pass.newPass;
    m_verify = pass.verify;

    m_save = new QPushButton(QStringLiteral("Sa&ve"), this);
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_save->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameGroup);
    layout->addWidget(passGroup);
    layout->addLayout(buttons);
    setMinimumWidth(340);

    // The tab order follows the order in which fieldLeft moves focus: names, then existing, new
    // and verify passwords.
    setTabOrder(m_oldName, m_newName);
    setTabOrder(m_newName, m_oldPass);
    setTabOrder(m_oldPass, m_newPass);
    setTabOrder(m_newPass, m_verify);
    setTabOrder(m_verify, m_save);
    setTabOrder(m_save, m_cancel);

    connect(m_save, &QPushButton::clicked, this, &TfrmSuper::onSave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A changed existing value has to match again.
    connect(m_oldName, &QLineEdit::textEdited, this, [this] { m_nameMatched = false; updateSave(); });
    // Only textEdited, which fires on typing, drops a match, so setText does not. An existing name
    // or password the user changes must match again when the field is left.
    connect(m_oldPass, &QLineEdit::textEdited, this, [this] { m_passwordMatched = false; updateSave(); });
    // The new values only recheck Save; textChanged fires on programmatic changes as well as
    // typing.
    connect(m_newName, &QLineEdit::textChanged, this, &TfrmSuper::updateSave);
    connect(m_newPass, &QLineEdit::textChanged, this, &TfrmSuper::updateSave);
    connect(m_verify, &QLineEdit::textChanged, this, &TfrmSuper::updateSave);
    for (QLineEdit* e : {m_oldName, m_newName, m_oldPass, m_newPass, m_verify})
        watchField(e);
    setCancelButton(m_cancel);
    installKeyHandling();
    // Runs in the constructor, so the supervisor is read (or created) before the first show.
    prepare();
}

void TfrmSuper::prepare()
{
    // Each preparation starts with a full tries count.
    m_tries.reset();
    // Nothing is marked before the user has left a field: Save stays off until the fields are
    // filled and matched (updateSave).
    m_supervisor = UserAccounts::supervisor();
    // With no supervisor, m_supervisor stays empty even after the save below, so updateSave skips
    // matching, showEvent focuses the new name and fieldLeft makes no comparisons.
    if (!m_supervisor) {
        // No users at all: start one supervisor that the form then renames.
        UserAccount user;
        // The stored user gets access 0 and override set, and the same empty-table name is passed
        // as the password.
        user.name = AppSettings::emptyTableSupervisor();
        user.access = 0;
        user.override = true;
        UserAccounts::save(user, AppSettings::emptyTableSupervisor());
    }
    // Save starts disabled, because the new name and verify are still empty.
    updateSave();
}

void TfrmSuper::showEvent(QShowEvent* event)
{
    SecurityDialog::showEvent(event);
    // m_prepared limits focus placement to the first show; later shows leave focus where it was.
    if (m_prepared)
        return;
    m_prepared = true;
    focusField(m_supervisor ? m_oldName : m_newName);
}

void TfrmSuper::marksChanged()
{
    updateSave();
}

void TfrmSuper::updateSave()
{
    // For example, with a supervisor whose name has matched but whose password has not, Save stays
    // off even with every field filled. With no supervisor, matching is not required.
    const bool matched = !m_supervisor || (m_nameMatched && m_passwordMatched);
    // The comparisons use trimmed text, so "abc " and "abc" count as equal. Because verify must be
    // non-empty and equal, the new password is non-empty too.
    m_save->setEnabled(errorCount() == 0 && matched && !m_newName->text().trimmed().isEmpty() &&
                       !m_verify->text().trimmed().isEmpty() &&
                       m_verify->text().trimmed() == m_newPass->text().trimmed());
}

void TfrmSuper::failTry(const QString& text, QLineEdit* field)
{
    // The text shown is whatever the counter's fail returns for this wrong entry.
    ShowMessageKind(m_tries.fail(text), QStringLiteral("error"));
    // Once the tries are used up, the dialog is rejected and nothing is saved.
    if (m_tries.exhausted()) {
        reject();
        return;
    }
    focusField(field);
}

void TfrmSuper::fieldLeft(QLineEdit* field)
{
    const bool blank = field->text().trimmed().isEmpty();
    if (field == m_oldName) {
        markField(field, !blank, QStringLiteral("Please enter the existing name"));
        // A blank field gets only its mark; with no supervisor there is nothing to compare.
        if (blank || !m_supervisor)
            return;
        // The comparison is exact: untrimmed and case-sensitive.
        if (m_oldName->text() != m_supervisor->name) {
            m_nameMatched = false;
            failTry(nameText(), m_oldName);
        } else {
            m_nameMatched = true;
            // A correct entry restores the full count, so only wrong entries since the last
            // correct one count.
            m_tries.reset();
            focusField(m_newName);
        }
    } else if (field == m_newName) {
        markField(field, !blank, QStringLiteral("Please enter the new name"));
        // Without a supervisor, focus skips the existing password and goes straight to the new
        // one.
        if (!blank)
            focusField(m_supervisor ? m_oldPass : m_newPass);
    } else if (field == m_oldPass) {
        markField(field, !blank, QStringLiteral("Please enter the existing password"));
        // When the field is blank, or there is no supervisor, focus moves on to verify instead of
        // checking anything.
        if (!blank && m_supervisor) {
            if (!UserAccounts::verifyPassword(*m_supervisor, m_oldPass->text())) {
                m_passwordMatched = false;
                failTry(passwordText(), m_oldPass);
            } else {
                m_passwordMatched = true;
                m_tries.reset();
                focusField(m_newPass);
            }
        } else {
            focusField(m_verify);
            m_tries.reset();
        }
    } else if (field == m_newPass) {
        markField(field, !blank, QStringLiteral("Please enter the new password"));
        if (!blank) {
            focusField(m_verify);
            m_tries.reset();
        } else {
            // A blank new password keeps focus on itself.
            focusField(m_newPass);
        }
    } else if (field == m_verify) {
        // Verify is marked only for equality with the new password. An empty pair counts as equal
        // here, but updateSave still requires a non-empty verify.
        markField(field, m_verify->text().trimmed() == m_newPass->text().trimmed());
    }
    updateSave();
}

void TfrmSuper::fieldEntered(QLineEdit* field)
{
    // Entering verify clears its mark, so an earlier mismatch does not count as an error while the
    // user retypes.
    if (field == m_verify)
        markField(m_verify, true);
}

void TfrmSuper::onSave()
{
    // The checks are rerun so that the click acts on the current state of the fields.
    updateSave();
    if (!m_save->isEnabled())
        return;
    // nameProblem returns an empty string for an acceptable name.
    const QString problem = UserAccounts::nameProblem(m_newName->text());
    if (!problem.isEmpty()) {
        ShowMessageKind(problem, QStringLiteral("error"));
        focusField(m_newName);
        return;
    }
    try {
        // The supervisor is read again rather than taken from m_supervisor, so the record saved by
        // prepare is found when none existed at opening. If none is found, nothing is written.
        std::optional<UserAccount> current = UserAccounts::supervisor();
        if (!current)
            return;
        // The supervisor's own record is excluded, so keeping the same name is allowed.
        if (UserAccounts::nameTaken(m_newName->text(), current->record)) {
            ShowMessageKind(QStringLiteral("User name already entered"), QStringLiteral("error"));
            focusField(m_newName);
            return;
        }
        current->name = m_newName->text();
        // The verify text is passed as the new password; the dialog stays open afterwards.
        UserAccounts::save(*current, m_verify->text());
    } catch (const DbError& e) {
        // On a database error the message is shown and the dialog stays open.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

} // namespace zephra::gui
