/*
 * Builds the SQL text that pages through the register as three runs: companies with no contact
 * (Alone), contacts with no name (Unnamed), and named contacts (Named). Each run has its own
 * ordering key: a.record, b.record, or b.name then b.record. gridAfter adds a keyset condition on
 * that key so a page can start after a known row. Every public builder combines runFrom,
 * runFilter, an optional key condition and gridOrder. bindKey and keyOfQuery supply and read the
 * key values those queries use.
 */
#include "core/shell/MainGridQueries.h"
#include "core/datastore/SqlQuery.h"
#include "core/shell/Text.h"

namespace zephra {
namespace {

// The row's columns and the expressions that fill them.
const std::pair<const char*, const char*> kGridQueryColumns[] = {
    {"coname", "a.name"},           {"corecno", "a.record"},        {"tel1", "a.tel1"},
    {"tel2", "a.tel2"},             {"fax", "a.fax"},               {"add1", "a.add1"},
    {"add2", "a.add2"},             {"add3", "a.add3"},             {"coemail", "a.email"},
    {"website", "a.website"},       {"cocontact", "a.contact"},     {"postcode", "a.postcode"},
    {"salutation", "b.salutation"}, {"designate", "b.designate"},   {"bdate", "b.bdate"},
    {"sex", "b.sex"},               {"dphone", "b.dphone"},         {"dfax", "b.dfax"},
    {"conname", "b.name"},          {"conrecno", "coalesce(b.record, 0)"},
    {"hphone", "b.hphone"},         {"email", "b.email"},           {"source", "c.name"},
    {"firstcontact", "b.firstcontact"}, {"area", "d.name"},        {"town", "e.name"},
    {"businesstype1", "f.name"},    {"businesstype2", "g.name"},    {"businesstype3", "h.name"},
    {"businesstype4", "i.name"},    {"businesstype5", "j.name"},
    {"cRecord", "'a' || CAST(a.record AS VARCHAR(10)) || 'b' || CAST(coalesce(b.record, 0) AS VARCHAR(10))"}};

const char* const kGridLookups = " LEFT OUTER JOIN source c ON (b.sourcerecno = c.record)"
                                 " LEFT OUTER JOIN area d ON (a.arearecno = d.record)"
                                 " LEFT OUTER JOIN town e ON (a.townrecno = e.record)"
                                 " LEFT OUTER JOIN business f ON (a.busirecno = f.record)"
                                 " LEFT OUTER JOIN business g ON (a.busirecno2 = g.record)"
                                 " LEFT OUTER JOIN business h ON (a.busirecno3 = h.record)"
                                 " LEFT OUTER JOIN business i ON (a.busirecno4 = i.record)"
                                 " LEFT OUTER JOIN business j ON (a.busirecno5 = j.record)";


QString gridOrder(MainGridQueries::Run run, bool reverse)
{
    // Reverse flips both parts of the Named order.
    const QString dir = reverse ? L(" DESC") : QString();
    switch (run) {
    case MainGridQueries::Alone:
        return L(" ORDER BY a.record") + dir;
    case MainGridQueries::Unnamed:
        return L(" ORDER BY b.record") + dir;
    case MainGridQueries::Named:
        break;
    }
    return L(" ORDER BY b.name") + dir + L(", b.record") + dir;
}

// Rows strictly after the key in the run's order (before it when reverse).
QString gridAfter(MainGridQueries::Run run, bool reverse, bool inclusive = false, const QString& p = L(":k"))
{
    // Parameter names are the prefix plus "rec" or "name"; the default ":k" gives ":krec" and
    // ":kname". Named compares the pair (b.name, b.record), so rows with the same name are ordered
    // by record. countUpTo uses the inclusive form.
    const QString op = reverse ? (inclusive ? L(" <= ") : L(" < ")) : (inclusive ? L(" >= ") : L(" > "));
    switch (run) {
    case MainGridQueries::Alone:
        return L(" AND a.record") + op + p + L("rec");
    case MainGridQueries::Unnamed:
        return L(" AND b.record") + op + p + L("rec");
    case MainGridQueries::Named:
        break;
    }
    return L(" AND (b.name, b.record)") + op + L("(") + p + L("name, ") + p + L("rec)");
}

QString gridKeyColumns(MainGridQueries::Run run)
{
    // Named puts b.record first, so column 0 is always the record and column 1 the name, as
    // keyOfQuery reads them.
    return run == MainGridQueries::Alone ? L("a.record") : run == MainGridQueries::Unnamed ? L("b.record")
                                                                                          : L("b.record, b.name");
}

} // namespace

QString MainGridQueries::columnList()
{
    QStringList cols;
    // Aliases are double-quoted, so names such as "cRecord" keep their case.
    for (const auto& c : kGridQueryColumns)
        cols << L(c.second) + L(" AS \"") + L(c.first) + L("\"");
    return cols.join(L(", "));
}

QStringList MainGridQueries::fields()
{
    QStringList out;
    for (const auto& c : kGridQueryColumns)
        out << L(c.first);
    return out;
}

QString MainGridQueries::expression(const QString& field)
{
    for (const auto& c : kGridQueryColumns) {
        if (field == QLatin1String(c.first))
            return L(c.second);
    }
    // Unknown fields give an empty expression.
    return {};
}

QString MainGridQueries::fullFrom()
{
    return L(" FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno)") + L(kGridLookups);
}

QString MainGridQueries::runFrom(Run run, bool lookups)
{
    // A company alone is a company whose left join finds no contact; the contact runs walk the
    // contact index and look their company up.
    const QString base = run == Alone ? L(" FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno)")
                                      : L(" FROM contact b INNER JOIN company a ON (a.record = b.corecno)");
    // Counting and key queries pass false and skip the lookup joins they do not need.
    return lookups ? base + L(kGridLookups) : base;
}

// The hidden-company list applies only to the Alone run. The two contact runs split contacts by
// whether b.name is NULL.
QString MainGridQueries::runFilter(Run run, const QVector<int>& hiddenCompanies)
{
    switch (run) {
    case Alone: {
        QString where = L(" WHERE b.record IS NULL");
        if (!hiddenCompanies.isEmpty()) {
            QStringList ids;
            for (int id : hiddenCompanies)
                ids << QString::number(id);
            where += L(" AND a.record NOT IN (") + ids.join(L(",")) + L(")");
        }
        return where;
    }
    case Unnamed:
        return L(" WHERE b.name IS NULL");
    case Named:
        break;
    }
    return L(" WHERE b.name IS NOT NULL");
}

// Binds :limit, :offset and, with hasAfter, :krec (plus :kname for Named).
QString MainGridQueries::selectRows(Run run, bool hasAfter, bool reverse, const QVector<int>& hiddenCompanies)
{
    return L("SELECT ") + columnList() + runFrom(run, true) + runFilter(run, hiddenCompanies) +
           (hasAfter ? gridAfter(run, reverse) : QString()) + gridOrder(run, reverse) + L(" LIMIT :limit OFFSET :offset");
}

// Gives the key of the row :offset rows after the start or after the bound key.
QString MainGridQueries::selectKeyAt(Run run, bool hasAfter, const QVector<int>& hiddenCompanies)
{
    return L("SELECT ") + gridKeyColumns(run) + runFrom(run, false) + runFilter(run, hiddenCompanies) +
           (hasAfter ? gridAfter(run, false) : QString()) + gridOrder(run, false) + L(" LIMIT 1 OFFSET :offset");
}

QString MainGridQueries::countUpTo(Run run, bool hasLower, const QVector<int>& hiddenCompanies)
{
    // Counts the rows at or before the :k key and, with hasLower, strictly after the :l key. For
    // Alone with :lrec 10 and :krec 20, that is records 11 to 20.
    return L("SELECT count(*)") + runFrom(run, false) + runFilter(run, hiddenCompanies) + gridAfter(run, true, true) +
           (hasLower ? gridAfter(run, false, false, L(":l")) : QString());
}

QString MainGridQueries::firstMatch(Run run, const QString& expression, const QVector<int>& hiddenCompanies)
{
    // Lookup joins are added only when the expression uses a table alias other than a and b;
    // "d.name", for example, needs the area join.
    const bool lookups = expression.contains(QLatin1Char('.')) && !expression.startsWith(L("a.")) &&
                         !expression.startsWith(L("b."));
    return L("SELECT ") + gridKeyColumns(run) + runFrom(run, lookups) + runFilter(run, hiddenCompanies) +
           L(" AND lower(substr(") + expression + L(", 1, :plen)) = lower(:prefix)") + gridOrder(run, false) +
           L(" LIMIT 1");
}

GridKey MainGridQueries::keyOfQuery(Run run, const SqlQuery& q)
{
    GridKey k;
    k.record = q.value(0).toInt();
    if (run == Named)
        k.name = q.value(1).toString();
    return k;
}

// Names are compared as UTF-8 bytes; equal names fall back to the record.
bool MainGridQueries::less(Run run, const GridKey& a, const GridKey& b)
{
    if (run == Named) {
        const int c = a.name.toUtf8().compare(b.name.toUtf8());
        if (c != 0)
            return c < 0;
    }
    return a.record < b.record;
}

void MainGridQueries::bindKey(SqlQuery& q, Run run, const GridKey& key, const QString& prefix)
{
    q.bind(prefix + L("rec"), key.record);
    if (run == Named)
        q.bind(prefix + L("name"), key.name);
}

// The indexes follow the fields() order and must change if kGridQueryColumns is reordered. A
// shorter row gives 0 or an empty name.
GridKey MainGridQueries::keyOfRow(Run run, const QVector<QVariant>& row)
{
    // corecno is column 1, conname 18, conrecno 19 (fields() order).
    GridKey k;
    if (run == Alone) {
        k.record = row.value(1).toInt();
    } else {
        k.record = row.value(19).toInt();
        if (run == Named)
            k.name = row.value(18).toString();
    }
    return k;
}

} // namespace zephra
