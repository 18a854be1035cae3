/*
 * Lists every user the grid is loaded with and adds, changes or deletes them, driven by m_mode. In
 * Browse the grid is live and the edit fields are cleared and disabled. startAdd and startChange
 * switch the mode, and fieldLeft enables the next fields one step at a time as each is accepted.
 * save and abandon both end back in Browse. A change must first verify the user's existing
 * password before the new password, access level and override open, and the tries counter abandons
 * the edit once it is exhausted. Ins, Del and Enter on the grid arrive through eventFilter and
 * enterPressed.
 */
#include "gui/security/TfrmUsers.h"
#include "core/datastore/DbError.h"
#include "gui/shell/MessageBox.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmUsers::TfrmUsers(QWidget* parent) : SecurityDialog(parent)
{
    setObjectName(QStringLiteral("frmUsers"));
    setWindowTitle(QStringLiteral("Manage Users' Names and Passwords"));

    // The table starts with no rows; loadUsers sets the row count.
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(QStringLiteral("grdUsers"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("User's Name"), QStringLiteral("Access Level")});
    m_grid->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place: every change goes through the fields below the grid.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid instead of stepping from cell to cell.
    m_grid->setTabKeyNavigation(false);
    m_grid->setMinimumHeight(150);

    auto* nameGroup = new QGroupBox(QStringLiteral("Name"), this);
    nameGroup->setObjectName(QStringLiteral("grpName"));
    m_existing = newField(nameGroup, "edtExisting", UserAccounts::kNameWidth, false);
    // The existing name is display only: read-only, and disabled so Tab passes over it.
    m_existing->setReadOnly(true);
    m_existing->setEnabled(false);
    setFieldBackground(m_existing, silverColour());
    QPalette readable = m_existing->palette();
    readable.setColor(QPalette::Disabled, QPalette::Text, Qt::black); // grey on silver is unreadable
    m_existing->setPalette(readable);
    m_newName = newField(nameGroup, "edtNewName", UserAccounts::kNameWidth, false);
    auto* nameForm = new QFormLayout(nameGroup);
    auto* existingLabel = new QLabel(QStringLiteral("Existing:"), nameGroup);
    nameForm->addRow(existingLabel, m_existing);
    addFieldRow(nameForm, nameGroup, QStringLiteral("&New:"), m_newName);

    const PasswordFields pass = newPasswordGroup();
    auto* passGroup = pass.group;
    m_oldPass = pass.oldPass;
    m_newPass = pass.newPass;
    m_verify = pass.verify;

    m_access = new QSpinBox(this);
    m_access->setObjectName(QStringLiteral("spnAccess"));
    // Levels run from 0 to 9; a new user starts at 9.
    m_access->setRange(0, 9);
    m_override = new QCheckBox(this);
    m_override->setObjectName(QStringLiteral("chkOverride"));
    m_cancelEdit = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancelEdit->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelEdit->setAutoDefault(false);
    auto* levelRow = new QHBoxLayout;
    m_accessLabel = new QLabel(QStringLiteral("Access &Level:"), this);
    // The label is kept in a member so that eventFilter can enable and disable it along with the
    // spin box.
    auto* accessLabel = m_accessLabel;
    accessLabel->setBuddy(m_access);
    auto* overrideLabel = new QLabel(QStringLiteral("&Override:"), this);
    overrideLabel->setBuddy(m_override);
    levelRow->addWidget(accessLabel);
    levelRow->addWidget(m_access);
    levelRow->addSpacing(16);
    levelRow->addWidget(overrideLabel);
    levelRow->addWidget(m_override);
    levelRow->addStretch();
    levelRow->addWidget(m_cancelEdit);

    m_save = new QPushButton(QStringLiteral("Sa&ve"), this);
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_save->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    m_close->setAutoDefault(false);
    // "&Add" does what the Ins key does in the grid.
    m_add = new QPushButton(QStringLiteral("&Add"), this);
    m_add->setObjectName(QStringLiteral("cmdAdd"));
    m_add->setAutoDefault(false);
    m_add->setToolTip(QStringLiteral("Add a user (Ins)"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("stbStatus"));
    m_status->setSizeGripEnabled(false);
    // The status line starts with the browse hint; setEditing switches between the two hints.
    m_statusText = new QLabel(browseStatus(), m_status);
    m_statusText->setObjectName(QStringLiteral("lblStatus"));
    m_status->addWidget(m_statusText, 1);

    auto* groups = new QHBoxLayout;
    groups->addWidget(nameGroup);
    groups->addWidget(passGroup);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(groups);
    layout->addLayout(levelRow);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    resize(560, 460);

    setTabOrder(m_grid, m_newName);
    setTabOrder(m_newName, m_oldPass);
    setTabOrder(m_oldPass, m_newPass);
    setTabOrder(m_newPass, m_verify);
    setTabOrder(m_verify, m_access);
    setTabOrder(m_access, m_override);
    setTabOrder(m_override, m_cancelEdit);
    setTabOrder(m_cancelEdit, m_add);
    setTabOrder(m_add, m_save);
    setTabOrder(m_save, m_close);

    // Every row change refreshes the existing values, but showExisting ignores it outside Browse.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] { showExisting(); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { startChange(); });
    connect(m_cancelEdit, &QPushButton::clicked, this, &TfrmUsers::abandon);
    connect(m_save, &QPushButton::clicked, this, &TfrmUsers::save);
    connect(m_add, &QPushButton::clicked, this, &TfrmUsers::startAdd);
    // Close abandons any edit and then calls QDialog::reject directly, bypassing this class's
    // reject, so a single click always closes the dialog.
    connect(m_close, &QPushButton::clicked, this, [this] {
        abandon();
        QDialog::reject();
    });
    for (QLineEdit* e : {m_newName, m_oldPass, m_newPass, m_verify})
        watchField(e);
    setCancelButton(m_cancelEdit);
    installKeyHandling();
    // Users are loaded first because abandon ends in showExisting, which reads m_users. abandon
    // then puts the form into Browse with the fields disabled.
    loadUsers();
    abandon();
}

void TfrmUsers::showEvent(QShowEvent* event)
{
    SecurityDialog::showEvent(event);
    // Done only on the first show: the tries are reset, the first row is made current and focus
    // goes to the grid.
    if (m_prepared)
        return;
    m_prepared = true;
    m_tries.reset();
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
    showExisting();
}

void TfrmUsers::loadUsers(int selectRecord)
{
    // m_users keeps the same order as the grid rows, so a row index selects its user.
    m_users = UserAccounts::others();
    m_grid->setRowCount(static_cast<int>(m_users.size()));
    // Row 0 is the default, so when selectRecord is 0 or is not found, the first row becomes
    // current.
    int selectRow = 0;
    for (int row = 0; row < m_users.size(); ++row) {
        const UserAccount& u = m_users.at(row);
        m_grid->setItem(row, 0, new QTableWidgetItem(u.name));
        auto* level = new QTableWidgetItem(QString::number(u.access));
        level->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setItem(row, 1, level);
        // For example, loadUsers(12) after saving record 12 makes that user's row current.
        if (u.record == selectRecord)
            selectRow = row;
    }
    // An empty list leaves no current cell, and showExisting then blanks the fields.
    if (!m_users.isEmpty())
        m_grid->setCurrentCell(selectRow, 0);
    showExisting();
}

int TfrmUsers::currentRecord() const
{
    const int row = m_grid->currentRow();
    // Returns 0 when no row is current; callers treat 0 as nothing to change or delete.
    return row >= 0 && row < m_users.size() ? m_users.at(row).record : 0;
}

void TfrmUsers::showExisting()
{
    if (m_mode != Mode::Browse)
        return;
    const int row = m_grid->currentRow();
    // A row counts as valid only if its record is above 1. Any other row shows an empty name,
    // level 9 and override cleared.
    const bool valid = row >= 0 && row < m_users.size() && m_users.at(row).record > 1;
    m_existing->setText(valid ? m_users.at(row).name : QString());
    m_access->setValue(valid ? m_users.at(row).access : 9);
    m_override->setChecked(valid && m_users.at(row).override);
}

void TfrmUsers::setOverrideEditable(bool editable)
{
    // A read-only check box takes neither focus nor clicks: focus stays where it was.
    m_override->setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
    m_override->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void TfrmUsers::setEditing(bool editing)
{
    // The grid and Add are off while editing, so the selection and the user being edited cannot
    // change under the edit.
    m_grid->setEnabled(!editing);
    m_cancelEdit->setEnabled(editing);
    m_add->setEnabled(!editing);
    m_statusText->setText(editing ? editStatus() : browseStatus());
    updateSave();
}

void TfrmUsers::marksChanged()
{
    updateSave();
}

void TfrmUsers::updateSave()
{
    // Save is possible only while adding or changing, and only while no field is marked in error.
    m_save->setEnabled(m_mode != Mode::Browse && errorCount() == 0);
}

void TfrmUsers::startAdd()
{
    // Ignored outside Browse, so Ins or Add during an edit does nothing.
    if (m_mode != Mode::Browse)
        return;
    m_mode = Mode::Adding;
    // A fresh account, with "<New>" shown as a name for the user to overwrite.
    m_editing = UserAccount();
    m_editing.name = QStringLiteral("<New>");
    m_editing.access = 9;
    m_editing.override = false;
    m_newName->setEnabled(true);
    m_newName->setText(m_editing.name);
    // Adding skips the existing password: it stays disabled with a silver background, while new
    // password and verify open at once.
    m_newPass->setEnabled(true);
    m_verify->setEnabled(true);
    m_access->setEnabled(true);
    m_access->setValue(9);
    m_override->setChecked(false);
    setOverrideEditable(true);
    setFieldBackground(m_oldPass, silverColour());
    setEditing(true);
    focusField(m_newName);
}

void TfrmUsers::startChange()
{
    // A change needs Browse mode and a current row with a positive record.
    if (m_mode != Mode::Browse || currentRecord() <= 0)
        return;
    m_mode = Mode::Changing;
    // A copy of the listed user, against which the existing password is verified.
    m_editing = m_users.at(m_grid->currentRow());
    m_tries.reset();
    // Only the name opens here; fieldLeft opens the password, level and override once the earlier
    // fields are accepted.
    m_newName->setEnabled(true);
    m_newName->setText(m_editing.name);
    setEditing(true);
    focusField(m_newName);
}

void TfrmUsers::abandon()
{
    // The mode is set first, so the showExisting at the end is not ignored.
    m_mode = Mode::Browse;
    for (QLineEdit* e : {m_newName, m_oldPass, m_newPass, m_verify}) {
        e->setEnabled(false);
        e->clear();
    }
    m_access->setEnabled(false);
    setOverrideEditable(false);
    // The silver background set by startAdd is replaced with an empty QColor.
    setFieldBackground(m_oldPass, QColor());
    // Marks left from the edit are cleared, so they cannot count as errors in the next edit.
    clearMarks();
    setEditing(false);
    m_grid->setEnabled(true);
    focusField(m_grid);
    showExisting();
}

void TfrmUsers::reject()
{
    // Escape abandons an edit first and closes the form only when nothing is being edited.
    if (m_mode != Mode::Browse)
        abandon();
    else
        QDialog::reject();
}

void TfrmUsers::deleteUser()
{
    // Deleting needs Browse mode and a current row with a positive record.
    const int record = currentRecord();
    if (m_mode != Mode::Browse || record <= 0)
        return;
    // Any answer other than Yes leaves the user in place.
    if (ShowMessageKind(deleteText(), QStringLiteral("confirm")) != QMessageBox::Yes)
        return;
    try {
        // A database failure is shown, and the grid is reloaded either way.
        UserAccounts::remove(record);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    loadUsers();
}

void TfrmUsers::fieldLeft(QLineEdit* field)
{
    // Nothing is checked for a disabled field or in Browse, for example when abandon disables the
    // field that has focus.
    if (!field->isEnabled() || m_mode == Mode::Browse)
        return;
    const bool blank = field->text().trimmed().isEmpty();
    if (field == m_newName) {
        // The blank check comes first; if the name is filled, nameProblem's verdict replaces that
        // mark with its own.
        markField(field, !blank, QStringLiteral("Please enter the user's name"));
        if (blank)
            return;
        const QString problem = UserAccounts::nameProblem(field->text());
        markField(field, problem.isEmpty(), problem);
        if (!problem.isEmpty()) {
            focusField(m_newName);
            return;
        }
        // The edited user's own record is excluded, so a change that keeps the same name passes.
        if (UserAccounts::nameTaken(field->text(), m_editing.record)) {
            ShowMessageKind(duplicateText(), QStringLiteral("error"));
            focusField(m_newName);
            return;
        }
        // A change continues with the existing password; a new user goes straight to the new
        // password.
        if (m_mode == Mode::Changing) {
            m_oldPass->setEnabled(true);
            focusField(m_oldPass);
        } else {
            m_newPass->setEnabled(true);
            focusField(m_newPass);
        }
    } else if (field == m_oldPass) {
        markField(field, !blank, QStringLiteral("Please enter the existing password"));
        if (!blank && m_mode == Mode::Changing) {
            if (!UserAccounts::verifyPassword(m_editing, field->text())) {
                ShowMessageKind(m_tries.fail(passwordText()), QStringLiteral("error"));
                // Once the tries are used up, the whole edit is abandoned back to Browse.
                if (m_tries.exhausted())
                    abandon();
                else
                    focusField(m_oldPass);
                return;
            }
            // A correct password opens the new password, verify, the access level (set to the
            // stored level) and the override.
            m_newPass->setEnabled(true);
            m_verify->setEnabled(true);
            m_access->setEnabled(true);
            m_access->setValue(m_editing.access);
            setOverrideEditable(true);
            m_tries.reset();
            focusField(m_newPass);
        } else {
            // A blank existing password, or any existing password while adding, only opens verify
            // and moves focus there.
            m_verify->setEnabled(true);
            m_tries.reset();
            focusField(m_verify);
        }
    } else if (field == m_newPass) {
        // A change may keep the stored password: only a new user must have one.
        markField(field, !blank || m_mode == Mode::Changing, QStringLiteral("Please enter the new password"));
    } else if (field == m_verify) {
        // Trimmed text is compared, so "abc" and "abc " count as equal.
        markField(field, m_verify->text().trimmed() == m_newPass->text().trimmed(),
                  QStringLiteral("The password does not match the new password"));
    }
}

void TfrmUsers::save()
{
    // The checks below repeat those made on leaving fields, because Save can be pressed before
    // every field has been left.
    if (m_mode == Mode::Browse || errorCount() > 0)
        return;
    const QString name = m_newName->text();
    const QString problem = UserAccounts::nameProblem(name);
    if (!problem.isEmpty()) {
        ShowMessageKind(problem, QStringLiteral("error"));
        focusField(m_newName);
        return;
    }
    if (m_verify->text().trimmed() != m_newPass->text().trimmed()) {
        markField(m_verify, false, QStringLiteral("The password does not match the new password"));
        focusField(m_verify);
        return;
    }
    // A change without a new password keeps the stored one; a new user needs a password.
    if (m_mode == Mode::Adding && m_verify->text().trimmed().isEmpty()) {
        markField(m_newPass, false, QStringLiteral("Please enter the new password"));
        focusField(m_newPass);
        return;
    }
    // record stays 0 unless the save returns one.
    int record = 0;
    try {
        // The duplicate check sits inside try because nameTaken can throw DbError as well.
        if (UserAccounts::nameTaken(name, m_editing.record)) {
            ShowMessageKind(duplicateText(), QStringLiteral("error"));
            focusField(m_newName);
            return;
        }
        // Starting from m_editing keeps the record number and any other stored fields of the user.
        UserAccount user = m_editing;
        user.name = name;
        user.access = m_access->value();
        user.override = m_override->isChecked();
        // The record that save returns is used to reselect the saved user's row.
        record = UserAccounts::save(user, m_verify->text());
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        // After an error the form stays in edit mode with the values as typed.
        return;
    }
    // abandon comes first, so that when loadUsers calls showExisting the mode is Browse and the
    // reselected row's values are shown.
    abandon();
    loadUsers(record);
}

bool TfrmUsers::enterPressed(QWidget* widget)
{
    // Returning false for any other widget leaves Enter to the base handling.
    if (widget != m_grid)
        return false;
    startChange();
    return true;
}

bool TfrmUsers::eventFilter(QObject* watched, QEvent* event)
{
    // The level's caption is out of use with its field.
    if (watched == m_access && event->type() == QEvent::EnabledChange)
        m_accessLabel->setEnabled(m_access->isEnabled());
    // Ins adds and Del deletes only when the grid has focus; both keys are consumed.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            startAdd();
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteUser();
            return true;
        }
    }
    // All other events go to the base dialog.
    return SecurityDialog::eventFilter(watched, event);
}

} // namespace zephra::gui
