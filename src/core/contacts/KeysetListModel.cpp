/*
 * Holds a window of rows from a table in (name, record) order and extends it by keyset reads: each
 * read filters on the first or last (name, record) held instead of an offset, orders on the same
 * pair and asks for one row beyond the page to learn whether the list goes on. When nullsFirst is
 * set the list has two parts, unnamed rows in record order and then named rows; readUnnamed and
 * readNamed each read one part and read joins them where a page crosses the boundary. The start
 * methods reset the model on a fresh window, while fetchMore and fetchEarlier insert rows at
 * either end until m_atEnd or m_atBeginning stop them.
 */
#include "core/contacts/KeysetListModel.h"
#include "core/datastore/SqlQuery.h"
#include <algorithm>
#include <limits>

namespace zephra {

KeysetListModel::KeysetListModel(Source source, QObject* parent) : QAbstractTableModel(parent), m_source(std::move(source))
{
}

// Column 0 is the record and column 1 both the key and the first shown text, so with three headers
// columns 1 to 3 are shown. The extra row trimmed here is the last in query order, the one
// farthest from the anchor, also for descending reads.
QList<KeysetListModel::Row> KeysetListModel::rowsOf(SqlQuery& q, int limit, bool& more) const
{
    for (auto it = m_source.bindings.cbegin(); it != m_source.bindings.cend(); ++it)
        q.bind(it.key(), it.value());
    q.exec();
    const int columns = int(m_source.headers.size());
    QList<Row> rows;
    while (q.next()) {
        Row row;
        row.record = q.value(0).toInt();
        row.key = q.value(1);
        for (int c = 0; c < columns; ++c) {
            const QVariant value = q.value(c + 1);
            row.texts << (m_source.display ? m_source.display(c, value) : value.toString());
        }
        rows.append(row);
    }
    more = rows.size() > limit;
    if (more)
        rows.removeLast();
    return rows;
}

QList<KeysetListModel::Row> KeysetListModel::readNamed(Direction direction, const QString& name, int record, int limit,
                                                       bool& more) const
{
    // The leading name range is what the index serves; the record breaks ties among equal names.
    const QString& n = m_source.nameColumn;
    const QString& r = m_source.recordColumn;
    QString where;
    QString order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(", ") + r;
    switch (direction) {
    // From includes rows whose name equals the key, whatever their record.
    case Direction::From:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" >= :n");
        break;
    // The leading n >= :n bounds the index scan; the OR keeps rows past the anchor. After
    // ("Smith", 40) gives Smith rows with records above 40, then every later name.
    case Direction::After:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" >= :n AND (") + n + QStringLiteral(" > :n2 OR ") + r +
                QStringLiteral(" > :r)");
        break;
    // Descending order lets LIMIT take the rows nearest the anchor; they are turned back into list
    // order at the end.
    case Direction::Before:
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" <= :n AND (") + n + QStringLiteral(" < :n2 OR ") + r +
                QStringLiteral(" < :r)");
        order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(" DESC, ") + r + QStringLiteral(" DESC");
        break;
    case Direction::Last:
        // Unnamed rows are not part of the named range.
        if (m_source.nullsFirst)
            where = QStringLiteral(" WHERE ") + n + QStringLiteral(" IS NOT NULL");
        // With no lower bound, descending order with the limit gives the last page.
        order = QStringLiteral(" ORDER BY ") + n + QStringLiteral(" DESC, ") + r + QStringLiteral(" DESC");
        break;
    }
    // Where the name may be NULL (a date), an empty key stands below every value: the whole
    // named range follows it and none comes before. A date column has no empty text to compare.
    const bool belowAll = m_source.nullsFirst && name.isEmpty() && direction != Direction::Last;
    if (belowAll) {
        // Nothing stands before the empty key, so no query is run.
        if (direction == Direction::Before) {
            more = false;
            return {};
        }
        where = QStringLiteral(" WHERE ") + n + QStringLiteral(" IS NOT NULL");
    }
    SqlQuery q(m_source.select + where + order + QStringLiteral(" LIMIT :lim"));
    // An empty text, never NULL: NULL compares with nothing.
    const QString key = name.isNull() ? QStringLiteral("") : name;
    // Last has no :n in its text, and a below-all read has no placeholder at all, so binding would
    // name absent placeholders.
    if (direction != Direction::Last && !belowAll)
        q.bind(QStringLiteral(":n"), key);
    if (!belowAll && (direction == Direction::After || direction == Direction::Before)) {
        q.bind(QStringLiteral(":n2"), key);
        q.bind(QStringLiteral(":r"), record);
    }
    // One row more than asked tells whether the list goes on past the page.
    q.bind(QStringLiteral(":lim"), limit + 1);
    QList<Row> rows = rowsOf(q, limit, more);
    // Before and Last were read backwards from their anchor; reversing restores (name, record)
    // order.
    if (direction == Direction::Before || direction == Direction::Last)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// Within the unnamed part only the record orders rows, so the keyset is the record alone.
