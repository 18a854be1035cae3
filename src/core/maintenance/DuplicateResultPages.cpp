/*
 * Turns the duplicate-check rows into a paged list in which each group's header line comes before
 * its rows. The constructor sorts every row once into a per-object TEMP table of positions, then
 * derives a second TEMP table holding each group's header line. lines() and lineOfContact() map
 * line numbers back to positions in those tables, and the destructor drops both. orderedRowsSql()
 * and bindOrder() expose the same sort for reading straight through; any statement built on
 * dupRowOrder() needs bindOrder() before it runs.
 */
#include "core/maintenance/DuplicateResultPages.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/DuplicateCheck.h"
#include <QAtomicInt>
#include <algorithm>

namespace zephra {
namespace {

// Each object takes the next number from this counter for its table names, so two objects on one
// connection never share a TEMP table.
QAtomicInt g_dupPagesSerial;

// The reason without the "?" a change puts before it.
const QString kDupPlainReason = QStringLiteral("ltrim(coalesce(c.reason, ''), '?')");

// The sort keys of a row: the reason's place and, for a reason of no known place, the reason
// itself without its "?" (these and the shared key make the group), then the contact's name
// (NULL first) and the row's record.
QString dupRowOrder(const Dialect& d)
{
    // The eight named values are bound by bindOrder(). A reason with its "?" takes the same place
    // as without it, so "?email" sorts at 2 with "email" and a changed row stays in its group.
    return QStringLiteral("CASE c.reason WHEN :h THEN 1 WHEN :qh THEN 1 WHEN :e THEN 2 WHEN :qe THEN 2 WHEN :d THEN 3 "
                          "WHEN :qd THEN 3 WHEN :i THEN 4 WHEN :qi THEN 4 ELSE 0 END, CASE WHEN c.reason IN (:h, :qh, :e, "
                          ":qe, :d, :qd, :i, :qi) THEN '' ELSE ") +
           kDupPlainReason + QStringLiteral(" END, coalesce(c.dupkey, ''), ") + d.orderTerm(QStringLiteral("b.name")) +
           QStringLiteral(", c.record");
}

} // namespace

QString DuplicateResultPages::orderedRowsSql(const Dialect& d, const QString& columns)
{
    // The ORDER BY names b.name, so the appended joins must bring in contact as b, and bindOrder()
    // must run on the statement before exec.
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM spamchek c ") + DuplicateResults::rowJoinsSql() +
           QStringLiteral(" ORDER BY ") + dupRowOrder(d);
}

void DuplicateResultPages::bindOrder(SqlQuery& q)
{
    const std::pair<const char*, QString> reasons[] = {{"h", DuplicateCheck::reasonHphone()},
                                                       {"e", DuplicateCheck::reasonEmail()},
                                                       {"d", DuplicateCheck::reasonDomain()},
                                                       {"i", DuplicateCheck::reasonIncluded()}};
    for (const auto& [name, reason] : reasons) {
        q.bind(QStringLiteral(":") + QLatin1String(name), reason);
        q.bind(QStringLiteral(":q") + QLatin1String(name), QLatin1Char('?') + reason);
    }
}

DuplicateResultPages::DuplicateResultPages() : DuplicateResultPages(DataStore::current().db())
{
}

DuplicateResultPages::DuplicateResultPages(QSqlDatabase db) : m_db(db)
{
    const Dialect& d = DataStore::dialectFor(db);
    const int serial = g_dupPagesSerial.fetchAndAddRelaxed(1);
    m_order = QStringLiteral("ncdupord%1").arg(serial);
    m_heads = QStringLiteral("ncduphead%1").arg(serial);
    // Any table already under these names on the connection is dropped first, so the CREATE below
    // starts empty.
    for (const QString& t : {m_order, m_heads})
        SqlQuery(db, QStringLiteral("DROP TABLE IF EXISTS ") + d.quote(t)).exec();
    // pos is the row's place in the sort, from 1. reason is stored without its "?" and dupkey
    // never NULL, so the GROUP BY below puts the changed and unchanged rows of one group together.
    SqlQuery(db, d.createTempTableSql(m_order, QStringLiteral("pos INTEGER PRIMARY KEY, spamrecord INTEGER, "
                                                              "conrecno INTEGER, reason TEXT, dupkey TEXT")))
        .exec();
    SqlQuery(db, d.createTempTableSql(m_heads, QStringLiteral("line INTEGER PRIMARY KEY, firstpos INTEGER, "
                                                              "nrows INTEGER, reason TEXT, dupkey TEXT")))
        .exec();
    // One sort of the rows; then the groups, each numbered in the order of its first row: its
    // header's line is the rows before it plus the headers before it.
    SqlQuery fill(db, QStringLiteral("INSERT INTO ") + d.quote(m_order) +
                          QStringLiteral(" (pos, spamrecord, conrecno, reason, dupkey) SELECT row_number() OVER (ORDER BY ") +
                          dupRowOrder(d) + QStringLiteral("), c.record, c.conrecno, ") + kDupPlainReason +
                          QStringLiteral(", coalesce(c.dupkey, '') FROM spamchek c LEFT JOIN contact b ON b.record = "
                                         "c.conrecno"));
    bindOrder(fill);
    fill.exec();
    // Every spamchek row is inserted, so this is the count when the order was taken; later
    // deletions do not lower it.
    m_rows = fill.numRowsAffected();
    SqlQuery heads(db, QStringLiteral("INSERT INTO ") + d.quote(m_heads) +
                           QStringLiteral(" (line, firstpos, nrows, reason, dupkey) SELECT min(pos) + row_number() OVER "
                                          "(ORDER BY min(pos)) - 2, min(pos), count(*), reason, dupkey FROM ") +
                           d.quote(m_order) + QStringLiteral(" GROUP BY reason, dupkey"));
    heads.exec();
    m_groups = heads.numRowsAffected();
}

DuplicateResultPages::~DuplicateResultPages()
{
    const Dialect& d = DataStore::dialectFor(m_db);
    // Each table is dropped on its own, so a failure on the first still lets the second be tried,
    // and no DbError leaves the destructor.
    for (const QString& t : {m_order, m_heads}) {
        try {
            SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + d.quote(t)).exec();
        } catch (const DbError&) {
            // gone with the connection
        }
    }
}

