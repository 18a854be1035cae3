/*
 * Holds the export field list. setFields copies the fields and tags each item with its index into
 * that copy, so after any reordering fields() rebuilds them in display order with their current
 * ticks. Reordering goes through moveItem, reached from Ctrl+Up/Down and from drops. Drags carry
 * this list's token and the row, and every drag handler checks both. During a drag the scroll
 * timer steps the view while the pointer stays in an edge band, and it stops on leave, on drop or
 * at either end.
 */
#include "gui/exports/ExportFieldList.h"
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <atomic>

namespace zephra::gui {
namespace {
// Counts the lists made in this process, so each list gets a different token.
std::atomic<int> g_fieldListCount{0};
}

// The token is the process id and the counter, for example "4120-3"; draggedRow compares it to
// refuse data from any other list or program.
ExportFieldList::ExportFieldList(QWidget* parent)
    : QListWidget(parent),
      m_token(QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(++g_fieldListCount))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The list scrolls by its own timer while dragging, one item at a time.
    setAutoScroll(false);
    m_scrollTimer.setInterval(kScrollInterval);
    connect(&m_scrollTimer, &QTimer::timeout, this, &ExportFieldList::scrollStep);
    connect(this, &QListWidget::itemChanged, this, [this] { Q_EMIT ticksChanged(); });
}

QString ExportFieldList::mimeType()
{
    return QStringLiteral("application/x-zephra-export-field");
}

void ExportFieldList::setFields(const QList<ExportField>& fields)
{
    // Signals stay blocked while the items are made, so filling the list emits no ticksChanged.
    const QSignalBlocker block(this);
    clear();
    m_fields = fields;
    for (int i = 0; i < fields.size(); ++i) {
        auto* item = new QListWidgetItem(fields.at(i).desc, this);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(fields.at(i).ticked ? Qt::Checked : Qt::Unchecked);
        // The item's index into m_fields, which moving the item does not change.
        item->setData(Qt::UserRole, i);
    }
    if (count() > 0)
        setCurrentRow(0);
}

QList<ExportField> ExportFieldList::fields() const
{
    QList<ExportField> out;
    for (int row = 0; row < count(); ++row) {
        // Each field keeps its own data and takes the tick from its item.
        ExportField f = m_fields.at(item(row)->data(Qt::UserRole).toInt());
        f.ticked = item(row)->checkState() == Qt::Checked;
        out << f;
    }
    return out;
}

QList<ExportField> ExportFieldList::tickedFields() const
{
    QList<ExportField> out;
    for (const ExportField& f : fields()) {
        if (f.ticked)
            out << f;
    }
    return out;
}

int ExportFieldList::tickedCount() const
{
    int n = 0;
    for (int row = 0; row < count(); ++row)
        n += item(row)->checkState() == Qt::Checked ? 1 : 0;
    return n;
}

void ExportFieldList::setAllTicked(bool ticked)
{
    {
        // Blocked so the whole change gives one ticksChanged instead of one per item.
        const QSignalBlocker block(this);
        for (int row = 0; row < count(); ++row)
            item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    viewport()->update();
    Q_EMIT ticksChanged();
}

void ExportFieldList::moveItem(int from, int to)
{
    if (from < 0 || from >= count())
        return;
    // The target is clamped, so Ctrl+Up on the first row or a drop past the end stays in range.
    // Example: with 5 items, moveItem(4, 5) becomes moveItem(4, 4) and only reselects the item.
    to = std::clamp(to, 0, count() - 1);
    if (from != to) {
        // Blocked so that taking out and reinserting the item emit no change signals.
        const QSignalBlocker block(this);
        QListWidgetItem* moved = takeItem(from);
        insertItem(to, moved);
    }
    setCurrentRow(to);
    item(to)->setSelected(true);
    scrollToItem(item(to));
}

QStringList ExportFieldList::mimeTypes() const
{
    return {mimeType()};
}

QMimeData* ExportFieldList::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // The payload is "token:row" for the first item, the only one a single-selection list can
    // give.
    data->setData(mimeType(), m_token + ':' + QByteArray::number(row(items.first())));
    return data;
}

void ExportFieldList::startDrag(Qt::DropActions)
{
    QListWidgetItem* current = currentItem();
    if (!current)
        return;
    auto* drag = new QDrag(this);
    // Only the current item is dragged.
    drag->setMimeData(mimeData({current}));
    // The drop itself moves the item; nothing is removed here afterwards.
    drag->exec(Qt::MoveAction);
    // exec returns when the drag ends, dropped or not, so the scroll timer stops in every case.
    stopAutoScroll();
}

int ExportFieldList::draggedRow(const QMimeData* data) const
{
    if (!data || !data->hasFormat(mimeType()))
        return -1;
    const QList<QByteArray> parts = data->data(mimeType()).split(':');
    // Data from another list, malformed data or a row out of range gives -1, which every drag
    // handler takes as a refusal.
    if (parts.size() != 2 || parts.at(0) != m_token)
        return -1;
    bool ok = false;
    const int row = parts.at(1).toInt(&ok);
    return ok && row >= 0 && row < count() ? row : -1;
}

int ExportFieldList::dropRow(const QPoint& pos) const
{
    const QModelIndex at = indexAt(pos);
    // A point below the last item means the last place.
    return at.isValid() ? at.row() : count() - 1;
}

void ExportFieldList::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ExportFieldList::dragMoveEvent(QDragMoveEvent* event)
{
    if (draggedRow(event->mimeData()) < 0) {
        event->ignore();
        return;
    }
    // Each move checks the edge band again.
    updateAutoScroll(event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ExportFieldList::dragLeaveEvent(QDragLeaveEvent* event)
{
    stopAutoScroll();
    event->accept();
}

void ExportFieldList::dropEvent(QDropEvent* event)
{
    stopAutoScroll();
    const int from = draggedRow(event->mimeData());
    if (from < 0) {
        event->ignore();
        return;
    }
    moveItem(from, dropRow(event->position().toPoint()));
    // Accepted as a copy, so that nothing is removed from the source after the drag.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ExportFieldList::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        const int row = currentRow();
        if (row >= 0)
            moveItem(row, row + (event->key() == Qt::Key_Up ? -1 : 1));
        event->accept();
        return;
    }
    // Enter moves on to the next control, as everywhere in the program.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        focusNextChild();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ExportFieldList::updateAutoScroll(const QPoint& pos)
{
    // The band is one row's height (at least 1), or 16 pixels when the list is empty. Example:
    // with 20-pixel rows in a 200-pixel viewport, the list scrolls down from y 180 and up below y
    // 20.
    const int band = count() > 0 ? std::max(1, sizeHintForRow(0)) : 16;
    const int height = viewport()->height();
    int direction = 0;
    if (pos.y() >= height - band)
        direction = 1;
    else if (pos.y() < band)
        direction = -1;
    if (direction == 0) {
        stopAutoScroll();
        return;
    }
    m_scrollDirection = direction;
    // The timer is started only when idle, so moving within the band keeps the 100 ms rhythm.
    if (!m_scrollTimer.isActive())
        m_scrollTimer.start();
}

void ExportFieldList::stopAutoScroll()
{
    m_scrollTimer.stop();
    m_scrollDirection = 0;
}

void ExportFieldList::scrollStep()
{
    QScrollBar* bar = verticalScrollBar();
    // With per-item scrolling, one step of the scroll bar is one item.
    const int next = bar->value() + m_scrollDirection;
    if (next < bar->minimum() || next > bar->maximum()) {
        stopAutoScroll(); // the first or last item is in view
        return;
    }
    bar->setValue(next);
}

} // namespace zephra::gui
