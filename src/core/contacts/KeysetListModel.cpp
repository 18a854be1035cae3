#include "core/contacts/KeysetListModel.h"
#include "core/datastore/SqlQuery.h"
#include <algorithm>

namespace zephra {

KeysetListModel::KeysetListModel(Source source, QObject* parent) : QAbstractTableModel(parent), m_source(std::move(source))
{
}

QList<KeysetListModel::Row> KeysetListModel::read(Direction direction, const QString& name, int record, int limit,
                                                  bool& more) const
{
    // The leading name range is what the index serves; the record breaks ties among equal names.
    const QString& n = m_source.nameColumn;
    const QString& r = m_source.recordColumn;
    QString where;
    QString order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(", ") + r;
    switch (direction) {
    case Direction::From:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" >= :n");
        break;
    case Direction::After:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" >= :n AND (") + n + QStringLiteral(" > :n2 OR ") + r +
                QStringLiteral(" > :r)");
        break;
    case Direction::Before:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" <= :n AND (") + n + QStringLiteral(" < :n2 OR ") + r +
                QStringLiteral(" < :r)");
        order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(" DESC, ") + r + QStringLiteral(" DESC");
        break;
    case Direction::Last:
        order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(" DESC, ") + r + QStringLiteral(" DESC");
        break;
    }
    SqlQuery q(m_source.select + where + order + QStringLiteral(" LIMIT :lim"));
    // An empty text, never NULL: NULL compares with nothing.
    const QString key = name.isNull() ? QStringLiteral("") : name;
    if (direction != Direction::Last)
        q.bind(QStringLiteral(":n"), key);
    if (direction == Direction::After || direction == Direction::Before) {
        q.bind(QStringLiteral(":n2"), key);
        q.bind(QStringLiteral(":r"), record);
    }
    // One row more than asked tells whether the list goes on past the page.
    q.bind(QStringLiteral(":lim"), limit + 1);
    q.exec();
    const int columns = int(m_source.headers.size());
    QList<Row> rows;
    while (q.next()) {
        Row row;
        row.record = q.value(0).toInt();
        for (int c = 0; c < columns; ++c)
            row.texts << q.value(c + 1).toString();
        rows.append(row);
    }
    more = rows.size() > limit;
    if (more)
        rows.removeLast();
    if (direction == Direction::Before || direction == Direction::Last)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

void KeysetListModel::startAtBeginning()
{
    beginResetModel();
    bool more = false;
    m_rows = read(Direction::From, QString(), 0, m_pageRows, more);
    m_atBeginning = true;
    m_atEnd = !more;
    endResetModel();
}

int KeysetListModel::startAt(const QString& name)
{
    if (name.isEmpty()) {
        startAtBeginning();
        return m_rows.isEmpty() ? -1 : 0;
    }
    beginResetModel();
    bool more = false;
    const QList<Row> after = read(Direction::From, name, 0, m_pageRows, more);
    m_atEnd = !more;
    // Half a page before the row, so the view shows where the name stands among its neighbours.
    const QList<Row> before = after.isEmpty()
                                  ? read(Direction::Before, name, 0, m_pageRows / 2, more)
                                  : read(Direction::Before, after.first().texts.value(0), after.first().record,
                                         m_pageRows / 2, more);
    m_atBeginning = !more;
    const int found = after.isEmpty() ? -1 : int(before.size());
    m_rows = before + after;
    endResetModel();
    return found;
}

void KeysetListModel::startAtEnd()
{
    beginResetModel();
    bool more = false;
    m_rows = read(Direction::Last, QString(), 0, m_pageRows, more);
    m_atEnd = true;
    m_atBeginning = !more;
    endResetModel();
}

int KeysetListModel::fetchEarlier()
{
    if (m_atBeginning || m_rows.isEmpty())
        return 0;
    bool more = false;
    const QList<Row> before = read(Direction::Before, m_rows.first().texts.value(0), m_rows.first().record, m_pageRows, more);
    m_atBeginning = !more;
    if (before.isEmpty())
        return 0;
    beginInsertRows({}, 0, int(before.size()) - 1);
    m_rows = before + m_rows;
    endInsertRows();
    return int(before.size());
}

bool KeysetListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_atEnd && !m_rows.isEmpty();
}

void KeysetListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    bool more = false;
    const QList<Row> after = read(Direction::After, m_rows.last().texts.value(0), m_rows.last().record, m_pageRows, more);
    m_atEnd = !more;
    if (after.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(after.size()) - 1);
    m_rows += after;
    endInsertRows();
}

int KeysetListModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : 0;
}

QString KeysetListModel::nameAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).texts.value(0) : QString();
}

int KeysetListModel::rowOfRecord(int record) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).record == record)
            return i;
    }
    return -1;
}

QList<int> KeysetListModel::records() const
{
    QList<int> list;
    list.reserve(m_rows.size());
    for (const Row& r : m_rows)
        list << r.record;
    return list;
}

int KeysetListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int KeysetListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_source.headers.size());
}

QVariant KeysetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row()).texts.value(index.column());
    if (role == Qt::UserRole)
        return m_rows.at(index.row()).record;
    return {};
}

QVariant KeysetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_source.headers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace zephra
