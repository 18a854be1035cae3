#pragma once
#include "gui/security/SecurityDialog.h"

class QLineEdit;

namespace zephra::gui {

// "Access Control": the password that unlocks the report designer for this run.
class TfrmFormat : public SecurityDialog {
    Q_OBJECT
public:
    explicit TfrmFormat(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void fieldLeft(QLineEdit* /*field*/) override {}
    bool enterPressed(QWidget* widget) override;

private:
    QLineEdit* m_password;
};

} // namespace zephra::gui
