/*
 * Shows the register from a temporary snapshot table that reload() builds from the company/contact
 * join. m_ids holds the snapshot rowids in display order. m_groups and m_groupRowStart add an
 * optional layer of group header rows, and view rows map to m_ids through idIndexOfRow and
 * rowOfIdIndex. fetch() reads pages of rows on demand into a cache capped at kGridCacheRows,
 * evicting the oldest rows first. Every change of rows or grouping goes through a model reset,
 * which rebuilds the view index.
 */
#include "core/shell/MainGridModel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/shell/Conversions.h"
#include "core/shell/Text.h"
#include <QDate>
#include <QFont>
#include <QSet>
#include <QLocale>
#include <algorithm>

namespace zephra {
namespace {

// Rows read per fetch and the most rows kept in the cache.
constexpr int kGridPage = 256;
constexpr int kGridCacheRows = 6000;

// Snapshot columns and the expressions that fill them.
const std::pair<const char*, const char*> kGridColumns[] = {
    {"coname", "a.name"},           {"corecno", "a.record"},        {"tel1", "a.tel1"},
    {"tel2", "a.tel2"},             {"fax", "a.fax"},               {"add1", "a.add1"},
    {"add2", "a.add2"},             {"add3", "a.add3"},             {"coemail", "a.email"},
    {"website", "a.website"},       {"cocontact", "a.contact"},     {"postcode", "a.postcode"},
    {"salutation", "b.salutation"}, {"designate", "b.designate"},   {"bdate", "b.bdate"},
    {"sex", "b.sex"},               {"dphone", "b.dphone"},         {"dfax", "b.dfax"},
    {"conname", "b.name"},          {"conrecno", "coalesce(b.record, 0)"},
    {"hphone", "b.hphone"},         {"email", "b.email"},           {"source", "c.name"},
    {"firstcontact", "b.firstcontact"}, {"area", "d.name"},        {"town", "e.name"},
    {"businesstype1", "f.name"},    {"businesstype2", "g.name"},    {"businesstype3", "h.name"},
    {"businesstype4", "i.name"},    {"businesstype5", "j.name"},
    {"cRecord", "'a' || CAST(a.record AS VARCHAR(10)) || 'b' || CAST(coalesce(b.record, 0) AS VARCHAR(10))"}};

// NULL shows as empty. Dates parse from their first 10 characters as ISO yyyy-MM-dd and show in
// DateFormat(); text that does not parse shows unchanged.
QString gridDisplay(const QString& field, const QVariant& v)
{
    if (v.isNull())
        return {};
    if (field == QLatin1String("bdate") || field == QLatin1String("firstcontact")) {
        const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(DateFormat()) : v.toString();
    }
    return v.toString();
}

} // namespace

MainGridModel::MainGridModel(DataStore& store, QObject* parent) : QAbstractTableModel(parent), m_store(store)
{
    m_fields = snapshotFields();
    // All kSlots slots start unbound, so every column is empty until setSlots().
    m_slots.resize(kSlots);
}

MainGridModel::~MainGridModel()
{
    try {
        // Exceptions are swallowed because a destructor must not throw.
        dropSnapshot();
    } catch (...) {
    }
}

QStringList MainGridModel::snapshotFields()
{
    QStringList out;
    for (const auto& c : kGridColumns)
        out << L(c.first);
    return out;
}

void MainGridModel::dropSnapshot()
{
    // The name is cleared even when the store is closed and the files stay, so the drop is never
    // retried.
    if (m_table.isEmpty())
        return;
    if (m_store.isOpen())
        DeleteTableFiles(m_table, m_store.dataDir());
    m_table.clear();
}

void MainGridModel::reload()
{
    beginResetModel();
    // State is cleared before the try block, so a failed reload leaves an empty model (0 view
    // rows) and rethrows.
    m_cache.clear();
    m_cacheOrder.clear();
    m_ids.clear();
    m_groups.clear();
    m_groupRowStart.clear();
    m_viewRows = 0;
    try {
        const Dialect& d = m_store.dialect();
        if (m_table.isEmpty()) {
            // The snapshot keeps its name for the window's life.
            const QString file = TempTableName(m_store.dataDir());
            if (file.isEmpty())
                throw DbError(L("Unable to create a temporary table in ") + m_store.dataDir());
            // The name is kept for later reloads; the old table of that name is dropped just
            // below.
            m_table = TableBaseName(file);
        }
        SqlQuery(m_store.db(), L("DROP TABLE IF EXISTS ") + d.quote(m_table)).exec();
        QStringList cols;
        for (const auto& c : kGridColumns)
            cols << L(c.second) + L(" AS ") + d.quote(L(c.first));
        // Rows are inserted in conname order, so ascending rowid gives the ungrouped display
        // order.
        const QString sql = L("CREATE TEMP TABLE ") + d.quote(m_table) + L(" AS SELECT ") + cols.join(L(", ")) +
                            L(" FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno)"
                              " LEFT OUTER JOIN source c ON (b.sourcerecno = c.record)"
                              " LEFT OUTER JOIN area d ON (a.arearecno = d.record)"
                              " LEFT OUTER JOIN town e ON (a.townrecno = e.record)"
                              " LEFT OUTER JOIN business f ON (a.busirecno = f.record)"
                              " LEFT OUTER JOIN business g ON (a.busirecno2 = g.record)"
                              " LEFT OUTER JOIN business h ON (a.busirecno3 = h.record)"
                              " LEFT OUTER JOIN business i ON (a.busirecno4 = i.record)"
                              " LEFT OUTER JOIN business j ON (a.busirecno5 = j.record)"
                              " ORDER BY conname");
        SqlQuery(m_store.db(), sql).exec();
        rebuildOrder();
    } catch (...) {
        rebuildViewIndex();
        endResetModel();
        throw;
    }
    endResetModel();
}

// Grouped, rows are sorted by the group field and then by rowid. Runs of adjacent rows with the
// same display text form one group. For values "A", "A", "B", the groups are A (start 0, count 2)
// and B (start 2, count 1). Clearing m_groups resets every group to expanded.
void MainGridModel::rebuildOrder()
{
    m_ids.clear();
    m_groups.clear();
    const Dialect& d = m_store.dialect();
    if (m_groupField.isEmpty()) {
        SqlQuery q(m_store.db(), L("SELECT rowid FROM ") + d.quote(m_table) + L(" ORDER BY rowid"));
        q.exec();
        while (q.next())
            m_ids.push_back(q.value(0).toLongLong());
    } else {
        SqlQuery q(m_store.db(), L("SELECT rowid, ") + d.quote(m_groupField) + L(" FROM ") + d.quote(m_table) +
                                     L(" ORDER BY ") + d.quote(m_groupField) + L(", rowid"));
        q.exec();
        while (q.next()) {
            const QString value = gridDisplay(m_groupField, q.value(1));
            if (m_groups.isEmpty() || m_groups.last().value != value) {
                Group g;
                g.value = value;
                g.start = static_cast<int>(m_ids.size());
                m_groups.push_back(g);
            }
            ++m_groups.last().count;
            m_ids.push_back(q.value(0).toLongLong());
        }
    }
    rebuildViewIndex();
}

// Each group takes one header row plus its count when expanded. For groups of 2 (expanded) and 3
// (collapsed), header rows are 0 and 3, and there are 4 view rows.
void MainGridModel::rebuildViewIndex()
{
    m_groupRowStart.clear();
    if (m_groups.isEmpty()) {
        m_viewRows = static_cast<int>(m_ids.size());
        return;
    }
    int row = 0;
    for (const Group& g : m_groups) {
        m_groupRowStart.push_back(row);
        row += 1 + (g.expanded ? g.count : 0);
    }
    m_viewRows = row;
}

int MainGridModel::idIndexOfRow(int row) const
{
    if (row < 0 || row >= m_viewRows)
        return -1;
    if (m_groups.isEmpty())
        return row;
    // upper_bound finds the last header at or before the row. In the example above, row 2 is group
    // 0 at offset 2, which is id index 0 + 2 - 1 = 1. Row 3 is offset 0, a header, so the result
    // is -1.
    const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), row);
    const int g = static_cast<int>(it - m_groupRowStart.begin()) - 1;
    const int offset = row - m_groupRowStart.at(g);
    if (offset == 0)
        return -1;
    return m_groups.at(g).start + offset - 1;
}

