#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <list>

namespace zephra {

class DataStore;

// The main window's register: one row per company and contact, read from a snapshot of the
// company x contact join taken at each reload. Rows are fetched from the snapshot in pages as
// the view asks for them, so the view never holds the whole register. The model shows 29
// column slots, each bound to a field of the snapshot (or to nothing, then hidden), and can
// group the rows by one field with a header row per group.
class MainGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kSlots = 29;
    enum Roles { GroupHeaderRole = Qt::UserRole + 1, FieldValueRole };

    struct Slot {
        QString field;                          // empty: unbound
        QString title;
        Qt::Alignment align = Qt::AlignLeft;
        bool bound() const { return !field.isEmpty(); }
    };

    explicit MainGridModel(DataStore& store, QObject* parent = nullptr);
    ~MainGridModel() override;

    // The snapshot's fields: every maincol field plus corecno, conrecno and cRecord.
    static QStringList snapshotFields();

    // Builds the snapshot again from the current data and resets the model. Throws DbError.
    void reload();
    // Drops the snapshot table (at shutdown).
    void dropSnapshot();
    const QString& snapshotTable() const { return m_table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QVector<Slot>& slots() const { return m_slots; }
    void setSlots(const QVector<Slot>& slots);

    // Number of register rows (group header rows not counted).
    int dataRowCount() const { return static_cast<int>(m_ids.size()); }
    bool isGroupHeader(int row) const;
    // A field of a view row (invalid for a group header row).
    QVariant field(int row, const QString& name) const;
    int companyRecord(int row) const { return field(row, QStringLiteral("corecno")).toInt(); }
    int contactRecord(int row) const { return field(row, QStringLiteral("conrecno")).toInt(); }
    QString rowKey(int row) const { return field(row, QStringLiteral("cRecord")).toString(); }

    // View row of the first row whose key / company / contact matches; -1 when none.
    int findKey(const QString& key) const;
    int findCompany(int companyRecord) const;
    int findContact(int contactRecord) const;
    // First view row at or after `from` whose slot text starts with `prefix` (case-insensitive).
    int incrementalSearch(int slot, const QString& prefix, int from = 0) const;

    // Removes a view row from the snapshot (the register itself is not touched).
    void removeDataRow(int row);

    // Groups by a snapshot field (empty: no grouping). Group headers show "<value> (n)".
    void setGroupField(const QString& field);
    const QString& groupField() const { return m_groupField; }
    void toggleGroup(int headerRow);
    static QString groupCountText(int count);

private:
    struct Group {
        QString value;
        int start = 0;        // index into m_ids of its first row
        int count = 0;
        bool expanded = true;
    };
    void rebuildOrder();
    void rebuildViewIndex();
    // Maps a view row to an index into m_ids (-1 for a header row), and back.
    int idIndexOfRow(int row) const;
    int rowOfIdIndex(int idIndex) const;
    int rowOfSnapshotId(qint64 id) const;
    const QVector<QVariant>* fetch(int idIndex) const;

    DataStore& m_store;
    QString m_table;
    QStringList m_fields;
    QVector<Slot> m_slots;
    QVector<qint64> m_ids;        // snapshot row ids in display order
    QString m_groupField;
    QVector<Group> m_groups;
    QVector<int> m_groupRowStart; // view row of each group header
    int m_viewRows = 0;
    mutable QHash<qint64, QVector<QVariant>> m_cache;
    mutable std::list<qint64> m_cacheOrder;
};

} // namespace zephra
