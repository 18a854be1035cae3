/*
 * Finds the contacts that share a handphone key, an e-mail key or a domain, plus those whose local
 * part occurs in the include text, and writes them into spamchek. run() opens a connection of its
 * own and fills a TEMP working table with each contact's keys, worked out in SQL. For each reason
 * it groups that table, copies the matching contacts into a TEMP report table and then deletes
 * them from the working table. Only the final step, which swaps the old contents of spamchek for
 * the report table, runs inside a transaction.
 */
#include "core/maintenance/DuplicateCheck.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TextKeys.h"
#include "core/datastore/Transaction.h"
#include "core/base/EmailAddress.h"
#include <QAtomicInt>
#include <QRegularExpression>

namespace zephra {
namespace {

// Gives each run its own connection name ("dupcheck-0", then "dupcheck-1", and so on), so runs on
// different threads never share one; the counter is atomic.
QAtomicInt g_dupConnectionSerial;

// Drops the run's TEMP tables whatever way the run ends.
class DupTempTables {
public:
    // The dialect is held by reference and must outlive this object; in run() it belongs to the
    // DataStore declared earlier, so the store is destroyed after the tables are dropped.
    DupTempTables(QSqlDatabase db, const Dialect& dialect, QStringList names)
        : m_db(db), m_dialect(dialect), m_names(std::move(names))
    {
    }
    ~DupTempTables()
    {
        // Each table is dropped on its own so that one failure does not skip the rest; no
        // exception may leave a destructor.
        for (const QString& n : m_names) {
            try {
                SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + m_dialect.quote(n)).exec();
            } catch (const DbError&) {
                // gone with the rolled-back transaction or the connection
            }
        }
    }
    // Not copyable, so the tables are dropped only once.
    DupTempTables(const DupTempTables&) = delete;
    DupTempTables& operator=(const DupTempTables&) = delete;

private:
    QSqlDatabase m_db;
    const Dialect& m_dialect;
    QStringList m_names;
};

} // namespace

DuplicateCheck::DuplicateCheck(const QString& dataDir, const QStringList& includeLines,
                               const QStringList& excludeLines, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_include(includeText(includeLines))
{
    // Excluded domains are trimmed, lowercased and cut to PartWidth, as dkey is built, so they
    // compare equal to it; e.g. "  Example.COM " becomes "example.com". Blank lines are skipped.
    for (const QString& line : excludeLines) {
        const QString d = TextKeys::lower(TextKeys::trimmed(line));
        if (!d.isEmpty())
            m_exclude << TextKeys::left(d, PartWidth);
    }
}

// Trims each line and appends "_"; e.g. {"info", " sales ", ""} gives "info_sales_".
QString DuplicateCheck::includeText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        const QString word = line.trimmed();
        if (!word.isEmpty())
            text += word + QLatin1Char('_');
    }
    return text;
}

// The match is by containment, so any piece of the text counts: both "info" and "fo_s" occur in
// "info_sales_". An empty local part is refused because it would be contained in any text.
bool DuplicateCheck::isIncluded(const QString& localPart, const QString& includeText)
{
    return !localPart.isEmpty() && TextKeys::containsFolded(includeText, localPart);
}

QString DuplicateCheck::handphoneKey(const QString& hphone)
{
    return TextKeys::digits(hphone);
}

QString DuplicateCheck::emailKey(const QString& email)
{
    return TextKeys::lower(TextKeys::trimmed(email));
}

QString DuplicateCheck::localPart(const QString& email)
{
    QString local, domain;
    SplitEmail(TextKeys::trimmed(email), local, domain);
    return TextKeys::left(local, PartWidth);
}

QString DuplicateCheck::domainPart(const QString& email)
{
    QString local, domain;
    SplitEmail(TextKeys::trimmed(email), local, domain);
    return TextKeys::left(domain, PartWidth);
}

