#pragma once
#include "core/security/TriesCounter.h"
#include "core/security/UserAccounts.h"
#include "gui/security/SecurityDialog.h"
#include <optional>

class QLineEdit;
class QPushButton;

namespace zephra::gui {

// "Change Supervisor's Name and Password".
class TfrmSuper : public SecurityDialog {
    Q_OBJECT
public:
    explicit TfrmSuper(QWidget* parent = nullptr);

    static QString nameText() { return QStringLiteral("Name is not correct. You have "); }
    static QString passwordText() { return QStringLiteral("Password is not correct. You have "); }

protected:
    void showEvent(QShowEvent* event) override;
    void fieldLeft(QLineEdit* field) override;
    void fieldEntered(QLineEdit* field) override;
    void marksChanged() override;

private:
    void prepare();
    void updateSave();
    void failTry(const QString& text, QLineEdit* field);
    void onSave();

    bool m_prepared = false;
    std::optional<UserAccount> m_supervisor; // the supervisor remembered at opening
    TriesCounter m_tries;
    // Both existing values have to match in this opening before Save is possible.
    bool m_nameMatched = false;
    bool m_passwordMatched = false;

    QLineEdit* m_oldName;
    QLineEdit* m_newName;
    QLineEdit* m_oldPass;
    QLineEdit* m_newPass;
    QLineEdit* m_verify;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace zephra::gui
