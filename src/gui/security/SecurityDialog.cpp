/*
 * Gives the security dialogs their shared behaviour through one event filter put on every child.
 * Enter moves focus on unless a subclass handles it, Insert toggles the program-wide overtype
 * state, and focus changes on watched fields reach the fieldEntered and fieldLeft hooks. Marked
 * fields live in a set that drives their yellow background and the error count, and marksChanged
 * follows each change to that set. m_checking keeps focus moves made during a check from starting
 * another check.
 */
#include "gui/security/SecurityDialog.h"
#include "core/security/UserAccounts.h"
#include "gui/contacts/OvertypeFilter.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace zephra::gui {

SecurityDialog::SecurityDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QLineEdit* SecurityDialog::newField(QWidget* parent, const char* name, int width, bool masked)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(width);
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        // The stylesheet gives the mask character by its code point, so masked fields show
        // asterisks.
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    return e;
}

void SecurityDialog::addFieldRow(QFormLayout* form, QWidget* parent, const QString& caption, QWidget* field)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(field);
    form->addRow(label, field);
}

SecurityDialog::PasswordFields SecurityDialog::newPasswordGroup()
{
    PasswordFields f;
    f.group = new QGroupBox(QStringLiteral("Password"), this);
    f.group->setObjectName(QStringLiteral("grpPassword"));
    f.oldPass = newField(f.group, "edtOldPass", UserAccounts::kPasswordWidth, true);
    f.newPass = newField(f.group, "edtNewPass", UserAccounts::kPasswordWidth, true);
    f.verify = newField(f.group, "edtVerify", UserAccounts::kPasswordWidth, true);
    auto* form = new QFormLayout(f.group);
    addFieldRow(form, f.group, QStringLiteral("&Existing:"), f.oldPass);
    addFieldRow(form, f.group, QStringLiteral("Ne&w:"), f.newPass);
    addFieldRow(form, f.group, QStringLiteral("Ve&rify:"), f.verify);
    return f;
}

QColor SecurityDialog::markColour()
{
    return QColor(255, 255, 0);
}

QColor SecurityDialog::silverColour()
{
    return QColor(192, 192, 192);
}

void SecurityDialog::setFieldBackground(QWidget* field, const QColor& colour)
{
    QPalette p = field->palette();
    // Base is set in all three colour groups so the colour holds while the window is inactive or
    // the field is disabled; an invalid colour restores a default palette, not the field's earlier
    // one.
    if (colour.isValid()) {
        p.setColor(QPalette::Active, QPalette::Base, colour);
        p.setColor(QPalette::Inactive, QPalette::Base, colour);
        p.setColor(QPalette::Disabled, QPalette::Base, colour);
    } else {
        p = QPalette();
    }
    field->setPalette(p);
}

void SecurityDialog::markField(QLineEdit* field, bool valid, const QString& tip)
{
    field->setToolTip(valid ? QString() : tip);
    const bool wasMarked = m_marked.contains(field);
    // Nothing changes when the state already matches: valid and unmarked, or invalid and already
    // marked. A field is therefore counted once and marksChanged runs only on a real change,
    // though the tooltip above is refreshed each time.
    if (valid == !wasMarked)
        return;
    if (valid) {
        m_marked.remove(field);
        setFieldBackground(field, QColor());
    } else {
        m_marked.insert(field);
        setFieldBackground(field, markColour());
    }
    marksChanged();
}

void SecurityDialog::clearMarks()
{
    for (const QWidget* w : std::as_const(m_marked)) {
        // The set keeps const pointers; the cast lets the widget be changed.
        auto* field = const_cast<QWidget*>(w);
        setFieldBackground(field, QColor());
        field->setToolTip({});
    }
    m_marked.clear();
    marksChanged();
}

void SecurityDialog::watchField(QLineEdit* field)
{
    m_watched.insert(field);
}

void SecurityDialog::installKeyHandling()
{
    // Widgets created after this call get no filter.
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* w : children)
        w->installEventFilter(this);
}

void SecurityDialog::focusField(QWidget* field)
{
    // The raised flag makes the left field's FocusOut skip its check. The earlier value is
    // restored, not false, so a call made inside a running check leaves the flag raised.
    const bool was = m_checking;
    m_checking = true;
    field->setFocus(Qt::OtherFocusReason);
    m_checking = was;
}

bool SecurityDialog::enterPressed(QWidget* /*widget*/)
{
    return false;
}

bool SecurityDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget) {
            // Enter never presses a default button: it moves on as Tab does.
            if (!enterPressed(widget))
                focusNextChild();
            return true;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier && qobject_cast<QLineEdit*>(watched)) {
            // The Insert state of the whole program; the key goes no further.
            OvertypeFilter::setInsertOn(!OvertypeFilter::insertOn());
            return true;
        }
        // Overtype: a typed character replaces the one after the cursor.
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Selecting the next character lets the typed one replace it when the event reaches the
        // field. This is skipped at the end of the text, with a selection, for non-printing text
        // and with Ctrl or Alt, whose keys keep their normal action.
        if (edit && !OvertypeFilter::insertOn() && !edit->hasSelectedText() && !key->text().isEmpty() && key->text().at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && edit->cursorPosition() < edit->text().size())
            edit->setSelection(edit->cursorPosition(), 1);
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && m_watched.contains(edit))
            fieldEntered(edit);
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // No check for unwatched widgets, while a check runs, or while the dialog is hidden, as
        // when it closes.
        if (!edit || !m_watched.contains(edit) || m_checking || !isVisible())
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to another window, to a popup or for no reason is not the user leaving the
        // field.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::NoFocusReason)
            return false;
        // Clicking Cancel abandons the dialog: no check (and no message) for the field left.
        if (m_cancel && reason == Qt::MouseFocusReason && QApplication::focusWidget() == m_cancel)
            return false;
        m_checking = true;
        fieldLeft(edit);
        m_checking = false;
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zephra::gui
