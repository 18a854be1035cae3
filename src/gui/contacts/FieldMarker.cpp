/*
 * Keeps the error and cut marks of form fields and drives the Save button from them. check() runs
 * a field's registered function, and apply() records the message and then repaints through
 * refreshLook. Save is enabled only while m_errors is empty. A cut mark, set by limitText or
 * setLimitedText, is kept apart from the error marks, and the next real edit clears it. clearMarks
 * drops every mark at once.
 */
#include "gui/contacts/FieldMarker.h"
#include <QApplication>
#include <QAbstractButton>
#include <QFocusEvent>
#include <QLineEdit>
#include <QVariant>

namespace zephra::gui {

FieldMarker::FieldMarker(QObject* parent) : QObject(parent)
{
}

void FieldMarker::addField(QWidget* field, Check check, bool onLeave)
{
    // A second addField replaces the field's check, and m_errors is a set, so a field counts once
    // however often it fails.
    m_checks.insert(field, std::move(check));
    if (onLeave) {
        m_onLeave.insert(field);
        field->installEventFilter(this);
    }
}

QString FieldMarker::check(QWidget* field)
{
    const auto it = m_checks.constFind(field);
    // A widget without a check yields an empty message, which clears its marks.
    const QString message = it == m_checks.cend() ? QString() : (*it)();
    apply(field, message);
    return message;
}

void FieldMarker::checkAll()
{
    const QList<QWidget*> fields = m_checks.keys();
    for (QWidget* f : fields)
        check(f);
}

void FieldMarker::apply(QWidget* field, const QString& message)
{
    const bool invalid = !message.isEmpty();
    if (m_checks.contains(field)) {
        if (invalid)
            m_errors.insert(field);
        else
            m_errors.remove(field);
    }
    if (invalid)
        m_messages.insert(field, message);
    else
        m_messages.remove(field);
    refreshLook(field);
    updateSave();
}

void FieldMarker::refreshLook(QWidget* field)
{
    const bool error = m_messages.contains(field);
    const bool cut = m_cut.contains(field);
    // The error text wins; a cut text keeps its own notice while the field is otherwise valid.
    if (error)
        field->setToolTip(m_messages.value(field));
    else if (cut)
        field->setToolTip(field->property("zephraCutMessage").toString());
    else
        field->setToolTip(QString());
    // An unregistered field with a message gets only the tooltip, not the yellow.
    paintField(field, (error && m_checks.contains(field)) || cut);
}

void FieldMarker::updateSave()
{
    if (m_save)
        m_save->setEnabled(m_errors.isEmpty());
}

void FieldMarker::paintField(QWidget* field, bool yellow)
{
    if (yellow) {
        QPalette p = field->palette();
        p.setColor(QPalette::Base, QColor(255, 255, 0));
        field->setPalette(p);
    } else {
        field->setPalette(QPalette());
    }
}

bool FieldMarker::checksSuspended(const QWidget* w)
{
    const QWidget* win = w->window();
    // A hidden window, or a true zephraClosing property on the window, suspends every check on
    // leave.
    return !win->isVisible() || win->property("zephraClosing").toBool();
}

QString FieldMarker::cutMessage(int width)
{
    return QStringLiteral("Text was cut to %1 characters").arg(width);
}

void FieldMarker::limitText(QLineEdit* edit, int width)
{
    if (width <= 0)
        return;
    edit->setMaxLength(width);
    connect(edit, &QLineEdit::inputRejected, this, [this, edit, width] {
        // Only typing past a full field sets the mark. For example, with width 10 and ten
        // characters present, the rejected eleventh key marks it; with a selection, the key would
        // replace text, so nothing is marked.
        if (edit->text().size() >= width && !edit->hasSelectedText()) {
            // The next textEdited from this edit skips the clearing below, so the fresh mark
            // survives; any later edit removes it.
            m_justCut = edit;
            showCut(edit, width);
        }
    });
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        if (m_justCut == edit) {
            m_justCut = nullptr;
            return;
        }
        if (m_cut.remove(edit))
            refreshLook(edit);
    });
}

void FieldMarker::setLimitedText(QLineEdit* edit, const QString& text)
{
    const int width = edit->maxLength();
    // setText emits no textEdited, so the handlers above stay quiet. Because maxLength truncates,
    // width 5 and "Anderson" shows "Ander" marked as cut, while text that fits loses the old mark.
    m_cut.remove(edit);
    edit->setText(text);
    if (text.size() > width)
        showCut(edit, width);
    else
        refreshLook(edit);
}

void FieldMarker::showCut(QLineEdit* edit, int width)
{
    m_cut.insert(edit);
    edit->setProperty("zephraCutMessage", cutMessage(width));
    refreshLook(edit);
}

void FieldMarker::clearMarks()
{
    // The union is taken before clearing, so every widget marked before is repainted normal.
    const QSet<QWidget*> marked = m_errors + m_cut + QSet<QWidget*>(m_messages.keyBegin(), m_messages.keyEnd());
    m_errors.clear();
    m_cut.clear();
    m_messages.clear();
    for (QWidget* f : marked)
        refreshLook(f);
    updateSave();
}

bool FieldMarker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        auto* w = static_cast<QWidget*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus that moves into a pop-up (a combo box's list) does not leave the field.
        if (m_onLeave.contains(w) && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            !QApplication::activePopupWidget() && !checksSuspended(w))
            check(w);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zephra::gui