QList<DuplicateResultPages::Line> DuplicateResultPages::lines(int first, int count) const
{
    QList<Line> out;
    // A non-positive count or a page past the end returns empty without a query.
    if (count <= 0 || first >= lineCount())
        return out;
    const Dialect& d = DataStore::dialectFor(m_db);
    const int end = first + count;
    // The headers from that of the group the page starts in.
    struct Head {
        Line line;
        int firstPos = 0;
    };
    QList<Head> heads;
    SqlQuery hq(m_db, QStringLiteral("SELECT line, firstpos, nrows, reason, dupkey FROM ") + d.quote(m_heads) +
                          QStringLiteral(" WHERE line >= (SELECT max(line) FROM ") + d.quote(m_heads) +
                          QStringLiteral(" WHERE line <= :a) AND line < :b ORDER BY line"));
    hq.bind(QStringLiteral(":a"), first).bind(QStringLiteral(":b"), end).exec();
    while (hq.next()) {
        Head h;
        h.line.index = hq.value(0).toInt();
        h.line.header = true;
        h.firstPos = hq.value(1).toInt();
        h.line.groupRows = hq.value(2).toInt();
        DuplicateResults::Row r;
        r.reason = hq.value(3).toString();
        r.dupkey = hq.value(4).toString();
        h.line.title = r.groupTitle();
        heads << h;
    }
    if (heads.isEmpty())
        return out;
    // A row's line: its group's header line, then its place in the group.
    auto lineOf = [](const Head& h, int pos) { return h.line.index + 1 + (pos - h.firstPos); };
    const Head& firstHead = heads.first();
    const int lowPos = std::max(firstHead.firstPos, firstHead.firstPos + (first - firstHead.line.index - 1));
    const Head& lastHead = heads.last();
    // highPos is the row at line end-1, capped at the last group's last row. When end-1 is that
    // group's header, it falls to firstPos-1, the previous group's last row.
    const int highPos = std::min(lastHead.firstPos + lastHead.line.groupRows - 1,
                                 lastHead.firstPos + (end - 1 - lastHead.line.index - 1));
    QList<Line> rows;
    // The inner join leaves out rows deleted since the order was taken, so a page can hold fewer
    // lines than asked, with gaps in index.
    SqlQuery rq(m_db, QStringLiteral("SELECT o.pos, ") + DuplicateResults::rowColumnsSql() + QStringLiteral(" FROM ") +
                          d.quote(m_order) + QStringLiteral(" o JOIN spamchek c ON c.record = o.spamrecord ") +
                          DuplicateResults::rowJoinsSql() +
                          QStringLiteral(" WHERE o.pos >= :p AND o.pos <= :q ORDER BY o.pos"));
    rq.bind(QStringLiteral(":p"), lowPos).bind(QStringLiteral(":q"), highPos).exec();
    qsizetype h = 0;
    while (rq.next()) {
        const int pos = rq.value(0).toInt();
        // Positions and firstPos both ascend, so the current group only moves forward.
        while (h + 1 < heads.size() && heads.at(h + 1).firstPos <= pos)
            ++h;
        Line l;
        l.index = lineOf(heads.at(h), pos);
        l.row = DuplicateResults::rowOf(rq, 1);
        rows << l;
    }
    // Headers and rows merged in line order, within the page.
    qsizetype r = 0;
    // Rows lying before each header go out before it. The index >= first test drops anything
    // before the page.
    for (const Head& head : heads) {
        while (r < rows.size() && rows.at(r).index < head.line.index) {
            if (rows.at(r).index >= first)
                out << rows.at(r);
            ++r;
        }
        if (head.line.index >= first)
            out << head.line;
    }
    // The last group's rows follow its header and are still kept below end.
    for (; r < rows.size(); ++r) {
        if (rows.at(r).index >= first && rows.at(r).index < end)
            out << rows.at(r);
    }
    return out;
}

int DuplicateResultPages::lineOfContact(int conrecno) const
{
    const Dialect& d = DataStore::dialectFor(m_db);
    // min() over no rows is NULL, meaning the contact had no row when the order was taken.
    const QVariant pos = SqlQuery(m_db, QStringLiteral("SELECT min(pos) FROM ") + d.quote(m_order) +
                                            QStringLiteral(" WHERE conrecno = :c"))
                             .bind(QStringLiteral(":c"), conrecno)
                             .scalar();
    if (pos.isNull())
        return -1;
    // line and firstpos rise together, so the highest line whose firstpos is at or below pos is
    // the group holding pos.
    SqlQuery q(m_db, QStringLiteral("SELECT line, firstpos FROM ") + d.quote(m_heads) +
                         QStringLiteral(" WHERE line = (SELECT max(line) FROM ") + d.quote(m_heads) +
                         QStringLiteral(" WHERE firstpos <= :p)"));
    q.bind(QStringLiteral(":p"), pos.toInt()).exec();
    if (!q.next())
        return -1;
    return q.value(0).toInt() + 1 + (pos.toInt() - q.value(1).toInt());
}

} // namespace zephra
