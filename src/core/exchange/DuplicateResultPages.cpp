/*
 * Lays out duplicate-check results as numbered lines, one header per group followed by the group's
 * rows, in two TEMP tables so that any page can be fetched by line range. The constructor fills
 * the order table from spamchek joined to contact and derives the header table from it. lines()
 * merges headers and rows within a range, and lineOfContact finds a contact's first line. Table
 * names are unique per instance, every query uses the connection given at construction (TEMP
 * tables belong to it), and the destructor drops both tables.
 */
#include "core/exchange/DuplicateResultPages.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/exchange/DuplicateCheck.h"
#include <QAtomicInt>
#include <QMap>

namespace zephra {
namespace {

// Atomic, so instances made on different threads never get the same number.
QAtomicInt g_dupPagesSerial;

// The reason without the "?" a change puts before it.
const QString kDupPlainReason = QStringLiteral(
    "CASE WHEN coalesce(c.reason, '') LIKE '?%' THEN substr(c.reason, 2) ELSE coalesce(c.reason, '') END");

} // namespace

DuplicateResultPages::DuplicateResultPages() : DuplicateResultPages(DataStore::current().db())
{
}

DuplicateResultPages::DuplicateResultPages(QSqlDatabase db) : m_db(db)
{
    const Dialect& d = DataStore::dialectFor(db);
    // fetchAndAddRelaxed returns the old value, so the first instance uses ncdupord0 and
    // ncduphead0.
    const int serial = g_dupPagesSerial.fetchAndAddRelaxed(1);
    m_order = QStringLiteral("ncdupord%1").arg(serial);
    m_heads = QStringLiteral("ncduphead%1").arg(serial);
    // A table of the same name left on the connection is dropped first, so the create cannot fail
    // on it.
    for (const QString& t : {m_order, m_heads})
        SqlQuery(db, QStringLiteral("DROP TABLE IF EXISTS ") + d.quote(t)).exec();
    SqlQuery(db, d.createTempTableSql(m_order, QStringLiteral("line INTEGER PRIMARY KEY, spamrecord INTEGER, "
                                                              "conrecno INTEGER, groupno INTEGER, reason TEXT, dupkey TEXT")))
        .exec();
    SqlQuery(db, d.createTempTableSql(m_heads, QStringLiteral("line INTEGER PRIMARY KEY, nrows INTEGER, reason TEXT, "
                                                              "dupkey TEXT")))
        .exec();
    // A row's line: the rows before it and the headers of its own group and of those before.
    const QString groupOrder = QStringLiteral("ORDER BY rnk, pr, dk");
    SqlQuery fill(db, QStringLiteral("INSERT INTO ") + d.quote(m_order) +
                          QStringLiteral(" (line, spamrecord, conrecno, groupno, reason, dupkey) "
                                         "SELECT row_number() OVER (ORDER BY rnk, pr, dk, named, nm, rec) + "
                                         "dense_rank() OVER (") +
                          groupOrder + QStringLiteral(") - 1, rec, conrecno, dense_rank() OVER (") + groupOrder +
                          QStringLiteral("), pr, dk FROM (SELECT s.*, CASE WHEN pr = :h THEN 1 WHEN pr = :e THEN 2 "
                                         "WHEN pr = :d THEN 3 WHEN pr = :i THEN 4 ELSE 0 END AS rnk FROM ("
                                         "SELECT c.record AS rec, c.conrecno, ") +
                          kDupPlainReason +
                          QStringLiteral(" AS pr, coalesce(c.dupkey, '') AS dk, CASE WHEN b.name IS NULL THEN 0 ELSE 1 "
                                         "END AS named, coalesce(b.name, '') AS nm FROM spamchek c "
                                         "LEFT JOIN contact b ON b.record = c.conrecno) s) t"));
    fill.bind(QStringLiteral(":h"), DuplicateCheck::reasonHphone());
    fill.bind(QStringLiteral(":e"), DuplicateCheck::reasonEmail());
    fill.bind(QStringLiteral(":d"), DuplicateCheck::reasonDomain());
    fill.bind(QStringLiteral(":i"), DuplicateCheck::reasonIncluded());
    fill.exec();
    m_rows = fill.numRowsAffected();
    // A header sits one line before its group's first row, with reason and key shared by the whole
    // group.
    SqlQuery heads(db, QStringLiteral("INSERT INTO ") + d.quote(m_heads) +
                           QStringLiteral(" (line, nrows, reason, dupkey) SELECT min(line) - 1, count(*), min(reason), "
                                          "min(dupkey) FROM ") +
                           d.quote(m_order) + QStringLiteral(" GROUP BY groupno"));
    heads.exec();
    m_groups = heads.numRowsAffected();
}

DuplicateResultPages::~DuplicateResultPages()
{
    const Dialect& d = DataStore::dialectFor(m_db);
    // Each drop has its own try, so a failure on the first table still lets the second one be
    // dropped.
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
    const Dialect& d = DataStore::dialectFor(m_db);
    // Keyed by line, so values() returns headers and rows interleaved in ascending order.
    QMap<int, Line> byLine;
    SqlQuery heads(m_db, QStringLiteral("SELECT line, nrows, reason, dupkey FROM ") + d.quote(m_heads) +
                             QStringLiteral(" WHERE line >= :a AND line < :b"));
    // The range is half-open: first included, first + count excluded.
    heads.bind(QStringLiteral(":a"), first).bind(QStringLiteral(":b"), first + count).exec();
    while (heads.next()) {
        Line l;
        l.index = heads.value(0).toInt();
        l.header = true;
        l.groupRows = heads.value(1).toInt();
        DuplicateResults::Row r;
        r.reason = heads.value(2).toString();
        r.dupkey = heads.value(3).toString();
        // A Row filled with only reason and dupkey, just to build the group title.
        l.title = r.groupTitle();
        byLine.insert(l.index, l);
    }
    SqlQuery rows(m_db, QStringLiteral("SELECT o.line, ") + DuplicateResults::rowColumnsSql() + QStringLiteral(" FROM ") +
                            d.quote(m_order) + QStringLiteral(" o JOIN spamchek c ON c.record = o.spamrecord ") +
                            DuplicateResults::rowJoinsSql() + QStringLiteral(" WHERE o.line >= :a AND o.line < :b"));
    rows.bind(QStringLiteral(":a"), first).bind(QStringLiteral(":b"), first + count).exec();
    while (rows.next()) {
        Line l;
        l.index = rows.value(0).toInt();
        l.row = DuplicateResults::rowOf(rows, 1);
        byLine.insert(l.index, l);
    }
    return byLine.values();
}

int DuplicateResultPages::lineOfContact(int conrecno) const
{
    const Dialect& d = DataStore::dialectFor(m_db);
    // A contact can sit in several groups, so min picks its earliest line; with no match, min
    // gives NULL, which is returned as -1.
    const QVariant line = SqlQuery(m_db, QStringLiteral("SELECT min(line) FROM ") + d.quote(m_order) +
                                             QStringLiteral(" WHERE conrecno = :c"))
                              .bind(QStringLiteral(":c"), conrecno)
                              .scalar();
    return line.isNull() ? -1 : line.toInt();
}

} // namespace zephra
