#pragma once
#include "core/contacts/KeysetListModel.h"
#include <QHash>
#include <QSqlDatabase>
#include <optional>
#include <thread>

namespace zephra {

// Every contact with its company's name and a "Selected" tick telling whether it is in one
// group, for the group membership form. The list is read a page at a time in (name, record)
// order, each page with its rows' ticks, so a register of a million contacts opens and scrolls
// at once. Ticking writes the membership through immediately.
class GroupContactModel : public KeysetListModel {
    Q_OBJECT
public:
    enum Column { ContactName = 0, CompanyName = 1, Selected = 2 };

    explicit GroupContactModel(QObject* parent = nullptr);
    ~GroupContactModel() override;

    // Counts the members of `grprecno` and reads the first page of contacts with their ticks.
    // A big group is counted in the background: memberCountChanged() tells when the count
    // is in. Throws DbError.
    void load(int grprecno);
    int group() const { return m_group; }
    // -1 while a big group is being counted.
    int memberCount() const { return m_count; }
    int contactRecord(int row) const { return recordAt(row); }
    bool isSelected(int row) const;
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

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void memberCountChanged(int count);
    // A tick given through setData (a click in the grid) could not be written; the row keeps
    // its former state.
    void writeFailed(const QString& text);

private:
    void markRow(int row, bool selected);
    void markAll(bool selected, int count);
    // Members of the group that are contacts of the list.
    static int countMembers(const QSqlDatabase& db, int group);
    // Counts on a connection of its own; counted again should ticks change meanwhile.
    void startCount();
    void countArrived(int generation, int counted);
    void stopCount();

    int m_group = 0;
    int m_count = 0;
    int m_countGeneration = 0;
    bool m_markedWhileCounting = false;
    std::thread m_countThread;
    // Ticks changed since the rows held were read, by contact record, and the state every row
    // read before "Select All" / "Deselect All" now has. Rows read later come with their tick.
    QHash<int, bool> m_changed;
    std::optional<bool> m_all;
};

} // namespace zephra
