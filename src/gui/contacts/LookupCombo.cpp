/*
 * An editable combo over a lookup table whose typed text must name a row or be added to the table.
 * Small tables are loaded whole. Large ones are paged, refilling up to kLookupPageRows names from
 * the typed text on each edit. record() maps the text to a row. When the box loses focus,
 * resolve() accepts the text, offers to add it, or restores the last accepted text, and left()
 * reports the outcome. m_accepted holds the last accepted text.
 */
#include "gui/contacts/LookupCombo.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DbError.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace zephra::gui {
namespace {
// Names one page of a large list holds: more than the drop-down shows, so the arrow keys and
// the drop-down move on from the typed text.
constexpr int kLookupPageRows = 100;
} // namespace

void SetComboReadOnly(QComboBox* combo, bool readOnly)
{
    // Keep the height of the normal combo, so the form does not shift.
    combo->setMinimumHeight(readOnly ? combo->sizeHint().height() : 0);
    // A read-only combo ignores the mouse and takes no focus, so Tab skips it; the style sheet
    // hides the arrow.
    combo->setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
    combo->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    if (combo->lineEdit())
        combo->lineEdit()->setReadOnly(readOnly);
    combo->setStyleSheet(readOnly ? QStringLiteral("QComboBox { padding: 1px 4px; border: 1px solid palette(mid); border-radius: 3px;"
                                                   " background: palette(base); }"
                                                   "QComboBox::drop-down { image: none; width: 0px; border: 0px; }"
                                                   "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }")
                                  : QString());
}

LookupCombo::LookupCombo(const QString& table, QWidget* parent)
    : QComboBox(parent), m_table(table), m_paged(LookupTable::isLarge(table))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(15);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // The cursor position is restored around setText, which would otherwise move the cursor to
        // the end.
        if (m_upper && text != text.toUpper()) {
            const int pos = lineEdit()->cursorPosition();
            lineEdit()->setText(text.toUpper());
            lineEdit()->setCursorPosition(pos);
        }
        if (m_paged) {
            const int pos = lineEdit()->cursorPosition();
            fillItems(currentText());
            lineEdit()->setCursorPosition(pos);
        }
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_listRecord = itemData(index).toInt();
        m_accepted = itemText(index);
    });
    reload();
}

void LookupCombo::setAddQuestion(const QString& question, bool yesIsDefault)
{
    m_question = question;
    m_yesDefault = yesIsDefault;
}

void LookupCombo::setMaxLength(int width)
{
    if (width > 0)
        lineEdit()->setMaxLength(width);
}

void LookupCombo::reload()
{
    fillItems(currentText());
}

void LookupCombo::fillItems(const QString& text)
{
    // Signals are blocked while the items are rebuilt. The typed text is put back after
    // setCurrentIndex(-1) empties it.
    const QSignalBlocker block(this);
    clear();
    const QList<LookupTable::Entry> entries =
        m_paged ? LookupTable::page(m_table, text, kLookupPageRows) : LookupTable::entries(m_table);
    for (const LookupTable::Entry& e : entries)
        addItem(e.name, e.record);
    if (m_listRecord == 0 && !entries.isEmpty() && !m_paged)
        m_listRecord = entries.first().record;
    setCurrentIndex(-1);
    setEditText(text);
}

bool LookupCombo::holdsRecord(int record) const
{
    // A paged combo may lack the record in its current page, so the table is asked for the name
    // instead.
    return m_paged ? !LookupTable::nameOf(m_table, record).isEmpty() : findData(record) >= 0;
}

int LookupCombo::record() const
{
    const QString text = currentText();
    if (text.isEmpty())
        return 0;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == text)
            return itemData(i).toInt();
    }
    // Text missing from the page of a paged list is looked up in the table; in a whole list it
    // means 0.
    return m_paged ? LookupTable::find(m_table, text) : 0;
}

void LookupCombo::setRecord(int record)
{
    if (m_paged) {
        // The page from the record's name on; a name shared by more rows than a page holds
        // still shows this record.
        const QString name = record > 0 ? LookupTable::nameOf(m_table, record) : QString();
        fillItems(name);
        // A record whose name is shared by more than a page of rows can fall outside the page that
        // starts at that name, so it is inserted first.
        if (!name.isEmpty() && findData(record) < 0) {
            const QSignalBlocker block(this);
            insertItem(0, name, record);
        }
    }
    const int index = record > 0 ? findData(record) : -1;
    const QSignalBlocker block(this);
    setCurrentIndex(index);
    setEditText(index >= 0 ? itemText(index) : QString());
    if (index >= 0)
        m_listRecord = record;
    // A zero or unknown record leaves the box empty, and empty becomes the accepted text.
    m_accepted = currentText();
}

bool LookupCombo::isResolved() const
{
    return currentText().isEmpty() || record() > 0;
}

bool LookupCombo::resolve()
{
    // m_resolving stops re-entry while the prompt is open.
    if (m_resolving || m_readOnly)
        return true;
    const QString text = currentText();
    if (isResolved()) {
        if (!text.isEmpty()) {
            m_listRecord = record();
            m_accepted = text;
        }
        return true;
    }
    m_resolving = true;
    int added = 0;
    if (!m_question.isEmpty()) {
        const auto answer = ShowMessageKind(m_question, m_yesDefault ? QStringLiteral("confirm-yes") : QStringLiteral("confirm"));
        if (answer == QMessageBox::Yes) {
            try {
                // A custom adder replaces the plain table insert; its result counts as added only
                // when positive.
                added = m_adder ? m_adder(text) : LookupTable::add(m_table, text);
            } catch (const DbError& e) {
                ShowMessageKind(QStringLiteral("Unable to save data - ") + e.userText(), QStringLiteral("error"));
                added = 0;
            }
            // Reloading brings the new name into the items before setRecord selects it; a record
            // still missing from them is treated as not added.
            reload();
            // Locate the new row by its exact name.
            if (added > 0 && !holdsRecord(added))
                added = 0;
        }
    }
    if (added > 0) {
        setRecord(added);
    } else {
        // Declined, failed or unprompted: the text falls back to the last accepted one, and focus
        // returns to the box.
        const QSignalBlocker block(this);
        setEditText(m_accepted);
        setFocus(Qt::OtherFocusReason);
    }
    m_resolving = false;
    return added > 0;
}

void LookupCombo::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    SetComboReadOnly(this, readOnly);
}

void LookupCombo::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

void LookupCombo::keyPressEvent(QKeyEvent* event)
{
    // Tab, Backtab and Escape still pass, so a read-only box keeps form navigation and closing.
    if (m_readOnly && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab && event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void LookupCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Opening the drop-down (Alt+Down, F4) moves the focus into the list: the box is not left.
    if (m_readOnly || m_resolving || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        QApplication::activePopupWidget() || FieldMarker::checksSuspended(this))
        return;
    // left(false) is emitted only when unknown text was not added and has been reset.
    const bool accepted = resolve();
    Q_EMIT left(accepted);
}

} // namespace zephra::gui
