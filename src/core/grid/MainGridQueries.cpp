#include "core/grid/MainGridQueries.h"
#include "core/datastore/CaseFold.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Text.h"
#include <atomic>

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

// The look-ups of a company's fields, and of a contact's.
const char* const kGridCompanyLookups = " LEFT OUTER JOIN area d ON (a.arearecno = d.record)"
                                        " LEFT OUTER JOIN town e ON (a.townrecno = e.record)"
                                        " LEFT OUTER JOIN business f ON (a.busirecno = f.record)"
                                        " LEFT OUTER JOIN business g ON (a.busirecno2 = g.record)"
                                        " LEFT OUTER JOIN business h ON (a.busirecno3 = h.record)"
                                        " LEFT OUTER JOIN business i ON (a.busirecno4 = i.record)"
                                        " LEFT OUTER JOIN business j ON (a.busirecno5 = j.record)";
// Rows strictly after the key in the run's order (before it when reverse).
QString gridAfter(MainGridQueries::Run run, bool reverse, bool inclusive = false, const QString& p = L(":k"))
{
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

QString gridLookups()
{
    return L(" LEFT OUTER JOIN source c ON (b.sourcerecno = c.record)") + L(kGridCompanyLookups);
}

} // namespace

QString MainGridQueries::orderBy(Run run, bool reverse)
{
    const QString dir = reverse ? L(" DESC") : QString();
    switch (run) {
    case Alone:
        return L(" ORDER BY a.record") + dir;
    case Unnamed:
        return L(" ORDER BY b.record") + dir;
    case Named:
        break;
    }
    return L(" ORDER BY b.name") + dir + L(", b.record") + dir;
}

QString MainGridQueries::keyColumns(Run run)
{
    return run == Alone ? L("a.record") : run == Unnamed ? L("b.record")
                                                                                          : L("b.record, b.name");
}

QString MainGridQueries::columnList()
{
    QStringList cols;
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
    return {};
}

namespace {
// Each look-up's alias, table and the column holding its record.
const char* const kGridLookupTables[][3] = {
    {"c", "source", "b.sourcerecno"}, {"d", "area", "a.arearecno"},       {"e", "town", "a.townrecno"},
    {"f", "business", "a.busirecno"}, {"g", "business", "a.busirecno2"}, {"h", "business", "a.busirecno3"},
    {"i", "business", "a.busirecno4"}, {"j", "business", "a.busirecno5"}};
} // namespace

bool MainGridQueries::lookupOf(const QString& field, Lookup& out)
{
    const QString expr = expression(field);
    for (const auto& t : kGridLookupTables) {
        if (expr == QLatin1String(t[0]) + L(".name")) {
            out = Lookup{L(t[0]), L(t[1]), L(t[2])};
            return true;
        }
    }
    return false;
}

namespace {
std::atomic<bool> g_gridOrderIndex{false};

// The hint that walks the contacts in the grid-order index, where the index exists.
QString gridOrderHint()
{
    return g_gridOrderIndex.load() ? DataStore::dialectFor(QSqlDatabase()).indexHint(L("contact__gridorder")) : QString();
}
} // namespace

QString MainGridQueries::recordList(const QVector<int>& records)
{
    QStringList out;
    out.reserve(records.size());
    for (int r : records)
        out << QString::number(r);
    return out.join(QLatin1Char(','));
}

QString MainGridQueries::groupFrom(const QStringList& fields, bool contactsOnly)
{
    // Contacts only: walked in the grid-order index, each looked up in its company.
    QString from = contactsOnly ? L(" FROM contact b") + gridOrderHint() + L(" CROSS JOIN company a")
                                : L(" FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno)");
    QStringList joined;
    for (const QString& field : fields) {
        Lookup l;
        if (!lookupOf(field, l) || joined.contains(l.alias))
            continue;
        joined << l.alias;
        from += L(" LEFT OUTER JOIN ") + l.table + L(" ") + l.alias + L(" ON (") + l.key + L(" = ") + l.alias +
                L(".record)");
    }
    return from;
}

void MainGridQueries::setOrderIndexPresent(bool present)
{
    g_gridOrderIndex.store(present);
}

QString MainGridQueries::runFrom(Run run, bool lookups, bool inOrder)
{
    // A company alone is a company whose left join finds no contact; the contact runs walk the
    // contact index in grid order, which also holds the company of each contact, and look
    // their company up.
    const QString hint = inOrder ? gridOrderHint() : QString();
    const QString base = run == Alone ? L(" FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno)")
                                      : L(" FROM contact b") + hint + L(" INNER JOIN company a ON (a.record = b.corecno)");
    return lookups ? base + gridLookups() : base;
}