// Splits on runs of CR and LF, so "a\r\n\r\n b " gives "a" and "b"; lines that are only blanks are
// dropped.
QStringList DuplicateCheck::memoLines(const QString& memo)
{
    QStringList lines;
    for (const QString& line : memo.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

int DuplicateCheck::run()
{
    // Clears any cancel left over from an earlier run before this run checks for one.
    resetCancel();
    const QString connection = QStringLiteral("dupcheck-%1").arg(g_dupConnectionSerial.fetchAndAddRelaxed(1));
    DataStore store(m_dataDir, connection);
    store.open();
    QSqlDatabase db = store.db();
    const StatementCancel stopOnCancel(*this, db);
    const Dialect& d = store.dialect();
    // Called between statements; its throw unwinds through temps, which drops the tables, and,
    // inside the final block, leaves the transaction uncommitted.
    auto stopWhenCancelled = [this] {
        if (isCancelled())
            throw DbError(QStringLiteral("The duplicate check was cancelled"));
    };

    Q_EMIT progress(0, 0, QStringLiteral("Preparing..."));
    // The work is done in the connection's TEMP tables, the reports gathered in R; the register's
    // write lock is taken only to replace the shared results with them, so other workstations
    // save meanwhile and wait only for that last step.
    const QString W = QStringLiteral("ncdupw"), H = QStringLiteral("ncduph"), E = QStringLiteral("ncdupe"),
                  X = QStringLiteral("ncdupx"), R = QStringLiteral("ncdupr");
    // Declared after the store, so the drops run while the connection is still open.
    DupTempTables temps(db, d, {W, H, E, X, R});
    // hkey holds the handphone digits, ekey the trimmed and lowercased address, email1 and email2
    // the local part and domain cut to PartWidth, dkey the lowercased domain, and inemail1 is 1
    // when the local part is included.
    SqlQuery(db, d.createTempTableSql(W, QStringLiteral("record INTEGER, hkey TEXT, ekey TEXT, email1 TEXT, "
                                                        "email2 TEXT, dkey TEXT, inemail1 INTEGER")))
        .exec();
    SqlQuery(db, d.createTempTableSql(H, QStringLiteral("k TEXT, n INTEGER"))).exec();
    SqlQuery(db, d.createTempTableSql(E, QStringLiteral("k TEXT, n INTEGER"))).exec();
    SqlQuery(db, d.createTempTableSql(X, QStringLiteral("k TEXT"))).exec();
    SqlQuery(db, d.createTempTableSql(R, QStringLiteral("step INTEGER, conrecno INTEGER, email1 TEXT, email2 TEXT, "
                                                        "reason TEXT, dupkey TEXT")))
        .exec();

    // The keys of every contact, worked out by the engine as handphoneKey(), emailKey(),
    // localPart(), domainPart() and isIncluded() do (TextKeys in SQL), straight into the table.
    Q_EMIT progress(0, 0, QStringLiteral("Extracting data..."));
    stopWhenCancelled();
    // The width is put into the SQL as text for substr().
    const QString width = QString::number(PartWidth);
    // The fields read once per contact (MATERIALIZED), not once for every place the later
    // expressions name them.
    SqlQuery fill(db, QStringLiteral("WITH dk AS MATERIALIZED (SELECT record, ") +
                          d.digitsSql(QStringLiteral("coalesce(hphone, '')")) + QStringLiteral(" AS hkey, ") +
                          d.trimSql(QStringLiteral("coalesce(email, '')")) +
                          QStringLiteral(" AS e FROM contact WHERE hphone <> '' OR email <> '') INSERT INTO ") + d.quote(W) +
                          QStringLiteral(" (record, hkey, ekey, email1, email2, dkey, inemail1) "
                                         "SELECT record, hkey, ekey, email1, email2, ") +
                          d.lowerSql(QStringLiteral("email2")) + QStringLiteral(", CASE WHEN email1 <> '' AND ") +
                          d.containsFoldedSql(QStringLiteral(":include"), QStringLiteral("email1")) +
                          QStringLiteral(" THEN 1 ELSE 0 END FROM ("
                                         "SELECT record, hkey, ekey, substr(CASE WHEN at > 0 THEN substr(e, 1, at - 1) "
                                         "ELSE e END, 1, ") +
                          width + QStringLiteral(") AS email1, CASE WHEN at > 0 THEN substr(e, at + 1, ") + width +
                          QStringLiteral(") ELSE '' END AS email2 FROM (SELECT record, hkey, e, ") +
                          d.lowerSql(QStringLiteral("e")) + QStringLiteral(" AS ekey, ") +
                          d.positionSql(QStringLiteral("'@'"), QStringLiteral("e")) +
                          QStringLiteral(" AS at FROM dk) dk2) dk3"));
    fill.bind(QStringLiteral(":include"), TextKeys::fold(m_include));
    fill.exec();
    // The number of contacts read, passed on as the working table's row count.
    const qint64 total = fill.numRowsAffected();
    stopWhenCancelled();
    RefreshStatistics(db, {{W, {QStringLiteral("hkey"), QStringLiteral("ekey"), QStringLiteral("dkey")}}}, total);
    // One prepared insert is bound and run again for each excluded domain.
    SqlQuery insX(db, QStringLiteral("INSERT INTO ") + d.quote(X) + QStringLiteral(" (k) VALUES (:k)"));
    for (const QString& domain : m_exclude)
        insX.bind(QStringLiteral(":k"), domain).exec();

    // One reason after the other: the contacts a reason reports leave the working table,
    // so a contact is reported once.
    struct Step {
        QString message;
        QString reason;
        // The working-table column that is grouped and reported as dupkey.
        QString keyField;
        // Receives the keys shared by more than one contact; it is emptied at the start of every
        // step.
        QString countTable;
        // Appended to the grouping's WHERE clause; the domain step uses it to leave out the
        // excluded domains.
        QString extraWhere;
    };
    // The domain step reuses H, which is safe because each step empties its count table first. The
    // order of the list is the order of priority among reasons.
    const std::vector<Step> steps{
        {QStringLiteral("Extracting duplicate handphone numbers..."), reasonHphone(), QStringLiteral("hkey"), H, {}},
        {QStringLiteral("Extracting duplicate email addresses..."), reasonEmail(), QStringLiteral("ekey"), E, {}},
        {QStringLiteral("Extracting duplicate domains..."), reasonDomain(), QStringLiteral("dkey"), H,
         QStringLiteral(" AND dkey NOT IN (SELECT k FROM ") + d.quote(X) + QLatin1Char(')')}};
    int stepNo = 0;
    for (const Step& s : steps) {
        // The steps are numbered 1 to 3 and the included step is 4; R.step keeps that number for
        // ordering.
        Q_EMIT progress(++stepNo, 4, s.message);
        // Without this, H would still hold the handphone keys when the domain step runs.
        SqlQuery(db, QStringLiteral("DELETE FROM ") + d.quote(s.countTable)).exec();
        // The keys shared by more than one contact.
        SqlQuery count(db, QStringLiteral("INSERT INTO ") + d.quote(s.countTable) + QStringLiteral(" (k, n) SELECT ") +
                               s.keyField + QStringLiteral(", count(*) FROM ") + d.quote(W) + QStringLiteral(" WHERE ") +
                               s.keyField + QStringLiteral(" <> ''") + s.extraWhere + QStringLiteral(" GROUP BY ") +
                               s.keyField + QStringLiteral(" HAVING count(*) > 1"));
        // Example: three contacts with hkey "6591234567" and one with "123" put one row
        // ("6591234567", 3). Empty keys are skipped, so contacts without a value never form a
        // group.
        count.exec();
        RefreshStatistics(db, {{s.countTable, {}}}, count.numRowsAffected());
        const QString found = s.keyField + QStringLiteral(" IN (SELECT k FROM ") + d.quote(s.countTable) +
                              QLatin1Char(')');
        SqlQuery add(db, QStringLiteral("INSERT INTO ") + d.quote(R) +
                             QStringLiteral(" (step, conrecno, email1, email2, reason, dupkey) SELECT :step, record, "
                                            "email1, email2, :reason, ") +
                             s.keyField + QStringLiteral(" FROM ") + d.quote(W) + QStringLiteral(" WHERE ") + found);
        // The report rows must be copied before the delete below; otherwise the contacts would be
        // gone before they were reported.
        add.bind(QStringLiteral(":step"), stepNo).bind(QStringLiteral(":reason"), s.reason).exec();
        // Removing the reported contacts is what keeps a contact from being reported again under a
        // later reason.
        SqlQuery(db, QStringLiteral("DELETE FROM ") + d.quote(W) + QStringLiteral(" WHERE ") + found).exec();
        stopWhenCancelled();
    }

    // Covers only the contacts left after the three steps whose inemail1 is 1; their dupkey is
    // empty because they form no group.
    Q_EMIT progress(4, 4, QStringLiteral("Extracting included email prefixes..."));
    SqlQuery inc(db, QStringLiteral("INSERT INTO ") + d.quote(R) +
                         QStringLiteral(" (step, conrecno, email1, email2, reason, dupkey) SELECT 4, record, email1, "
                                        "email2, :reason, '' FROM ") +
                         d.quote(W) + QStringLiteral(" WHERE inemail1 = 1"));
    inc.bind(QStringLiteral(":reason"), reasonIncluded());
    inc.exec();
    stopWhenCancelled();

    int written = 0;
    {
        // Emptying and refilling spamchek happen in one transaction, so other connections see
        // either the old results or the new ones.
        Transaction tx(db);
        SqlQuery(db, QStringLiteral("DELETE FROM spamchek")).exec();
        SqlQuery keep(db, QStringLiteral("INSERT INTO spamchek (conrecno, email1, email2, reason, dupkey) "
                                         "SELECT conrecno, email1, email2, reason, dupkey FROM ") +
                              d.quote(R) + QStringLiteral(" ORDER BY step, conrecno"));
        keep.exec();
        written = keep.numRowsAffected();
        // A cancel here throws before commit, so the emptying of spamchek is not kept.
        stopWhenCancelled();
        tx.commit();
    }
    return written;
}

} // namespace zephra
