/*
 * Shows the search's result table in seven columns through QSqlQueryModel. Sorting does not
 * reorder rows in memory; it re-runs the query from AdvancedSearch::resultSql for the chosen
 * source column. Columns 7 and 8 of the query carry the company and contact record numbers, which
 * columnCount hides and corecno and conrecno read. refresh must be called after each search, and
 * release empties the model so the result table can be rewritten.
 */
#include "core/selection/SearchResultModel.h"
#include "core/selection/AdvancedSearch.h"
#include "core/datastore/DbError.h"
#include <QSqlError>
#include <QSqlRecord>

namespace zephra {
namespace {
// Display column -> column of the result table.
const int kResultSource[] = {0, 2, 4, 5, 6, 7, 14};
// Header texts are indexed like kResultSource. For example, display column 3 "Tel. 2" is read from
// result column 5.
const char* const kResultHeaders[] = {"Company", "Contact", "Tel. 1", "Tel. 2", "Fax", "H/Phone", "E-Mail Address"};
} // namespace

SearchResultModel::SearchResultModel(AdvancedSearch& search, QObject* parent) : QSqlQueryModel(parent), m_search(search)
{
}

void SearchResultModel::release()
{
    clear();
}

void SearchResultModel::refresh()
{
    // Clearing first drops the previous query, and leaves the model empty when the search has no
    // result.
    clear();
    if (!m_search.hasResult())
        return;
    // The display sort column is mapped to its result column; for example, display 6 (E-Mail)
    // sorts by column 14. -1 means no sort column was chosen.
    setQuery(m_search.resultSql(m_sortColumn >= 0 ? kResultSource[m_sortColumn] : -1, m_descending), m_search.db());
    if (lastError().isValid())
        throw DbError(lastError().text(), m_search.resultSql());
    for (int c = 0; c < 7; ++c)
        setHeaderData(c, Qt::Horizontal, QLatin1String(kResultHeaders[c]));
}

int SearchResultModel::columnCount(const QModelIndex& parent) const
{
    // The count is capped at 7 so the record-number columns stay hidden. It is lower if the query
    // returns fewer columns.
    return parent.isValid() ? 0 : qMin(7, QSqlQueryModel::columnCount(parent));
}

int SearchResultModel::corecno(int row) const
{
    // Rows out of range give 0 instead of reading past the model.
    return row >= 0 && row < rowCount() ? record(row).value(7).toInt() : 0;
}

int SearchResultModel::conrecno(int row) const
{
    return row >= 0 && row < rowCount() ? record(row).value(8).toInt() : 0;
}

void SearchResultModel::sort(int column, Qt::SortOrder order)
{
    // Columns outside 0 to 6 are ignored and keep the current order and sort state.
    if (column < 0 || column >= 7)
        return;
    m_sortColumn = column;
    m_descending = order == Qt::DescendingOrder;
    refresh();
}

} // namespace zephra