QString MainGridQueries::runFilter(Run run, const QVector<int>& hiddenCompanies)
{
    switch (run) {
    case Alone: {
        // The join column itself: every engine reads "no matching contact" from it as an
        // anti-join (PostgreSQL does not for another column of the joined table).
        QString where = L(" WHERE b.corecno IS NULL");
        if (!hiddenCompanies.isEmpty())
            where += L(" AND a.record NOT IN (") + recordList(hiddenCompanies) + L(")");
        return where;
    }
    case Unnamed:
        return L(" WHERE b.name IS NULL");
    case Named:
        break;
    }
    return L(" WHERE b.name IS NOT NULL");
}

QString MainGridQueries::selectRows(Run run, bool hasAfter, bool reverse, const QVector<int>& hiddenCompanies,
                                    bool fromKey)
{
    return L("SELECT ") + columnList() + runFrom(run, true, true) + runFilter(run, hiddenCompanies) +
           (hasAfter ? gridAfter(run, reverse, fromKey) : QString()) + orderBy(run, reverse) + L(" LIMIT :limit OFFSET :offset");
}

QString MainGridQueries::selectKeyAt(Run run, bool hasAfter, const QVector<int>& hiddenCompanies)
{
    return L("SELECT ") + keyColumns(run) + runFrom(run, false, true) + runFilter(run, hiddenCompanies) +
           (hasAfter ? gridAfter(run, false) : QString()) + orderBy(run, false) + L(" LIMIT 1 OFFSET :offset");
}

QString MainGridQueries::countUpTo(Run run, bool hasLower, const QVector<int>& hiddenCompanies, bool inIndex)
{
    // In the index: the grid-order index holds every key column and the company record, so
    // the contacts up to the key are counted without looking each company up (a long walk
    // of random reads on a big register); a contact is taken as having its company when the
    // record lies within the companies' records.
    const bool indexOnly = inIndex && run != Alone;
    const QString from = indexOnly ? L(" FROM contact b") + gridOrderHint() : runFrom(run, false, true);
    return L("SELECT count(*)") + from + runFilter(run, hiddenCompanies) +
           (indexOnly ? L(" AND b.corecno BETWEEN :cmin AND :cmax") : QString()) + gridAfter(run, true, true) +
           (hasLower ? gridAfter(run, false, false, L(":l")) : QString());
}

GridKey MainGridQueries::keyOfQuery(Run run, const SqlQuery& q)
{
    GridKey k;
    k.record = q.value(0).toInt();
    if (run == Named)
        k.name = q.value(1).toString();
    return k;
}

bool MainGridQueries::less(Run run, const GridKey& a, const GridKey& b)
{
    if (run == Named) {
        const int c = a.name.toUtf8().compare(b.name.toUtf8());
        if (c != 0)
            return c < 0;
    }
    return a.record < b.record;
}

QStringList MainGridQueries::nameSpellings(const QString& field, const QString& prefix)
{
    // An indexed name is searched by one range per spelling of the case of its first letters:
    // every character that folds to the same one, for as many leading characters as keep the
    // ranges few (the rest of the prefix is checked on the rows of the ranges).
    if (field != QLatin1String("conname") && field != QLatin1String("coname"))
        return {};
    constexpr qsizetype kMaxSpellings = 32;
    QStringList spellings{QString()};
    for (qsizetype i = 0; i < prefix.size() && i < 4; ++i) {
        const QChar ch = prefix.at(i);
        if (ch.isSurrogate())
            break;
        const QString variants = CaseFold::variants(ch);
        if (spellings.size() * variants.size() > kMaxSpellings)
            break;
        QStringList next;
        for (const QString& s : spellings)
            for (const QChar v : variants)
                next << s + v;
        spellings = next;
    }
    // No leading character to range on: the rows are read whole.
    return spellings == QStringList{QString()} ? QStringList() : spellings;
}

QString MainGridQueries::spellingEnd(const QString& spelling)
{
    // The last code point: its bytes sort above those of every character, so a name that goes
    // on with any character, supplementary planes included, lies below it.
    static const QString last = QString::fromUcs4(U"\U0010FFFF", 1);
    return spelling + last;
}

QString MainGridQueries::prefixMatch(const QString& expr)
{
    return L(" AND ") + DataStore::dialectFor(QSqlDatabase()).foldCase(L("substr(") + expr + L(", 1, :plen)")) +
           L(" = :prefix");
}