QList<KeysetListModel::Row> KeysetListModel::readUnnamed(bool ascending, int record, int limit, bool& more) const
{
    const QString& r = m_source.recordColumn;
    SqlQuery q(m_source.select + QStringLiteral(" WHERE ") + m_source.nameColumn + QStringLiteral(" IS NULL AND ") + r +
               (ascending ? QStringLiteral(" > :r ORDER BY ") + r : QStringLiteral(" < :r ORDER BY ") + r + QStringLiteral(" DESC")) +
               QStringLiteral(" LIMIT :lim"));
    q.bind(QStringLiteral(":r"), record);
    q.bind(QStringLiteral(":lim"), limit + 1);
    QList<Row> rows = rowsOf(q, limit, more);
    if (!ascending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<KeysetListModel::Row> KeysetListModel::read(Direction direction, const QVariant& key, int record, int limit,
                                                  bool& more) const
{
    // Without nullsFirst there is only the named part.
    if (!m_source.nullsFirst)
        return readNamed(direction, key.toString(), record, limit, more);
    // The unnamed rows stand before the named ones: a read that runs off the end of one part
    // goes on in the other.
    constexpr int kNoRecordBelow = std::numeric_limits<int>::min();
    // Sentinel records: compared with > or <, they admit every unnamed row.
    constexpr int kNoRecordAbove = std::numeric_limits<int>::max();
    const bool unnamed = key.isNull();
    QList<Row> rows;
    switch (direction) {
    case Direction::From:
    case Direction::After:
        // A From read with an empty key starts the whole list, and any read from an unnamed key
        // stays in the unnamed part first.
        if (unnamed || (direction == Direction::From && key.toString().isEmpty())) {
            rows = readUnnamed(true, direction == Direction::After ? record : kNoRecordBelow, limit, more);
            // When the unnamed part ends inside the page, the named part fills the rest from its
            // start. With a page of 200 and 30 unnamed rows, up to 170 named rows follow; with 0
            // left, LIMIT 1 still probes whether named rows exist, setting `more`.
            if (!more)
                rows += readNamed(Direction::From, QString(), 0, limit - int(rows.size()), more);
            return rows;
        }
        return readNamed(direction, key.toString(), record, limit, more);
    case Direction::Before:
    case Direction::Last:
        // Nothing but earlier unnamed rows precedes an unnamed key.
        if (unnamed && direction == Direction::Before)
            return readUnnamed(false, record, limit, more);
        rows = readNamed(direction, key.toString(), record, limit, more);
        // A named read that runs out before filling the page continues upward into the unnamed
        // rows, put in front. Last with 50 named rows and a page of 200 adds up to 150 unnamed
        // rows before them.
        if (!more)
            rows = readUnnamed(false, kNoRecordAbove, limit - int(rows.size()), more) + rows;
        return rows;
    }
    return rows;
}

void KeysetListModel::startAtBeginning()
{
    beginResetModel();
    bool more = false;
    // An empty text key, not NULL: read takes it as the start of the list in both layouts.
    m_rows = read(Direction::From, QString(QStringLiteral("")), 0, m_pageRows, more);
    m_atBeginning = true;
    m_atEnd = !more;
    endResetModel();
}

int KeysetListModel::startOn(Direction direction, const QVariant& key, int record)
{
    beginResetModel();
    bool more = false;
    const QList<Row> after = read(direction, key, record, m_pageRows, more);
    // Taken from the forward read before the backward read below reuses `more`; m_atBeginning then
    // comes from the backward read.
    m_atEnd = !more;
    // Half a page before the row, so the view shows where it stands among its neighbours; the
    // last page when no row follows.
    const QList<Row> before = after.isEmpty()
                                  ? read(Direction::Last, QString(QStringLiteral("")), 0, m_pageRows, more)
                                  : read(Direction::Before, after.first().key, after.first().record, m_pageRows / 2, more);
    m_atBeginning = !more;
    // The target is the first row after the earlier ones: with 100 rows read before it, row 100.
    // When nothing follows, the last page is shown and -1 returned.
    const int found = after.isEmpty() ? -1 : int(before.size());
    m_rows = before + after;
    endResetModel();
    return found;
}

int KeysetListModel::startAt(const QString& name)
{
    // An empty name is the start of the list, found at row 0 unless the list is empty.
    if (name.isEmpty()) {
        startAtBeginning();
        return m_rows.isEmpty() ? -1 : 0;
    }
    return startOn(Direction::From, name, 0);
}

int KeysetListModel::startAtKey(const QVariant& key, int record)
{
    // The rows after the one just before (key, record): the row itself when it is there.
    return startOn(Direction::After, key, record - 1);
}

void KeysetListModel::startAtEnd()
{
    beginResetModel();
    bool more = false;
    m_rows = read(Direction::Last, QString(QStringLiteral("")), 0, m_pageRows, more);
    // Nothing follows the last page, so only the beginning is uncertain.
    m_atEnd = true;
    m_atBeginning = !more;
    endResetModel();
}

int KeysetListModel::fetchEarlier()
{
    if (m_atBeginning || m_rows.isEmpty())
        return 0;
    bool more = false;
    // Anchored on the first row held; the rows come back in list order and go in at the top.
    const QList<Row> before = read(Direction::Before, m_rows.first().key, m_rows.first().record, m_pageRows, more);
    m_atBeginning = !more;
    if (before.isEmpty())
        return 0;
    beginInsertRows({}, 0, int(before.size()) - 1);
    m_rows = before + m_rows;
    endInsertRows();
    // Held rows moved down by this count.
    return int(before.size());
}

bool KeysetListModel::canFetchMore(const QModelIndex& parent) const
{
    // An empty window has no last row to anchor an After read on.
    return !parent.isValid() && !m_atEnd && !m_rows.isEmpty();
}

void KeysetListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    bool more = false;
    const QList<Row> after = read(Direction::After, m_rows.last().key, m_rows.last().record, m_pageRows, more);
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
    // Outside the window, 0, the same as no record.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : 0;
}

QString KeysetListModel::nameAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key.toString() : QString();
}

QVariant KeysetListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key : QVariant();
}

int KeysetListModel::rowOfRecord(int record) const
{
    // Scans only the rows held: a record in the table but outside the window gives -1.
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
