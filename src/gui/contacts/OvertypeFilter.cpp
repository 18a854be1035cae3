/*
 * Makes single-line edits overtype by selecting the one character after the cursor just before a
 * printable key reaches the edit, so the edit's own typing replaces that selection. A single
 * filter object serves every installed edit, and a file-level flag holds the Insert toggle that
 * all of them share.
 */
#include "gui/contacts/OvertypeFilter.h"
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace zephra::gui {
namespace {
bool g_overtypeInsertOn = false;
}

OvertypeFilter* OvertypeFilter::instance()
{
    // Built once on first use and parented to the application object, so it lives as long as the
    // application does.
    static OvertypeFilter* filter = new OvertypeFilter(QCoreApplication::instance());
    return filter;
}

void OvertypeFilter::install(QLineEdit* edit)
{
    edit->installEventFilter(instance());
}

bool OvertypeFilter::insertOn()
{
    return g_overtypeInsertOn;
}

void OvertypeFilter::setInsertOn(bool on)
{
    g_overtypeInsertOn = on;
}

bool OvertypeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!edit)
        return false;
    // Only a bare Insert flips the toggle, and it is consumed so the edit never sees it.
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
        g_overtypeInsertOn = !g_overtypeInsertOn;
        return true;
    }
    const QString text = key->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // At the end of the text there is nothing to replace, so the character is appended.
    if (typed && !g_overtypeInsertOn && !edit->isReadOnly() && !edit->hasSelectedText() &&
        edit->cursorPosition() < edit->text().size())
        edit->setSelection(edit->cursorPosition(), 1);
    // Returning false lets the edit process the key normally, now with the selection in place.
    return false;
}

} // namespace zephra::gui
