/*
 * An in-memory table model. Column 0 is a tick box with no text, and column n shows the row's text
 * n-1. The column count comes from the headers rather than the rows, so a row with fewer texts
 * shows empty cells. Ticks made in a view reach setData, which asks the optional handler before
 * storing them; setRows and setAllTicks bypass the handler. record and group are carried for
 * callers and never shown.
 */
#include "core/selection/TickTableModel.h"

namespace zephra {

TickTableModel::TickTableModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(headers)
{
}

void TickTableModel::setRows(QVector<Row> rows)
{
    // A full reset makes views drop their old row count and selection.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TickTableModel::setAllTicks(bool ticked)
{
    for (Row& r : m_rows)
        r.ticked = ticked;
    // Only column 0 changed, so only it is reported. An empty list emits nothing.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
}

int TickTableModel::findPrefix(int column, const QString& prefix, int start) const
{
    // Column 0 has no text, so searchable columns start at 1, and an empty prefix never matches.
    // Example: with texts "Brown" and "Smith", findPrefix(1, "sm") returns 1. A negative start
    // counts from row 0.
    if (column < 1 || column >= columnCount() || prefix.isEmpty())
        return -1;
    for (int r = qMax(0, start); r < m_rows.size(); ++r) {
        if (m_rows[r].texts.value(column - 1).startsWith(prefix, Qt::CaseInsensitive))
            return r;
    }
    return -1;
}

int TickTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TickTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant TickTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole)
            return r.ticked ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // The tooltip shows the same text as the cell.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return r.texts.value(index.column() - 1);
    return {};
}

bool TickTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= m_rows.size())
        return false;
    // Setting a tick to its current state returns true without calling the handler or emitting a
    // change.
    const bool ticked = value.toInt() == Qt::Checked;
    if (m_rows[index.row()].ticked == ticked)
        return true;
    // A refused tick returns false and leaves the row and the view unchanged.
    if (m_handler && !m_handler(index.row(), ticked))
        return false;
    m_rows[index.row()].ticked = ticked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TickTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TickTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections beyond the headers give an empty string through QStringList::value.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace zephra
