#include "core/contacts/GroupContactModel.h"
#include "core/contacts/GroupMembership.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {
namespace {
constexpr int kGroupContactPage = 200;
// Pages kept before the cache is dropped and read again as needed.
constexpr int kGroupContactMaxPages = 100;
} // namespace

GroupContactModel::GroupContactModel(QObject* parent) : QAbstractTableModel(parent) {}

void GroupContactModel::load(int grprecno, const Progress& progress)
{
    beginResetModel();
    m_group = grprecno;
    m_count = 0;
    m_ids.clear();
    m_rowOf.clear();
    m_members.clear();
    m_pages.clear();
    m_pagesRead.clear();
    try {
        const int total = SqlQuery(QStringLiteral("SELECT count(*) FROM contact")).scalar().toInt();
        m_ids.reserve(total);
        SqlQuery q(QStringLiteral("SELECT record FROM contact ORDER BY name, record"));
        q.exec();
        while (q.next()) {
            const int record = q.value(0).toInt();
            m_rowOf.insert(record, int(m_ids.size()));
            m_ids.append(record);
            if (progress && total > 0 && m_ids.size() % 4096 == 0)
                progress(int(qint64(m_ids.size()) * 100 / total));
        }
        // Members are counted as they are found in the list.
        for (const int conrecno : GroupMembership::members(grprecno)) {
            if (m_rowOf.contains(conrecno) && !m_members.contains(conrecno)) {
                m_members.insert(conrecno);
                ++m_count;
            }
        }
    } catch (...) {
        endResetModel();
        Q_EMIT memberCountChanged(m_count);
        throw;
    }
    endResetModel();
    Q_EMIT memberCountChanged(m_count);
}

const GroupContactModel::Names& GroupContactModel::namesOf(int row) const
{
    const int record = m_ids.at(row);
    auto it = m_pages.constFind(record);
    if (it != m_pages.constEnd())
        return *it;
    if (m_pagesRead.size() >= kGroupContactMaxPages) {
        m_pages.clear();
        m_pagesRead.clear();
    }
    const int page = row / kGroupContactPage;
    const int first = page * kGroupContactPage;
    const int last = std::min(int(m_ids.size()), first + kGroupContactPage);
    QStringList marks;
    for (int i = first; i < last; ++i)
        marks << QStringLiteral(":r%1").arg(i - first);
    SqlQuery q(QStringLiteral("select b.record, b.name as conname, a.name as coname from contact b left join company a "
                              "on (b.corecno=a.record) where b.record in (") +
               marks.join(QLatin1Char(',')) + QLatin1Char(')'));
    for (int i = first; i < last; ++i)
        q.bind(QStringLiteral(":r%1").arg(i - first), m_ids.at(i));
    q.exec();
    while (q.next())
        m_pages.insert(q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()});
    m_pagesRead.insert(page);
    // A contact deleted meanwhile shows empty texts.
    return *m_pages.insert(record, m_pages.value(record));
}

int GroupContactModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int GroupContactModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant GroupContactModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const int row = index.row();
    if (index.column() == Selected) {
        if (role == Qt::CheckStateRole)
            return isSelected(row) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    const Names& n = namesOf(row);
    return index.column() == ContactName ? n.contact : n.company;
}

bool GroupContactModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Selected || role != Qt::CheckStateRole)
        return false;
    setSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags GroupContactModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Selected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant GroupContactModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ContactName:
        return QStringLiteral("Contact's Name");
    case CompanyName:
        return QStringLiteral("Company's Name");
    default:
        return QStringLiteral("Selected");
    }
}

void GroupContactModel::markRow(int row, bool selected)
{
    const int record = contactRecord(row);
    if (selected == m_members.contains(record))
        return;
    if (selected) {
        m_members.insert(record);
        ++m_count;
    } else {
        m_members.remove(record);
        m_count = std::max(0, m_count - 1);
    }
    const QModelIndex cell = index(row, Selected);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= m_ids.size())
        return;
    GroupMembership::setMember(m_group, m_ids.at(row), selected);
    markRow(row, selected);
}

void GroupContactModel::tickAllShown()
{
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0, Selected), index(int(m_ids.size()) - 1, Selected), {Qt::CheckStateRole});
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::selectAll()
{
    if (m_ids.isEmpty())
        return;
    GroupMembership::addAllContacts(m_group);
    m_members = QSet<int>(m_ids.cbegin(), m_ids.cend());
    m_count = int(m_ids.size());
    tickAllShown();
}

void GroupContactModel::deselectAll()
{
    if (m_ids.isEmpty())
        return;
    GroupMembership::removeAll(m_group);
    m_members.clear();
    m_count = 0;
    tickAllShown();
}

void GroupContactModel::assignToAllGroups(int row)
{
    if (row < 0 || row >= m_ids.size())
        return;
    GroupMembership::assignToAllGroups(m_ids.at(row));
    markRow(row, true);
}

void GroupContactModel::unassignFromAllGroups(int row)
{
    if (row < 0 || row >= m_ids.size())
        return;
    GroupMembership::unassignFromAllGroups(m_ids.at(row));
    markRow(row, false);
}

int GroupContactModel::findName(const QString& prefix, int from) const
{
    if (prefix.isEmpty() || m_ids.isEmpty())
        return -1;
    // The first match in list order at or after `from`, found by the database, not by reading
    // every name into the model.
    SqlQuery q(QStringLiteral("SELECT record FROM contact WHERE lower(substr(name, 1, :n)) = :p ORDER BY name, record"));
    q.bind(QStringLiteral(":n"), int(prefix.size()));
    q.bind(QStringLiteral(":p"), prefix.toLower());
    q.exec();
    int best = -1;
    while (q.next()) {
        const int row = m_rowOf.value(q.value(0).toInt(), -1);
        if (row >= from)
            return row;
        if (best < 0 && row >= 0)
            best = row;
    }
    return best;
}

} // namespace zephra
