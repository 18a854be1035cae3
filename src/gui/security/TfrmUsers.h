/*
 * Declares the user-management dialog, whose Mode decides what is live. Browse shows the grid and
 * the current user's stored values, while Adding and Changing lock the grid and open the edit
 * fields step by step. The static strings are the status hints and messages the dialog shows.
 */
#pragma once
#include "core/security/TriesCounter.h"
#include "core/security/UserAccounts.h"
#include "gui/security/SecurityDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTableWidget;

namespace zephra::gui {

// "Manage Users' Names and Passwords": every user but the supervisor.
class TfrmUsers : public SecurityDialog {
    Q_OBJECT
public:
    // Browse lists users; Adding builds a new one; Changing edits a copy of a listed one.
    enum class Mode { Browse, Adding, Changing };

    explicit TfrmUsers(QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    static QString browseStatus() { return QStringLiteral("Press Ins to add, Enter/DblClick to change or Del to delete"); }
    static QString editStatus() { return QStringLiteral("ESCAPE=Cancel"); }
    static QString passwordText() { return QStringLiteral("Password is not correct. You have "); }
    static QString duplicateText() { return QStringLiteral("User name already entered"); }
    static QString deleteText() { return QStringLiteral("Are you sure you want to delete this user?"); }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void fieldLeft(QLineEdit* field) override;
    void marksChanged() override;
    bool enterPressed(QWidget* widget) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // With the default 0 (or a record not found), the first row becomes current.
    void loadUsers(int selectRecord = 0);
    // Gives 0 when there is no current row.
    int currentRecord() const;
    void showExisting();
    void startAdd();
    void startChange();
    void deleteUser();
    void abandon();
    void save();
    void setEditing(bool editing);
    void updateSave();
    void setOverrideEditable(bool editable);

    // Set on the first show, so first-show setup runs once.
    bool m_prepared = false;
    Mode m_mode = Mode::Browse;
    // The user being added or changed; a blank account while adding.
    UserAccount m_editing;
    TriesCounter m_tries;
    // Held in grid row order, so currentRow indexes into it.
    QList<UserAccount> m_users;

    QTableWidget* m_grid;
    QLineEdit* m_existing;
    QLineEdit* m_newName;
    QLineEdit* m_oldPass;
    QLineEdit* m_newPass;
    QLineEdit* m_verify;
    QSpinBox* m_access;
    QCheckBox* m_override;
    QPushButton* m_cancelEdit;
    QPushButton* m_save;
    QPushButton* m_add;
    QLabel* m_accessLabel;
    QPushButton* m_close;
    QStatusBar* m_status;
    QLabel* m_statusText;
};

} // namespace zephra::gui
