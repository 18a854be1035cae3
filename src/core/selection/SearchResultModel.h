#pragma once
#include <QSqlQueryModel>

namespace zephra {

class AdvancedSearch;

// The rows of a search as the "Results  " page shows them: "Company", "Contact", "Tel. 1",
// "Tel. 2", "Fax", "H/Phone" and "E-Mail Address", fetched in pages from the search's
// result table. A click on a header sorts by that column.
class SearchResultModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit SearchResultModel(AdvancedSearch& search, QObject* parent = nullptr);
    // Re-reads the rows (after a search). Releases them first, so a new search can write.
    void refresh();
    // Lets go of the rows so that the result table may be rewritten.
    void release();
    int corecno(int row) const;
    int conrecno(int row) const;
    void sort(int column, Qt::SortOrder order) override;
    int columnCount(const QModelIndex& parent = {}) const override;

private:
    AdvancedSearch& m_search;
    int m_sortColumn = -1;
    bool m_descending = false;
};

} // namespace zephra
