#pragma once
#include "core/selection/TickTableModel.h"
#include <QSqlDatabase>
#include <QVector>

namespace zephra {

// The selection review: companies with their selected flag and, for one company, its
// contacts with theirs. Ticking a company carries the tick to all its contacts.
class SelectionReview {
public:
    explicit SelectionReview(QSqlDatabase db) : m_db(db) {}
    // Every company by name (texts: name).
    QVector<TickTableModel::Row> companies() const;
    // The contacts of one company by name (texts: name).
    QVector<TickTableModel::Row> contacts(int corecno) const;
    // Sets the company's flag and that of every one of its contacts, in one transaction.
    void setCompanySelected(int corecno, bool selected) const;
    void setContactSelected(int conrecno, bool selected) const;

private:
    QVector<TickTableModel::Row> rows(const QString& sql, int key) const;
    QSqlDatabase m_db;
};

} // namespace zephra
