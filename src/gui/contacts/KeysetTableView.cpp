/*
 * A read-only grid with single-row selection over a KeysetListModel, which holds only a window of
 * the list. Scrolling to the top, or pressing Up or PageUp near it, calls readEarlierRows, which
 * asks the model for earlier rows and shifts the scroll bar so the view stays put. Ctrl+Home/End,
 * jumpTo, locate, placeAt and type-ahead first reposition the model's window, then select a row
 * through moveToRow. When the model gives a negative row, the last row is used.
 */
#include "gui/contacts/KeysetTableView.h"
#include "core/contacts/KeysetListModel.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace zephra::gui {

KeysetTableView::KeysetTableView(KeysetListModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Per-item scrolling makes the scroll bar value a row count, which readEarlierRows relies on
    // when it adds the rows inserted.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    // Scrolled to the top of the rows held: the rows before them are read in above.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == verticalScrollBar()->minimum())
            readEarlierRows();
    });
}

void KeysetTableView::readEarlierRows()
{
    if (m_model->atBeginning())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int added = m_model->fetchEarlier();
    // The rows on screen stay where they were; the new ones are above them.
    if (added > 0)
        bar->setValue(bar->value() + added);
}

void KeysetTableView::moveToRow(int row)
{
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void KeysetTableView::jumpTo(const QString& name)
{
    const int row = m_model->startAt(name);
    moveToRow(row >= 0 ? row : m_model->rowCount() - 1);
}

bool KeysetTableView::locate(int record, const QString& name)
{
    const int at = m_model->startAt(name);
    const int row = m_model->rowOfRecord(record);
    moveToRow(row >= 0 ? row : (at >= 0 ? at : m_model->rowCount() - 1));
    return row >= 0;
}

void KeysetTableView::placeAt(const QVariant& key, int record)
{
    const int row = m_model->startAtKey(key, record);
    moveToRow(row >= 0 ? row : m_model->rowCount() - 1);
}

int KeysetTableView::currentRecord() const
{
    return m_model->recordAt(currentIndex().row());
}

void KeysetTableView::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    // Keystrokes closer together than the platform's keyboard input interval build one prefix; a
    // longer pause starts a new one.
    if (!m_typedAt.isValid() || m_typedAt.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typed += search;
    m_typedAt.start();
    int row = m_model->startAt(m_typed);
    // Names start with a capital: a prefix typed in lower case finds them too.
    if (!m_model->nameAt(row).startsWith(m_typed) && m_typed.at(0).isLower()) {
        const QString capital = m_typed.at(0).toUpper() + m_typed.mid(1);
        const int other = m_model->startAt(capital);
        row = m_model->nameAt(other).startsWith(capital) ? other : m_model->startAt(m_typed);
    }
    moveToRow(row >= 0 ? row : m_model->rowCount() - 1);
}

void KeysetTableView::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        // Moving up from the first rows held reads the rows before them first.
        if (currentIndex().row() <= m_model->pageRows() / 4)
            readEarlierRows();
        break;
    case Qt::Key_Home:
        if (ctrl) {
            // Both Ctrl cases reload the model's window at that end and return before QTableView
            // sees the key.
            m_model->startAtBeginning();
            moveToRow(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            m_model->startAtEnd();
            moveToRow(m_model->rowCount() - 1);
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

} // namespace zephra::gui
