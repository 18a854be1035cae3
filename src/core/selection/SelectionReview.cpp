/*
 * Reads and sets the selected flags of companies and contacts for the selection review. companies
 * and contacts both go through rows, which turns each result row into a TickTableModel row holding
 * the record, one text and the tick. Each setter runs its updates in a transaction of its own.
 */
#include "core/selection/SelectionReview.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {

QVector<TickTableModel::Row> SelectionReview::rows(const QString& sql, int key) const
{
    SqlQuery q(m_db, sql);
    // A negative key means the statement has no :k placeholder, as in the company list.
    if (key >= 0)
        q.bind(QStringLiteral(":k"), key);
    // :t is bound to true, so the CASE compares selected with a bound boolean and gives 1 or 0,
    // which is read as the tick.
    q.bind(QStringLiteral(":t"), true);
    q.exec();
    QVector<TickTableModel::Row> out;
    while (q.next())
        out.append({q.value(0).toInt(), {q.value(1).toString()}, q.value(2).toBool(), false});
    return out;
}

QVector<TickTableModel::Row> SelectionReview::companies() const
{
    return rows(QStringLiteral("SELECT record, name, CASE WHEN selected = :t THEN 1 ELSE 0 END FROM company "
                               "ORDER BY name, record"),
                -1);
}

QVector<TickTableModel::Row> SelectionReview::contacts(int corecno) const
{
    return rows(QStringLiteral("SELECT record, name, CASE WHEN selected = :t THEN 1 ELSE 0 END FROM contact "
                               "WHERE corecno = :k ORDER BY name, record"),
                corecno);
}

void SelectionReview::setCompanySelected(int corecno, bool selected) const
{
    // The contacts are updated before the company, and both updates sit inside one transaction
    // that is committed only after both have run.
    Transaction tx(m_db);
    SqlQuery(m_db, QStringLiteral("UPDATE contact SET selected = :s WHERE corecno = :k"))
        .bind(QStringLiteral(":s"), selected)
        .bind(QStringLiteral(":k"), corecno)
        .exec();
    SqlQuery(m_db, QStringLiteral("UPDATE company SET selected = :s WHERE record = :k"))
        .bind(QStringLiteral(":s"), selected)
        .bind(QStringLiteral(":k"), corecno)
        .exec();
    tx.commit();
}

void SelectionReview::setContactSelected(int conrecno, bool selected) const
{
    Transaction tx(m_db);
    SqlQuery(m_db, QStringLiteral("UPDATE contact SET selected = :s WHERE record = :k"))
        .bind(QStringLiteral(":s"), selected)
        .bind(QStringLiteral(":k"), conrecno)
        .exec();
    tx.commit();
}

} // namespace zephra
