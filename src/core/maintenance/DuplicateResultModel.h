#pragma once
#include "core/maintenance/DuplicateResultPages.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <memory>

namespace zephra {

// The lines of the duplicate check's results as a table for the results window: a header line
// for each group (its title and number of contacts in the first column), then the group's
// rows. The lines are read from DuplicateResultPages a page at a time as the view shows them,
// and only the last few pages read are kept, so the model's memory does not grow with the
// results.
class DuplicateResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Contact = 0, Handphone, LocalPart, Domain, Reason, ColumnCount };
    enum Role { ContactRole = Qt::UserRole + 1, ExistsRole, HeaderRole };

    explicit DuplicateResultModel(QObject* parent = nullptr);
    ~DuplicateResultModel() override;

    // Takes the order of the rows again and reads from it. Throws DbError (the model is then
    // empty).
    void reload();
    // The line of the contact's (first) row; -1 when it is not listed.
    int lineOfContact(int conrecno) const;
    bool isHeader(int line) const;
    // The contact of a row line; 0 for a header.
    int contactAt(int line) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A header line is shown but never selected.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static constexpr int kPageLines = 200;
    static constexpr int kPagesKept = 8;

private:
    const DuplicateResultPages::Line* lineAt(int line) const;

    std::unique_ptr<DuplicateResultPages> m_pages;
    // Pages read, by page number, and the order they were last used in (most recent last).
    mutable QHash<int, QList<DuplicateResultPages::Line>> m_cache;
    mutable QList<int> m_used;
};

} // namespace zephra
