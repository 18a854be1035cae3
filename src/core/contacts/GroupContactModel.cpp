#include "core/contacts/GroupContactModel.h"
#include "core/contacts/GroupMembership.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {
namespace {
const QString kGroupContactGroup = QStringLiteral(":grp");
// The tick travels in the row's texts as "1" or "0" and is never shown as text.
const QString kGroupContactTicked = QStringLiteral("1");

KeysetListModel::Source groupContactSource()
{
    KeysetListModel::Source source;
    // One look-up in the membership index per row of a page.
    source.select = QStringLiteral("SELECT b.record, b.name, a.name, CASE WHEN EXISTS (SELECT 1 FROM groupdet d WHERE "
                                   "d.grprecno = :grp AND d.conrecno = b.record) THEN 1 ELSE 0 END "
                                   "FROM contact b LEFT JOIN company a ON (b.corecno = a.record)");
    source.nameColumn = QStringLiteral("b.name");
    source.recordColumn = QStringLiteral("b.record");
    source.headers = {QStringLiteral("Contact's Name"), QStringLiteral("Company's Name"), QStringLiteral("Selected")};
    // A contact without a name is still a contact: it comes first, as an unnamed row sorts.
    source.nullsFirst = true;
    source.display = [](int column, const QVariant& value) {
        if (column == GroupContactModel::Selected)
            return value.toInt() != 0 ? kGroupContactTicked : QStringLiteral("0");
        return value.toString();
    };
    source.bindings.insert(kGroupContactGroup, 0);
    return source;
}
} // namespace

GroupContactModel::GroupContactModel(QObject* parent) : KeysetListModel(groupContactSource(), parent)
{
    // Rows read again carry the ticks as stored.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_changed.clear();
        m_all.reset();
    });
}

int GroupContactModel::countMembers() const
{
    // A membership of a contact deleted meanwhile is no tick in the list.
    SqlQuery q(QStringLiteral("SELECT count(DISTINCT d.conrecno) FROM groupdet d JOIN contact c ON c.record = d.conrecno "
                              "WHERE d.grprecno = :g"));
    q.bind(QStringLiteral(":g"), m_group);
    return q.scalar().toInt();
}

void GroupContactModel::load(int grprecno)
{
    m_group = grprecno;
    m_count = 0;
    setBinding(kGroupContactGroup, grprecno);
    try {
        m_count = countMembers();
        startAtBeginning();
    } catch (...) {
        Q_EMIT memberCountChanged(m_count);
        throw;
    }
    Q_EMIT memberCountChanged(m_count);
}

bool GroupContactModel::isSelected(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    const auto changed = m_changed.constFind(recordAt(row));
    if (changed != m_changed.constEnd())
        return *changed;
    if (m_all)
        return *m_all;
    return KeysetListModel::data(index(row, Selected)).toString() == kGroupContactTicked;
}

QVariant GroupContactModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != Selected)
        return KeysetListModel::data(index, role);
    if (role == Qt::CheckStateRole)
        return isSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::UserRole)
        return KeysetListModel::data(index, role);
    return {};
}

bool GroupContactModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Selected || role != Qt::CheckStateRole)
        return false;
    // Called from the view's event handling, where an exception must not pass.
    try {
        setSelected(index.row(), value.toInt() == Qt::Checked);
    } catch (const DbError& e) {
        Q_EMIT writeFailed(e.userText());
        return false;
    }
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

void GroupContactModel::markRow(int row, bool selected)
{
    if (selected == isSelected(row))
        return;
    m_changed.insert(recordAt(row), selected);
    m_count = selected ? m_count + 1 : std::max(0, m_count - 1);
    const QModelIndex cell = index(row, Selected);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::markAll(bool selected, int count)
{
    m_changed.clear();
    m_all = selected;
    m_count = count;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, Selected), index(rowCount() - 1, Selected), {Qt::CheckStateRole});
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= rowCount())
        return;
    GroupMembership::setMember(m_group, recordAt(row), selected);
    markRow(row, selected);
}

void GroupContactModel::selectAll()
{
    if (rowCount() == 0)
        return;
    markAll(true, GroupMembership::addAllContacts(m_group));
}

void GroupContactModel::deselectAll()
{
    if (rowCount() == 0)
        return;
    GroupMembership::removeAll(m_group);
    markAll(false, 0);
}

void GroupContactModel::assignToAllGroups(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    GroupMembership::assignToAllGroups(recordAt(row));
    markRow(row, true);
}

void GroupContactModel::unassignFromAllGroups(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    GroupMembership::unassignFromAllGroups(recordAt(row));
    markRow(row, false);
}

} // namespace zephra
