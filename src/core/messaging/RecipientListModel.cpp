/*
 * A Qt table model of the selected contacts with a tick column showing each contact's mark for one
 * delivery key, plus a reader for the rows the mailing-label template prints. reload builds the
 * rows from a join of company and contact and takes each tick from DeliveryRecords::marked for the
 * current key. markRows and setData write through DeliveryRecords::setMarks first and update the
 * cached row only afterwards, then emit dataChanged and processedChanged. setKey does not reload,
 * so reload must follow a key change before the ticks match the new key.
 */
#include "core/messaging/RecipientListModel.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {

RecipientListModel::RecipientListModel(QSqlDatabase db, bool labels, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_labels(labels)
{
}

void RecipientListModel::reload()
{
    // The reset is opened before the rows are cleared so views drop their indexes first; it is
    // closed on both the normal and the throwing path.
    beginResetModel();
    m_rows.clear();
    try {
        // Without a key no marks are read, so every row shows unticked.
        const QSet<int> marked = hasKey() ? DeliveryRecords::marked(m_db, m_key) : QSet<int>{};
        SqlQuery q(m_db, QStringLiteral("SELECT b.record, b.name, a.name, b.processed, b.proclabel FROM company a "
                                        "JOIN contact b ON (a.record = b.corecno) WHERE b.selected = :t "
                                        "ORDER BY a.name, b.name, b.record"));
        q.bind(QStringLiteral(":t"), true).exec();
        while (q.next()) {
            Recipient r;
            r.record = q.value(0).toInt();
            r.name = q.value(1).toString();
            r.company = q.value(2).toString();
            r.processed = marked.contains(r.record);
            // A NULL proclabel converts to false here.
            r.labelConsent = q.value(4).toBool();
            m_rows.append(r);
        }
    } catch (...) {
        m_rows.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

int RecipientListModel::markedCount() const
{
    int n = 0;
    for (const Recipient& r : m_rows)
        n += r.processed ? 1 : 0;
    return n;
}

// Out-of-range rows are skipped: with three rows, {0, 5} writes only row 0's record. With no valid
// row or no key, nothing is written and no signal is emitted.
void RecipientListModel::markRows(const QList<int>& rows, bool processed)
{
    QList<int> records;
    for (int row : rows)
        if (row >= 0 && row < m_rows.size())
            records << m_rows[row].record;
    if (records.isEmpty() || !hasKey())
        return;
    // Written before the cache changes, so if setMarks throws (not caught here) every row keeps
    // its old tick.
    DeliveryRecords::setMarks(m_db, m_key, records, processed);
    for (int row : rows) {
        if (row >= 0 && row < m_rows.size()) {
            m_rows[row].processed = processed;
            const QModelIndex i = index(row, Processed);
            Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
        }
    }
    Q_EMIT processedChanged();
}

int RecipientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecipientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant RecipientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Recipient& r = m_rows[index.row()];
    switch (index.column()) {
    case Processed:
        if (role == Qt::CheckStateRole)
            return r.processed ? Qt::Checked : Qt::Unchecked;
        return {};
    case Contact:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r.name;
        return {};
    case Company:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r.company;
        return {};
    default:
        return {};
    }
}

bool RecipientListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Processed || role != Qt::CheckStateRole || index.row() >= m_rows.size())
        return false;
    // Only Qt::Checked counts as ticked; Qt::PartiallyChecked is treated as unticked.
    const bool ticked = value.toInt() == Qt::Checked;
    // An unchanged tick reports success without writing anything.
    if (m_rows[index.row()].processed == ticked)
        return true;
    // With no key the edit is refused and the view keeps the old state.
    if (!hasKey())
        return false;
    try {
        DeliveryRecords::setMarks(m_db, m_key, {m_rows[index.row()].record}, ticked);
    } catch (const DbError& e) {
        Q_EMIT writeFailed(e.userText());
        return false;
    }
    m_rows[index.row()].processed = ticked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT processedChanged();
    return true;
}

Qt::ItemFlags RecipientListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is enabled and selectable, and only the Processed column is checkable. No
    // cell is editable, so setData is reached only through the check state.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Processed)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant RecipientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Contact: return QStringLiteral("Contact");
    case Processed: return m_labels ? QStringLiteral("Printed") : QStringLiteral("Sent");
    case Company: return QStringLiteral("Company");
    default: return {};
    }
}

MailingLabelRows MailingLabelRows::read(QSqlDatabase db, bool skipPrinted, const DeliveryKey& key)
{
    MailingLabelRows out;
    // Marks are read only with skipPrinted; otherwise alreadyPrinted stays 0.
    const QSet<int> printed = skipPrinted ? DeliveryRecords::marked(db, key) : QSet<int>{};
    SqlQuery q(db, QStringLiteral("SELECT b.record, b.name AS cnname, b.name AS conname, b.hphone, "
                                  "b.email AS cnemail, b.processed, b.salutation AS cnsalute, b.shortname, "
                                  "a.add1 AS coadd1, a.add2 AS coadd2, a.add3 AS coadd3, a.name AS coname, "
                                  "a.name AS compname, a.email AS coemail, b.proclabel, a.postcode AS copostcode, "
                                  "t.name AS cotown FROM company a JOIN contact b ON (a.record = b.corecno) "
                                  "LEFT JOIN town t ON (t.record = a.townrecno) WHERE b.selected = :t "
                                  "ORDER BY a.name, b.name, b.record"));
    q.bind(QStringLiteral(":t"), true).exec();
    // These names pair by position with SELECT columns 0 to 13, so a change to the query must keep
    // the two lists in step. Column 14 is only the consent test, and columns 15 and 16 are added
    // under their own names below.
    const QStringList names{QStringLiteral("record"), QStringLiteral("cnname"), QStringLiteral("conname"),
                            QStringLiteral("hphone"), QStringLiteral("cnemail"), QStringLiteral("processed"),
                            QStringLiteral("cnsalute"), QStringLiteral("shortname"), QStringLiteral("coadd1"),
                            QStringLiteral("coadd2"), QStringLiteral("coadd3"), QStringLiteral("coname"),
                            QStringLiteral("compname"), QStringLiteral("coemail")};
    constexpr int kPostcodeColumn = 15, kTownColumn = 16;
    while (q.next()) {
        // The printed test comes before the consent test, so a printed contact without consent
        // counts in alreadyPrinted only.
        if (printed.contains(q.value(0).toInt())) {
            ++out.alreadyPrinted;
            continue;
        }
        // Only a contact who agreed to mailing labels gets one.
        if (!q.value(14).toBool()) {
            ++out.withoutConsent;
            continue;
        }
        QVariantMap row;
        for (int c = 0; c < names.size(); ++c)
            row.insert(names[c], q.value(c));
        row.insert(QStringLiteral("copostcode"), q.value(kPostcodeColumn));
        // The town comes from a LEFT JOIN, so it is NULL for a company without a town.
        row.insert(QStringLiteral("cotown"), q.value(kTownColumn));
        out.rows << row;
    }
    return out;
}

} // namespace zephra
