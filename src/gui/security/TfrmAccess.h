/*
 * Declares the login dialog used by the module access check. It asks for a user whose level
 * permits the given module, keeps separate tries counters for name and password, and reports
 * through accessGranted whether OK was reached.
 */
#pragma once
#include "core/security/ModuleAccess.h"
#include "core/security/TriesCounter.h"
#include "core/security/UserAccounts.h"
#include "gui/security/SecurityDialog.h"
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zephra::gui {

// "Module Access Verification": asks for a user whose level permits the module.
class TfrmAccess : public SecurityDialog {
    Q_OBJECT
public:
    // A moduleCode of 0 stands for the user login itself and has no module to look up.
    TfrmAccess(int moduleCode, bool switchUser, QWidget* parent = nullptr);

    bool accessGranted() const { return m_granted; }
    int moduleLevel() const { return m_moduleLevel; }
    QString moduleName() const { return m_moduleName; }

    static QString nameText() { return ModuleAccess::loginNameText(); }
    static QString passwordText() { return ModuleAccess::loginPasswordText(); }
    static QString notAllowedText() { return ModuleAccess::notAllowedText(); }

protected:
    void showEvent(QShowEvent* event) override;
    void fieldLeft(QLineEdit* field) override;
    void marksChanged() override;

private:
    void prepare();
    bool checkName();
    bool checkPassword();
    void onOk();
    void refuse();

    int m_moduleCode;
    bool m_switchUser;
    bool m_prepared = false;
    bool m_granted = false;
    // Stays 9 unless the module list has an entry for the code.
    int m_moduleLevel = 9;
    int m_userLevel = 9;
    QString m_moduleName;
    // Set by the name check; empty while no name has been found.
    std::optional<UserAccount> m_user;
    TriesCounter m_nameTries;
    TriesCounter m_passwordTries;
    // Whether the field's current text has been checked, and the answer.
    bool m_nameChecked = false;
    bool m_nameOk = false;
    bool m_passwordChecked = false;
    bool m_passwordOk = false;

    QLineEdit* m_name;
    QLineEdit* m_password;
    QLabel* m_module;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

} // namespace zephra::gui
