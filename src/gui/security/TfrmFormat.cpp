/*
 * Asks for a password in a masked field and, when Enter reaches enterPressed, passes the text to
 * DesignerLock::unlock. The dialog is accepted if unlock returns true. Otherwise it shows an error
 * and is rejected. showEvent puts focus in the field each time the dialog appears.
 */
#include "gui/security/TfrmFormat.h"
#include "core/security/DesignerLock.h"
#include "gui/shell/MessageBox.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace zephra::gui {

TfrmFormat::TfrmFormat(QWidget* parent) : SecurityDialog(parent)
{
    setObjectName(QStringLiteral("frmFormat"));
    setWindowTitle(QStringLiteral("Access Control"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    auto* label = new QLabel(QStringLiteral("Enter &Password:"), this);
    label->setBuddy(m_password);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_password, 1);
    setMinimumWidth(300);
    installKeyHandling();
}

void TfrmFormat::showEvent(QShowEvent* event)
{
    SecurityDialog::showEvent(event);
    // Focus is set after the base showEvent so typing goes straight into the password.
    m_password->setFocus();
}

bool TfrmFormat::enterPressed(QWidget* /*widget*/)
{
    if (DesignerLock::unlock(m_password->text())) {
        accept();
    } else {
        ShowMessageKind(QStringLiteral("The password is not correct."), QStringLiteral("error"));
        reject();
    }
    // Returns true on both outcomes, and the dialog closes either way, so a wrong password ends
    // the attempt instead of allowing a retry.
    return true;
}

} // namespace zephra::gui
