#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QVector>
#include <functional>

namespace zephra {

// Every contact with its company's name and a "Selected" tick telling whether it is in one
// group, for the group membership form. Only the contacts' record numbers are held (in name
// order); names are read in pages as the view asks for them, so a register of hundreds of
// thousands of contacts opens at once. Ticking writes the membership through immediately.
class GroupContactModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ContactName = 0, CompanyName = 1, Selected = 2 };
    using Progress = std::function<void(int percent)>;

    explicit GroupContactModel(QObject* parent = nullptr);

    // Reads the contacts again and ticks the members of `grprecno`. Throws DbError.
    void load(int grprecno, const Progress& progress = {});
    int group() const { return m_group; }
    int memberCount() const { return m_count; }
    int contactRecord(int row) const { return row >= 0 && row < m_ids.size() ? m_ids.at(row) : 0; }
    int rowOfContact(int conrecno) const { return m_rowOf.value(conrecno, -1); }
    bool isSelected(int row) const { return m_members.contains(contactRecord(row)); }
    // Ticks or unticks one contact, writing the membership through. Throws DbError.
    void setSelected(int row, bool selected);
    // Ticks every contact (adding only the missing memberships) or removes every membership of
    // the group. Throws DbError.
    void selectAll();
    void deselectAll();
    // Puts the row's contact into every group / takes it out of every group, and ticks or
    // unticks its row here. Throws DbError.
    void assignToAllGroups(int row);
    void unassignFromAllGroups(int row);
    // First row at or after `from` whose contact name starts with `prefix` (case-insensitive);
    // -1 when none.
    int findName(const QString& prefix, int from = 0) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void memberCountChanged(int count);

private:
    struct Names {
        QString contact;
        QString company;
    };
    const Names& namesOf(int row) const;
    void markRow(int row, bool selected);
    void tickAllShown();

    int m_group = 0;
    int m_count = 0;
    QVector<int> m_ids;
    QHash<int, int> m_rowOf;
    QSet<int> m_members;
    mutable QHash<int, Names> m_pages; // by contact record, for the pages read so far
    mutable QSet<int> m_pagesRead;
};

} // namespace zephra