int MainGridModel::rowOfIdIndex(int idIndex) const
{
    if (idIndex < 0 || idIndex >= m_ids.size())
        return -1;
    if (m_groups.isEmpty())
        return idIndex;
    // A linear scan over the groups. A row in a collapsed group maps to its group's header row.
    for (int g = 0; g < m_groups.size(); ++g) {
        const Group& grp = m_groups.at(g);
        if (idIndex >= grp.start && idIndex < grp.start + grp.count)
            return grp.expanded ? m_groupRowStart.at(g) + 1 + (idIndex - grp.start) : m_groupRowStart.at(g);
    }
    return -1;
}

int MainGridModel::rowOfSnapshotId(qint64 id) const
{
    // A linear search. A missing id gives -1, which rowOfIdIndex returns unchanged.
    const int idx = static_cast<int>(m_ids.indexOf(id));
    return rowOfIdIndex(idx);
}

bool MainGridModel::isGroupHeader(int row) const
{
    return !m_groups.isEmpty() && row >= 0 && row < m_viewRows && idIndexOfRow(row) < 0;
}

// Returns a pointer into the cache that stays valid only until the cache next changes.
const QVector<QVariant>* MainGridModel::fetch(int idIndex) const
{
    const qint64 id = m_ids.at(idIndex);
    auto it = m_cache.constFind(id);
    if (it != m_cache.constEnd())
        return &it.value();
    // Fetch a page around the asked row, mostly ahead of it (the view scrolls down).
    const int from = std::max(0, idIndex - kGridPage / 4);
    const int to = std::min(static_cast<int>(m_ids.size()), from + kGridPage);
    QStringList ids;
    for (int i = from; i < to; ++i) {
        if (!m_cache.contains(m_ids.at(i)))
            ids << QString::number(m_ids.at(i));
    }
    const Dialect& d = m_store.dialect();
    SqlQuery q(m_store.db(), L("SELECT rowid, * FROM ") + d.quote(m_table) + L(" WHERE rowid IN (") + ids.join(L(",")) +
                                 L(")"));
    q.exec();
    while (q.next()) {
        QVector<QVariant> row(m_fields.size());
        for (int c = 0; c < m_fields.size(); ++c)
            row[c] = q.value(c + 1);
        const qint64 rid = q.value(0).toLongLong();
        m_cache.insert(rid, row);
        m_cacheOrder.push_back(rid);
    }
    while (static_cast<int>(m_cacheOrder.size()) > kGridCacheRows) {
        const qint64 old = m_cacheOrder.front();
        m_cacheOrder.pop_front();
        // The asked row stays in the cache even when it leaves the order list, so the pointer
        // returned below exists.
        if (old != id)
            m_cache.remove(old);
    }
    it = m_cache.constFind(id);
    return it == m_cache.constEnd() ? nullptr : &it.value();
}

int MainGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_viewRows;
}

int MainGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kSlots;
}

QVariant MainGridModel::field(int row, const QString& name) const
{
    // Header rows and unknown field names give an invalid value.
    const int idx = idIndexOfRow(row);
    if (idx < 0)
        return {};
    const int col = static_cast<int>(m_fields.indexOf(name));
    if (col < 0)
        return {};
    const QVector<QVariant>* r = fetch(idx);
    return r ? r->at(col) : QVariant();
}

QVariant MainGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_viewRows)
        return {};
    const int row = index.row();
    if (isGroupHeader(row)) {
        const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), row);
        // The header reads, for example, "▸ X (1,234)" when collapsed; an empty value shows as
        // "(blank)".
        const Group& g = m_groups.at(static_cast<int>(it - m_groupRowStart.begin()) - 1);
        if (role == GroupHeaderRole)
            return true;
        if (role == Qt::DisplayRole && index.column() == 0) {
            const QString value = g.value.isEmpty() ? L("(blank)") : g.value;
            return (g.expanded ? L("\u25BE ") : L("\u25B8 ")) + value + L(" (") + groupCountText(g.count) + L(")");
        }
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    // value() gives an unbound default slot for a column past the list.
    const Slot& slot = m_slots.value(index.column());
    if (!slot.bound())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return gridDisplay(slot.field, field(row, slot.field));
    if (role == FieldValueRole)
        return field(row, slot.field);
    return {};
}

QVariant MainGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kSlots)
        return QAbstractTableModel::headerData(section, orientation, role);
    const Slot& slot = m_slots.at(section);
    if (role == Qt::DisplayRole)
        return slot.title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(slot.align | Qt::AlignVCenter);
    return {};
}

void MainGridModel::setSlots(const QVector<Slot>& slots)
{
    // The list is padded or cut to kSlots, then the header and every cell are reported changed.
    m_slots = slots;
    m_slots.resize(kSlots);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kSlots - 1);
    if (m_viewRows > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_viewRows - 1, kSlots - 1));
}