void MainGridQueries::bindPrefix(SqlQuery& q, const QString& prefix)
{
    for (const auto& b : prefixBinds(prefix))
        q.bind(b.first, b.second);
}

QVector<QPair<QString, QVariant>> MainGridQueries::prefixBinds(const QString& prefix)
{
    // Lengths in characters, as the engines count them.
    return {{L(":plen"), static_cast<int>(prefix.toUcs4().size())}, {L(":prefix"), CaseFold::fold(prefix)}};
}

QVector<MainGridQueries::Search> MainGridQueries::searchStatements(Run run, const QString& field, const QString& prefix,
                                                                  const QVector<int>& hiddenCompanies)
{
    const QString expr = expression(field);
    const bool contactSide = expr.startsWith(L("b.")) || expr.startsWith(L("c."));
    const bool companySide = !contactSide && expr.contains(QLatin1Char('.')) && !expr.contains(L("b."));
    if (expr.isEmpty() || (run == Alone && contactSide) || (field == QLatin1String("conname") && run != Named))
        return {};
    const QString match = prefixMatch(expr);
    const QStringList spellingsFound = nameSpellings(field, prefix);
    // Every name that starts with a spelling s lies in [s, s + U+FFFF).
    const QString range = spellingsFound.isEmpty() ? QString()
                                                   : L(" AND ") + expr + L(" >= :low AND ") + expr + L(" < :high");
    const QStringList spellings = spellingsFound.isEmpty() ? QStringList{QString()} : spellingsFound;
    QVector<Search> out;
    if (range.isEmpty() && run != Alone) {
        Search walk;
        walk.walk = true;
        const bool lookups = !expr.startsWith(L("a.")) && !expr.startsWith(L("b."));
        walk.sql = L("SELECT * FROM (SELECT ") + keyColumns(run) + L(", ") + expr + L(" AS zsearchvalue") +
                   runFrom(run, lookups, true) + runFilter(run, {}) + orderBy(run, false) + L(" LIMIT ") +
                   QString::number(kSearchWalkRows) + L(") w WHERE 1 = 1") + prefixMatch(L("w.zsearchvalue"));
        out << walk;
    }
    for (const QString& spelling : spellings) {
        QString sql;
        if (run == Alone) {
            sql = L("SELECT a.record") + runFrom(Alone, !companySide || expr.startsWith(L("a.")) ? false : true) +
                  runFilter(Alone, hiddenCompanies) + range + match + orderBy(Alone, false) + L(" LIMIT 1");
        } else if (companySide) {
            // From the matching companies to their contacts, then the first in the grid's order.
            sql = L("SELECT ") + keyColumns(run) + L(" FROM company a") +
                  (expr.startsWith(L("a.")) ? QString() : QString::fromLatin1(kGridCompanyLookups)) +
                  L(" CROSS JOIN contact b") + runFilter(run, {}) + L(" AND b.corecno = a.record") + range + match +
                  orderBy(run, false) + L(" LIMIT 1");
        } else if (field == QLatin1String("conname")) {
            sql = L("SELECT ") + keyColumns(run) + runFrom(run, false) + runFilter(run, {}) + range + match +
                  orderBy(run, false) + L(" LIMIT 1");
        } else {
            // A contact field without an index: one pass over the contacts, the first match
            // kept (the order written so that no index walk is chosen for it).
            const QString order = run == Named ? L(" ORDER BY b.name || '', b.record + 0") : L(" ORDER BY b.record + 0");
            sql = L("SELECT ") + keyColumns(run) + runFrom(run, expr.startsWith(L("c."))) + runFilter(run, {}) + match +
                  order + L(" LIMIT 1");
        }
        Search one;
        one.sql = sql;
        if (!range.isEmpty()) {
            one.low = spelling;
            one.high = spellingEnd(spelling);
        }
        out << one;
    }
    return out;
}

void MainGridQueries::bindGroupValues(SqlQuery& q, const QVariant& low, const QVariant& high)
{
    if (low.isValid())
        q.bind(L(":low"), low);
    if (low.isValid() && high.isValid())
        q.bind(L(":high"), high);
}

void MainGridQueries::bindKey(SqlQuery& q, Run run, const GridKey& key, const QString& prefix)
{
    q.bind(prefix + L("rec"), key.record);
    if (run == Named)
        q.bind(prefix + L("name"), key.name);
}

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
