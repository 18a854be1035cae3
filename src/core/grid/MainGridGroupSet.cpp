#include "core/grid/MainGridGroupSet.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Conversions.h"
#include "core/grid/MainGridQueries.h"
#include "core/base/Text.h"
#include <QDate>
#include <QSet>
#include <algorithm>

namespace zephra {

QString MainGridGroupSet::display(const QString& field, const QVariant& v)
{
    if (v.isNull())
        return {};
    if (field == QLatin1String("bdate") || field == QLatin1String("firstcontact")) {
        const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        return d.isValid() ? d.toString(DateFormat()) : v.toString();
    }
    return v.toString();
}

QString MainGridGroupSet::hiddenFilter(const QVector<int>& hidden)
{
    if (hidden.isEmpty())
        return {};
    return L("NOT (b.record IS NULL AND a.record IN (") + MainGridQueries::recordList(hidden) + L("))");
}

void MainGridGroupSet::add(const QString& field, const QVariant& raw, int n)
{
    if (n <= 0)
        return;
    const bool again = m_started && raw.isNull() == m_previous.isNull() && raw.typeId() == m_previous.typeId() &&
                       raw == m_previous;
    m_started = true;
    m_previous = raw;
    if (!again) {
        // Values that show alike (NULL and '', dates with and without a time) share a group.
        const QString value = display(field, raw);
        if (groups.isEmpty() || groups.last().value != value) {
            MainGridGroup g;
            g.value = value;
            g.start = rows;
            groups.push_back(g);
        }
    }
    MainGridGroup& g = groups.last();
    g.count += n;
    rows += n;
    if (again)
        return;
    if (raw.isNull()) {
        g.hasNull = true;
    } else if (!g.raw.isValid()) {
        g.raw = raw;
    } else {
        g.merged = true;
        high.insert(static_cast<int>(groups.size()) - 1, raw);
    }
}

bool MainGridGroupSet::sameGroups(const MainGridGroupSet& other) const
{
    if (rows != other.rows || groups.size() != other.groups.size())
        return false;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const MainGridGroup& a = groups.at(g);
        const MainGridGroup& b = other.groups.at(g);
        if (a.value != b.value || a.count != b.count || a.hasNull != b.hasNull || a.merged != b.merged ||
            a.raw != b.raw || a.raw.typeId() != b.raw.typeId())
            return false;
    }
    return high == other.high;
}

MainGridGroupSet MainGridGroupSet::count(QSqlDatabase db, const Dialect& dialect, const QString& field,
                                         const QVector<int>& hidden)
{
    // Each statement row adds rows to the group showing its value.
    MainGridGroupSet out;
    const QString expr = MainGridQueries::expression(field);
    const QString order = L(" ORDER BY ") + dialect.orderTerm(expr);
    MainGridQueries::Lookup lookup;
    if (expr.startsWith(QLatin1String("a."))) {
        // A company's field: the companies in the field's order, each with its rows (its
        // contacts, or the company alone). The contacts are counted per company in one pass
        // over their company index, not looked up company by company in the field's order,
        // which for a field like the name reads the index in random order.
        QVector<int> withContacts;
        QVector<int> contactsOf;
        {
            SqlQuery c(db, L("SELECT corecno, count(*) FROM contact WHERE corecno IS NOT NULL GROUP BY corecno "
                             "ORDER BY corecno"));
            c.exec();
            while (c.next()) {
                withContacts.push_back(c.value(0).toInt());
                contactsOf.push_back(c.value(1).toInt());
            }
        }
        const QSet<int> hiddenSet(hidden.begin(), hidden.end());
        // Up to a group per company: taken at once rather than grown by doubling, which for a
        // group per company would hold the old and new lists together at their largest.
        out.groups.reserve(SqlQuery(db, L("SELECT count(*) FROM company")).scalar().toInt());
        SqlQuery q(db, L("SELECT ") + expr + L(", a.record FROM company a") + order);
        q.exec();
        while (q.next()) {
            const int company = q.value(1).toInt();
            const auto it = std::lower_bound(withContacts.cbegin(), withContacts.cend(), company);
            const int contacts = it != withContacts.cend() && *it == company
                                     ? contactsOf.at(static_cast<int>(it - withContacts.cbegin()))
                                     : 0;
            out.add(field, q.value(0), contacts > 0 ? contacts : (hiddenSet.contains(company) ? 0 : 1));
        }
        if (out.groups.capacity() > 2 * out.groups.size() + 1024)
            out.groups.squeeze();
    } else {
        const QString kept = hiddenFilter(hidden);
        const QString where = kept.isEmpty() ? QString() : L(" WHERE ") + kept;
        QString sql;
        if (MainGridQueries::lookupOf(field, lookup)) {
            // Rows counted by the look-up's record first, then by its name: a short join at the end.
            sql = L("SELECT ") + expr + L(", sum(x.n) FROM (SELECT ") + lookup.key + L(" AS gk, count(*) AS n") +
                  MainGridQueries::groupFrom({}) + where + L(" GROUP BY ") + lookup.key + L(") x LEFT OUTER JOIN ") +
                  lookup.table + L(" ") + lookup.alias + L(" ON (x.gk = ") + lookup.alias + L(".record) GROUP BY ") +
                  expr + order;
        } else {
            sql = L("SELECT ") + expr + L(", count(*)") + MainGridQueries::groupFrom({}) + where + L(" GROUP BY ") +
                  expr + order;
        }
        SqlQuery q(db, sql);
        q.exec();
        while (q.next())
            out.add(field, q.value(0), q.value(1).toInt());
    }
    return out;
}

} // namespace zephra