int MainGridModel::findKey(const QString& key) const
{
    if (m_table.isEmpty() || key.isEmpty())
        return -1;
    // Keys are "a" + company record + "b" + contact record, or 0 without a contact: "a12b0" for
    // company 12 with no contact.
    SqlQuery q(m_store.db(), L("SELECT rowid FROM ") + m_store.dialect().quote(m_table) + L(" WHERE cRecord = :k LIMIT 1"));
    q.bind(L(":k"), key);
    q.exec();
    return q.next() ? rowOfSnapshotId(q.value(0).toLongLong()) : -1;
}

int MainGridModel::findCompany(int companyRecord) const
{
    if (m_table.isEmpty())
        return -1;
    // min(rowid) is the first row in snapshot order, which is not always the first displayed row
    // when grouped. A row in a collapsed group gives its header row.
    SqlQuery q(m_store.db(), L("SELECT min(rowid) FROM ") + m_store.dialect().quote(m_table) + L(" WHERE corecno = :c"));
    q.bind(L(":c"), companyRecord);
    const QVariant v = q.scalar();
    return v.isNull() ? -1 : rowOfSnapshotId(v.toLongLong());
}

int MainGridModel::findContact(int contactRecord) const
{
    // Zero is rejected because companies without contacts have conrecno 0.
    if (m_table.isEmpty() || contactRecord <= 0)
        return -1;
    SqlQuery q(m_store.db(), L("SELECT min(rowid) FROM ") + m_store.dialect().quote(m_table) + L(" WHERE conrecno = :c"));
    q.bind(L(":c"), contactRecord);
    const QVariant v = q.scalar();
    return v.isNull() ? -1 : rowOfSnapshotId(v.toLongLong());
}

int MainGridModel::incrementalSearch(int slot, const QString& prefix, int from) const
{
    const Slot& s = m_slots.value(slot);
    if (!s.bound() || prefix.isEmpty() || m_table.isEmpty())
        return -1;
    // Which snapshot rows match, then the first of them in display order from `from` on.
    SqlQuery q(m_store.db(), L("SELECT rowid FROM ") + m_store.dialect().quote(m_table) + L(" WHERE substr(") +
                                 m_store.dialect().quote(s.field) + L(", 1, :n) = :p COLLATE NOCASE"));
    q.bind(L(":n"), static_cast<int>(prefix.size()));
    q.bind(L(":p"), prefix);
    q.exec();
    QSet<qint64> hits;
    while (q.next())
        hits.insert(q.value(0).toLongLong());
    if (hits.isEmpty())
        return -1;
    // Only view rows are scanned, so rows inside collapsed groups are never found.
    for (int row = std::max(0, from); row < m_viewRows; ++row) {
        const int idx = idIndexOfRow(row);
        if (idx >= 0 && hits.contains(m_ids.at(idx)))
            return row;
    }
    return -1;
}

void MainGridModel::removeDataRow(int row)
{
    const int idx = idIndexOfRow(row);
    // Header rows are ignored. The delete touches only the snapshot table.
    if (idx < 0)
        return;
    const qint64 id = m_ids.at(idx);
    SqlQuery q(m_store.db(), L("DELETE FROM ") + m_store.dialect().quote(m_table) + L(" WHERE rowid = :r"));
    q.bind(L(":r"), id);
    q.exec();
    beginResetModel();
    m_ids.remove(idx);
    m_cache.remove(id);
    // The group that held the row shrinks, and later groups move their start back one. Groups left
    // empty are removed.
    for (Group& g : m_groups) {
        if (idx >= g.start && idx < g.start + g.count)
            --g.count;
        else if (g.start > idx)
            --g.start;
    }
    m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(), [](const Group& g) { return g.count == 0; }),
                   m_groups.end());
    rebuildViewIndex();
    endResetModel();
}

void MainGridModel::setGroupField(const QString& field)
{
    // Unknown fields are ignored, so only snapshot column names reach the SQL. An empty field
    // turns grouping off.
    if (!field.isEmpty() && !m_fields.contains(field))
        return;
    beginResetModel();
    m_groupField = field;
    m_groups.clear();
    if (!m_table.isEmpty())
        rebuildOrder();
    else
        rebuildViewIndex();
    endResetModel();
}

void MainGridModel::toggleGroup(int headerRow)
{
    if (!isGroupHeader(headerRow))
        return;
    const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), headerRow);
    const int g = static_cast<int>(it - m_groupRowStart.begin()) - 1;
    beginResetModel();
    // The index g is valid because isGroupHeader passed.
    m_groups[g].expanded = !m_groups[g].expanded;
    rebuildViewIndex();
    endResetModel();
}

QString MainGridModel::groupCountText(int count)
{
    // "#,0": thousands separated by commas.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

} // namespace zephra
