/*
 * Shows every contact, one page at a time through KeysetListModel, with a tick for membership in
 * one group. A tick is written to the database at once through GroupMembership, and the shown
 * state is kept in overlays. m_changed holds changes per record and m_all holds the state after
 * select or deselect all; both are cleared whenever the model resets. Small groups are counted
 * straight away, large ones on a background thread with its own connection. A generation counter
 * discards stale results, and marks made during a count start it again. load binds the group and
 * must come first.
 */
#include "core/contacts/GroupContactModel.h"
#include "core/contacts/GroupMembership.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include <QMetaObject>
#include <atomic>

namespace zephra {
namespace {
const QString kGroupContactGroup = QStringLiteral(":grp");
// The tick travels in the row's texts as "1" or "0" and is never shown as text.
const QString kGroupContactTicked = QStringLiteral("1");
// Memberships up to which a group is counted before the form shows; a bigger group's count
// looks up each member's contact, which takes a moment at a million contacts.
constexpr int kGroupMembersCountedAtOnce = 4096;
// Each background count gets a connection name with a new number, so successive threads never
// share a QSqlDatabase connection name.
std::atomic<int> g_memberCountConnections{0};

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
    // Stored 1 and 0 become the texts "1" and "0", which isSelected compares against.
    source.display = [](int column, const QVariant& value) {
        if (column == GroupContactModel::Selected)
            return value.toInt() != 0 ? kGroupContactTicked : QStringLiteral("0");
        return value.toString();
    };
    // The group binding starts at 0 and is replaced by load.
    source.bindings.insert(kGroupContactGroup, 0);
    return source;
}
} // namespace

GroupContactModel::GroupContactModel(QObject* parent) : KeysetListModel(groupContactSource(), parent)
{
    // Rows read again carry the ticks as stored.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        // Overlays are dropped whenever rows are read again, because the reloaded rows already
        // carry the stored ticks.
        m_changed.clear();
        m_all.reset();
    });
}

GroupContactModel::~GroupContactModel()
{
    // The thread captures `this`, so it is joined before the model goes away.
    stopCount();
}

int GroupContactModel::countMembers(const QSqlDatabase& db, int group)
{
    // A membership of a contact deleted meanwhile is no tick in the list.
    SqlQuery q(db, QStringLiteral("SELECT count(DISTINCT d.conrecno) FROM groupdet d JOIN contact c ON "
                                  "c.record = d.conrecno WHERE d.grprecno = :g"));
    q.bind(QStringLiteral(":g"), group);
    return q.scalar().toInt();
}

void GroupContactModel::stopCount()
{
    // The generation is raised before joining, so a result already on its way is discarded when
    // countArrived sees it.
    ++m_countGeneration;
    if (m_countThread.joinable())
        m_countThread.join();
}

void GroupContactModel::startCount()
{
    stopCount();
    // The group and data directory are copied into the thread, so it never reads the model's
    // members while running.
    const int generation = m_countGeneration;
    m_markedWhileCounting = false;
    m_countThread = std::thread([this, generation, group = m_group, dir = DataStore::current().dataDir()] {
        int counted = -1;
        try {
            DataStore store(dir, QStringLiteral("zephra-members-") + QString::number(++g_memberCountConnections));
            store.open();
            counted = countMembers(store.db(), group);
        } catch (const std::exception&) {
            // Any failure on the background connection reports -1, and the count is then done on
            // the model's thread.
            counted = -1;
        }
        // The result is queued to run on the model's thread, where m_count and the signal belong.
        QMetaObject::invokeMethod(
            this, [this, generation, counted] { countArrived(generation, counted); }, Qt::QueuedConnection);
    });
}

void GroupContactModel::countArrived(int generation, int counted)
{
    // A result from a count that was stopped or replaced is ignored.
    if (generation != m_countGeneration)
        return;
    // A mark made while the count was unknown could not adjust it, so the whole count is taken
    // again.
    if (m_markedWhileCounting) {
        startCount();
        return;
    }
    if (counted < 0) {
        // The background connection failed: counted here instead, or left blank.
        try {
            counted = countMembers(DataStore::current().db(), m_group);
        } catch (const DbError&) {
            return;
        }
    }
    m_count = counted;
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::load(int grprecno)
{
    stopCount();
    m_group = grprecno;
    m_count = 0;
    setBinding(kGroupContactGroup, grprecno);
    try {
        SqlQuery memberships(QStringLiteral("SELECT count(*) FROM groupdet WHERE grprecno = :g"));
        memberships.bind(QStringLiteral(":g"), grprecno);
        // Above 4096 memberships the count becomes -1 (unknown) until the background result
        // arrives; for example, a group of 5000 shows no count at first.
        if (memberships.scalar().toInt() > kGroupMembersCountedAtOnce) {
            m_count = -1;
            startCount();
        } else {
            m_count = countMembers(DataStore::current().db(), grprecno);
        }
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
    // Precedence runs from a change to this row, to the select-all or deselect-all state, to the
    // value stored in the row.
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
    // UserRole passes through. Every other role of the tick column returns nothing, so the "1" and
    // "0" texts are never displayed.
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
        // The check state arrives as an int and is compared with Qt::Checked.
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
    // Marking a row with the state it already has changes nothing, which keeps the count from
    // drifting.
    if (selected == isSelected(row))
        return;
    m_changed.insert(recordAt(row), selected);
    if (m_count < 0)
        m_markedWhileCounting = true;
    else
        m_count = selected ? m_count + 1 : std::max(0, m_count - 1);
    const QModelIndex cell = index(row, Selected);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
    Q_EMIT memberCountChanged(m_count);
}

void GroupContactModel::markAll(bool selected, int count)
{
    // A running count is stopped because the count given here replaces it.
    stopCount();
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
    // The number addAllContacts returns becomes the new member count.
    markAll(true, GroupMembership::addAllContacts(m_group));
}

void GroupContactModel::deselectAll()
{
    if (rowCount() == 0)
        return;
    // Memberships are removed from the database first, then every tick is cleared and the count
    // set to 0.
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
