/*
 * Runs the database side of a report print. prepare() sets up the statement parts for the
 * requested report kind and fills any working TEMP tables that kind needs. It shares those parts
 * with the rest of the class through m_select, m_from, m_order and m_binds, then counts the result
 * rows. On a server connection the rows are later read straight from the final statement.
 * Otherwise the result is first copied into a TEMP table and read back by rowid in blocks of
 * rexBlockRows. fetch() or fetchAll() must follow prepare(). finish() releases the reader and
 * drops every working table; it runs at the start of each prepare() and in the destructor.
 */
#include "core/reports/ReportExtraction.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/reports/ReportFormat.h"
#include "core/reports/ReportOptionRules.h"
#include <QSqlRecord>
#include <atomic>

namespace zephra::reports {
namespace {

using RexBinds = QList<QPair<QString, QVariant>>;

// Shared by every extraction in the process and raised atomically, so each working table gets a
// name no other one in this process has had.
std::atomic<int> rexTempSerial{0};

// Rows read from the kept result per statement: large enough that the statements cost
// little beside the printing, small enough that a block holds memory for a few pages.
constexpr int rexBlockRows = 512;

// Binds only the names that occur in the statement's text, so one bind list can serve statements
// that use part of it. The birthday list's statements contain no :bTrue, so the "yes" bind is
// skipped there.
void rexBindAll(SqlQuery& q, const RexBinds& binds)
{
    for (const auto& [name, value] : binds)
        if (q.sql().contains(name))
            q.bind(name, value);
}

// The order must match the source SELECT in prepareYearly: values are copied by position, and
// positions 6 (bdate) and 12 (firstcontact) are read by index.
const char* const rexYearlyFields[] = {"conname", "salutation", "shortname", "designate", "hphone", "email",
                                       "bdate",   "coname",     "add1",      "add2",      "add3",   "postcode",
                                       "firstcontact", "town"};

} // namespace

// Only keeps the connection and request; no statement runs until prepare().
ReportExtraction::ReportExtraction(QSqlDatabase db, ReportRequest request, QObject* parent)
    : LongJob(parent), m_db(std::move(db)), m_request(std::move(request))
{
}

ReportExtraction::~ReportExtraction()
{
    // Drops any working tables still left when the extraction goes away.
    finish();
}

// The unquoted name goes into m_temps so that finish() can drop it; callers get the quoted name to
// put into statements. The first table in a process is named ncrep1.
QString ReportExtraction::newTemp(const QString& columns)
{
    const QString name = QStringLiteral("ncrep%1").arg(++rexTempSerial);
    const Dialect& dialect = DataStore::dialectFor(m_db);
    SqlQuery(m_db, dialect.createTempTableSql(name, columns)).exec();
    m_temps << name;
    return dialect.quote(name);
}

void ReportExtraction::finish()
{
    m_reader.reset(); // a statement still reading would keep its table from being dropped
    m_block.clear();
    // Makes any later readRow() return false until startReading() opens a new read.
    m_readEnded = true;
    m_result.clear();
    // The list is emptied before dropping, so a second finish() (prepare() followed by the
    // destructor) drops nothing twice.
    const QStringList temps = std::exchange(m_temps, {});
    // With the connection closed, the names are forgotten without a drop.
    if (!m_db.isOpen())
        return;
    const Dialect& dialect = DataStore::dialectFor(m_db);
    for (const QString& t : temps) {
        try {
            // A failed drop is passed over so the remaining tables are still dropped.
            SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + dialect.quote(t)).exec();
        } catch (const DbError&) {
            // a TEMP table ends with its connection at the latest
        }
    }
}

void ReportExtraction::exec(const QString& sql, const RexBinds& binds)
{
    SqlQuery q(m_db, sql);
    rexBindAll(q, binds);
    q.exec();
}

RexBinds ReportExtraction::dateBinds() const
{
    return {{QStringLiteral(":dDate1"), m_request.date1}, {QStringLiteral(":dDate2"), m_request.date2}};
}

// The type bounds are compared case-insensitively in prepareMeeting.
RexBinds ReportExtraction::typeBinds() const
{
    return {{QStringLiteral(":cCommtype1"), m_request.commTypeLow()},
            {QStringLiteral(":cCommtype2"), m_request.commTypeHigh()}};
}

QString ReportExtraction::leftOffNote() const
{
    // No note when nothing was left off. With m_leftOff 3 the plural text reads "3 recurring
    // contacts … were left off."
    if (m_leftOff <= 0)
        return {};
    return m_leftOff == 1 ? QStringLiteral("1 recurring contact without a first-contact date was left off.")
                          : QStringLiteral("%1 recurring contacts without a first-contact date were left off.").arg(m_leftOff);
}

// Returns the number of result rows, or -1 when the job is cancelled or the yearly pass stops.
qint64 ReportExtraction::prepare()
{
    // Drops the working tables of any earlier prepare() and ends any read still open.
    finish();
    m_count = 0;
    m_leftOff = 0;
    m_binds.clear();
    switch (m_request.kind) {
    case ReportKind::MeetingAnalysis: prepareMeeting(); break;
    case ReportKind::ReferralProvision:
    case ReportKind::ReferralReceipt: prepareReferral(); break;
    case ReportKind::ContactReminder:
    case ReportKind::BirthdayList:
        // prepareYearly() returns false only when it was cancelled part way.
        if (!prepareYearly())
            return -1;
        break;
    case ReportKind::ContactList: prepareList(); break;
    }
    // prepareMeeting() can return early on cancel with its statement parts unset; this check stops
    // before they are used.
    if (isCancelled())
        return -1;
    Q_EMIT progress(0, 0, QStringLiteral("Extracting data ..."));
    // A server counts with the statement's FROM part alone and re-runs the full statement when
    // reading. Other databases keep the whole ordered result once and count that.
    if (DataStore::dialectFor(m_db).isServer()) {
        SqlQuery count(m_db, QStringLiteral("SELECT count(*) ") + m_from);
        rexBindAll(count, m_binds);
        m_count = count.scalar().toLongLong();
    } else {
        keepResult();
    }
    return isCancelled() ? -1 : m_count;
}

// The final result into a TEMP table in its order (its row numbers follow the ORDER BY).
void ReportExtraction::keepResult()
{
    // Made here rather than through newTemp() because CREATE TABLE AS takes its columns from the
    // query. The name is still listed in m_temps so that finish() drops it, and a non-empty
    // m_result switches reading to blocks.
    const QString name = QStringLiteral("ncrep%1").arg(++rexTempSerial);
    m_temps << name;
    m_result = DataStore::dialectFor(m_db).quote(name);
    exec(QStringLiteral("CREATE TEMP TABLE ") + m_result + QStringLiteral(" AS ") + finalSql(), m_binds);
    m_count = SqlQuery(m_db, QStringLiteral("SELECT count(*) FROM ") + m_result).scalar().toLongLong();
}

// Meetings of the chosen type in the period. "No Contact": the contacts without one. Else the
// contacts whose number of such meetings lies within From..To, with every meeting they have.
void ReportExtraction::prepareMeeting()
{
    Q_EMIT progress(0, 0, QStringLiteral("Extracting data ..."));
    // Stored types are compared without regard to case ("E-mail" is the type "E-Mail").
    const QString inPeriod = QStringLiteral(" FROM visit WHERE (date BETWEEN :dDate1 AND :dDate2) AND "
                                            "(lower(commtype) BETWEEN lower(:cCommtype1) AND lower(:cCommtype2)) "
                                            "AND conrecno IS NOT NULL");
    // The No Contact path and both temp-table fills bind these. m_binds stays empty for the
    // meeting report, since the period and type are already applied in the working tables.
    const RexBinds binds = dateBinds() + typeBinds();
    // t1 holds every contact with at least one meeting of the type in the period; the result is
    // every other contact.
    if (m_request.noContact) {
        const QString t1 = newTemp(QStringLiteral("conrecno INTEGER"));
        exec(QStringLiteral("INSERT INTO ") + t1 + QStringLiteral(" (conrecno) SELECT DISTINCT conrecno") + inPeriod, binds);
        m_select = QStringLiteral("SELECT a.name AS conname, b.name AS coname, a.hphone, a.email, b.tel1, b.tel2 ");
        m_from = QStringLiteral("FROM contact a JOIN company b ON (a.corecno = b.record) "
                                "WHERE a.record NOT IN (SELECT conrecno FROM ") + t1 + QStringLiteral(")");
        m_order = QStringLiteral(" ORDER BY b.name, a.name, a.record");
        return;
    }
    // t1 holds each contact's number of matching meetings. Contacts without any are not in it, so
    // a From of 0 never brings them into this list.
    const QString t1 = newTemp(QStringLiteral("conrecno INTEGER, ncount INTEGER"));
    exec(QStringLiteral("INSERT INTO ") + t1 + QStringLiteral(" (conrecno, ncount) SELECT conrecno, count(conrecno)") +
             inPeriod + QStringLiteral(" GROUP BY conrecno"),
         binds);
    // The first insert can be long; cancelling here skips the second one.
    if (isCancelled())
        return;
    // With From 2 and To 5, a contact with 3 meetings is kept and one with 1 is not.
    const QString t2 = newTemp(QStringLiteral("conrecno INTEGER, ncount INTEGER"));
    exec(QStringLiteral("INSERT INTO ") + t2 + QStringLiteral(" (conrecno, ncount) SELECT conrecno, ncount FROM ") + t1 +
             QStringLiteral(" WHERE ncount BETWEEN :nFrom AND :nTo"),
         {{QStringLiteral(":nFrom"), m_request.countFrom}, {QStringLiteral(":nTo"), m_request.countTo}});
    // The FROM part filters meetings by contact alone, not by period or type, so every meeting of
    // a kept contact is listed. d.ncount is its count within the period.
    m_select = QStringLiteral(
        "SELECT a.date, a.place, a.refercount, a.refervalue, CASE WHEN a.refertype = 1 THEN 'Receipt' "
        "WHEN a.refertype = 2 THEN 'Provision' ELSE 'None' END AS refertype, a.commtype, a.conrecno, "
        "b.name AS conname, c.name AS coname, c.tel1, c.tel2, d.ncount ");
    m_from = QStringLiteral("FROM visit a JOIN contact b ON (a.conrecno = b.record) JOIN company c ON (b.corecno = c.record) "
                            "JOIN ") + t1 + QStringLiteral(" d ON (a.conrecno = d.conrecno) WHERE a.conrecno IN (SELECT conrecno FROM ") +
             t2 + QStringLiteral(")");
    // Contacts with the fewest meetings come first; a contact's meetings stay together, in date
    // order.
    m_order = QStringLiteral(" ORDER BY d.ncount, c.name, b.name, a.date, a.record");
}

void ReportExtraction::prepareReferral()
{
    // Both referral kinds share this statement; m_request.referType() picks which of the two types
    // is bound.
    m_select = QStringLiteral(
        "SELECT a.date, a.place, a.refercount, a.refervalue, a.refertype, a.commtype, b.name AS conname, "
        "CASE WHEN a.refertype = 1 THEN 'Receipt' WHEN a.refertype = 2 THEN 'Provision' ELSE 'None' END AS refername, "
        "c.name AS coname ");
    m_from = QStringLiteral("FROM visit a JOIN contact b ON (a.conrecno = b.record) JOIN company c ON (b.corecno = c.record) "
                            "WHERE (a.date BETWEEN :dDate1 AND :dDate2) AND (a.refertype = :nRefertype)");
    m_order = QStringLiteral(" ORDER BY a.refertype, a.date, b.name, a.record");
    m_binds = dateBinds();
    m_binds.append({QStringLiteral(":nRefertype"), m_request.referType()});
}

// Each contact's yearly date (first contact or birthday) moved into Starting's year, kept in a
// TEMP table in company and contact order, then filtered by the date range.
bool ReportExtraction::prepareYearly()
{
    const bool reminder = m_request.kind == ReportKind::ContactReminder;
    Q_EMIT progress(0, 0, QStringLiteral("Extracting data ..."));
    // A company without a town is listed with an empty town.
    const QString from = QStringLiteral(
        "FROM contact a JOIN company b ON (a.corecno = b.record) LEFT OUTER JOIN town c ON (b.townrecno = c.record) ") +
                         (reminder ? QStringLiteral("WHERE a.recurcontact = :bTrue") : QStringLiteral("WHERE a.bdate IS NOT NULL"));
    const RexBinds yes{{QStringLiteral(":bTrue"), QVariant(true)}};
    // Gives the progress total for the row-by-row pass below.
    SqlQuery count(m_db, QStringLiteral("SELECT count(*) ") + from);
    rexBindAll(count, yes);
    const qint64 total = count.scalar().toLongLong();

    QStringList columns{QStringLiteral("seq INTEGER")};
    QStringList names, params;
    for (const char* f : rexYearlyFields) {
        const QString n = QString::fromLatin1(f);
        const bool date = n == QLatin1String("bdate") || n == QLatin1String("firstcontact");
        columns << n + (date ? QStringLiteral(" DATE") : QStringLiteral(" TEXT"));
        names << n;
        params << QLatin1Char(':') + n;
    }
    columns << QStringLiteral("reminddate DATE");
    const QString t1 = newTemp(columns.join(QStringLiteral(", ")));

    // The ORDER BY here is carried into the final result through seq, because the later filter on
    // reminddate reads from the working table.
    SqlQuery source(m_db, QStringLiteral("SELECT a.name AS conname, a.salutation, a.shortname, a.designate, a.hphone, "
                                         "a.email, a.bdate, b.name AS coname, b.add1, b.add2, b.add3, b.postcode, "
                                         "a.firstcontact, c.name AS town ") +
                              from + QStringLiteral(" ORDER BY b.name, a.name, a.record"));
    rexBindAll(source, yes);
    source.exec();
    SqlQuery insert(m_db, QStringLiteral("INSERT INTO ") + t1 + QStringLiteral(" (seq, ") + names.join(QStringLiteral(", ")) +
                              QStringLiteral(", reminddate) VALUES (:seq, ") + params.join(QStringLiteral(", ")) +
                              QStringLiteral(", :reminddate)"));
    // Every yearly date is moved into the year of the range's start date.
    const int year = m_request.date1.year();
    // When no transaction can be started here, the inserts run in whatever the connection has, and
    // nothing is committed or rolled back here.
    const bool ownTransaction = m_db.transaction();
    qint64 seq = 0;
    try {
        while (source.next()) {
            if (isCancelled()) {
                if (ownTransaction)
                    m_db.rollback();
                return false;
            }
            ++seq;
            report(seq, total, QStringLiteral("Processing..."), 200);
            // Column 12 is firstcontact and column 6 is bdate, following rexYearlyFields.
            const QDate yearly = ReportFormat::toDate(source.value(reminder ? 12 : 6));
            // Rows without a usable date are skipped; only skipped reminders are counted, for
            // leftOffNote().
            if (!yearly.isValid()) {
                if (reminder)
                    ++m_leftOff; // no first-contact date: no day to remind on
                continue;
            }
            // seq also counts skipped rows, so the numbers have gaps but keep the source order.
            insert.bind(QStringLiteral(":seq"), seq);
            for (int i = 0; i < names.size(); ++i)
                insert.bind(params[i], source.value(i));
            insert.bind(QStringLiteral(":reminddate"), ReportOptionRules::shiftIntoYear(yearly, year));
            insert.exec();
        }
        Q_EMIT progress(total, total, QStringLiteral("Saving..."));
        // A failed commit is raised as an error; the handler below then rolls back.
        if (ownTransaction && !m_db.commit())
            throw DbError(QStringLiteral("The report's working table could not be saved."));
    } catch (...) {
        if (ownTransaction)
            m_db.rollback();
        throw;
    }
    Q_EMIT progress(0, 0, QStringLiteral("Extracting..."));
    // The shifted reminddate takes the place of firstcontact in the output.
    QStringList output = names;
    output.removeAll(QStringLiteral("firstcontact"));
    m_select = QStringLiteral("SELECT ") + output.join(QStringLiteral(", ")) + QStringLiteral(", reminddate ");
    // The range is applied to the shifted date, so the birth year or the first year of contact
    // does not matter.
    m_from = QStringLiteral("FROM ") + t1 + QStringLiteral(" WHERE reminddate BETWEEN :dDate1 AND :dDate2");
    m_order = QStringLiteral(" ORDER BY seq");
    m_binds = dateBinds();
    return true;
}

// The selected contacts with their companies. Every company with a selected contact is
// marked selected itself first.
void ReportExtraction::prepareList()
{
    Q_EMIT progress(0, 0, QStringLiteral("Pre-processing data ..."));
    const RexBinds yes{{QStringLiteral(":bTrue"), QVariant(true)}};
    // t1 holds every company that has a selected contact.
    const QString t1 = newTemp(QStringLiteral("corecno INTEGER"));
    exec(QStringLiteral("INSERT INTO ") + t1 + QStringLiteral(" (corecno) SELECT DISTINCT corecno FROM contact WHERE selected = :bTrue"),
         yes);
    // This changes the stored company rows, not a working table; companies already selected are
    // left untouched.
    exec(QStringLiteral("UPDATE company SET selected = :bTrue WHERE record IN (SELECT corecno FROM ") + t1 +
             QStringLiteral(") AND (selected IS NULL OR selected <> :bTrue)"),
         yes);
    m_select = QStringLiteral(
        "SELECT a.name AS coname, a.add1 AS coadd1, a.add2 AS coadd2, a.add3 AS coadd3, a.tel1 AS cotel1, "
        "a.tel2 AS cotel2, a.fax AS cofax, a.email AS coemail, a.remarks AS coremarks, a.website AS cowebsite, "
        "a.contact AS cocontact, a.postcode AS copostcode, c.name AS cotown, b.name AS businame, d.name AS cnname, "
        "d.salutation AS cnsalute, d.shortname AS cnshtname, d.designate AS cndesignat, d.hphone AS cnhphone, "
        "d.email AS cnemail, d.remarks AS cnremarks, d.bdate AS cnbdate, d.sex, d.record AS cnrecord, "
        "e.name AS areaname, d.dphone AS cndphone, d.dfax AS cndfax, f.name AS cnsource ");
    // The condition on d.selected keeps only rows with a selected contact, so a company without
    // one does not appear despite the outer join.
    m_from = QStringLiteral(
        "FROM company a LEFT OUTER JOIN business b ON (a.busirecno = b.record) "
        "LEFT OUTER JOIN town c ON (a.townrecno = c.record) LEFT OUTER JOIN contact d ON (a.record = d.corecno) "
        "LEFT OUTER JOIN area e ON (a.arearecno = e.record) LEFT OUTER JOIN source f ON (d.sourcerecno = f.record) "
        "WHERE a.selected = :bTrue AND d.selected = :bTrue");
    // A company's contacts come together, so the layouts' company groups are never split.
    m_order = QStringLiteral(" ORDER BY a.name, a.record, d.name, d.record");
    m_binds = yes;
}

void ReportExtraction::startReading(const QString& statusText)
{
    m_reader.reset();
    m_readStatus = statusText;
    m_read = 0;
    m_lastKey = 0;
    m_readEnded = false;
    m_names.clear();
    m_block.clear();
    // Set to true so that the first readRow() asks openBlock() for a block.
    m_blockFull = true; // the first block is still to be read
    // Column names are taken lower-case, matching the names the layouts use.
    if (m_result.isEmpty()) { // on a server: the final statement itself
        m_reader = std::make_unique<SqlQuery>(m_db, finalSql());
        rexBindAll(*m_reader, m_binds);
        m_reader->exec();
        const QSqlRecord rec = m_reader->raw().record();
        for (int c = 0; c < rec.count(); ++c)
            m_names << rec.fieldName(c).toLower();
    }
}

// The next block of the kept result, read whole: a statement left open would keep the
// register's read lock taken by any other statement meanwhile (the contacts' special occasions)
// until it finished. Its first column is the row number. False when the result has no more.
bool ReportExtraction::openBlock()
{
    // Each block is its own statement, bounded by the last rowid already read; q closes when this
    // method returns.
    SqlQuery q(m_db, QStringLiteral("SELECT rowid, * FROM ") + m_result +
                         QStringLiteral(" WHERE rowid > :nLast ORDER BY rowid LIMIT %1").arg(rexBlockRows));
    q.bind(QStringLiteral(":nLast"), m_lastKey);
    q.exec();
    // Names are read once per read; column 0 is the rowid and is left out of the row.
    if (m_names.isEmpty()) {
        const QSqlRecord rec = q.raw().record();
        for (int c = 1; c < rec.count(); ++c)
            m_names << rec.fieldName(c).toLower();
    }
    m_block.clear();
    while (q.next()) {
        QVariantMap row;
        for (int c = 0; c < m_names.size(); ++c)
            row.insert(m_names[c], q.value(c + 1));
        m_lastKey = q.value(0).toLongLong();
        m_block.push_back(std::move(row));
    }
    // A short block means the result has ended, so no further statement is run. With 1100 rows the
    // blocks hold 512, 512 and 76, and no fourth query follows. With exactly 1024, a third query
    // finds nothing and the read ends.
    m_blockFull = m_block.size() == size_t(rexBlockRows);
    return !m_block.empty();
}

bool ReportExtraction::readRow(QVariantMap& row)
{
    // Cancelling ends the read as if the rows had run out; fetch() tells the two apart.
    if (m_readEnded || isCancelled())
        return false;
    if (!m_result.isEmpty()) {
        if (m_block.empty() && (!m_blockFull || !openBlock())) {
            m_readEnded = true;
            return false;
        }
        row = std::move(m_block.front());
        m_block.pop_front();
    } else {
        if (!m_reader->next()) {
            // Releases the server statement as soon as its last row has been read.
            m_reader.reset();
            m_readEnded = true;
            return false;
        }
        // The caller may pass the same map each time, so columns from the previous row are cleared
        // first.
        row.clear();
        for (int c = 0; c < m_names.size(); ++c)
            row.insert(m_names[c], m_reader->value(c));
    }
    ++m_read;
    // Progress is reported against the row count from prepare().
    if (!m_readStatus.isEmpty())
        report(m_read, m_count, m_readStatus, 500);
    return true;
}

// Returns false when the sink stops the read or the job is cancelled. Rows left unread stay with
// the reader until the next startReading() or finish().
bool ReportExtraction::fetch(const std::function<bool(const QVariantMap&)>& sink, const QString& statusText)
{
    startReading(statusText);
    QVariantMap row;
    while (readRow(row))
        if (!sink(row))
            return false;
    return !isCancelled();
}

QList<QVariantMap> ReportExtraction::fetchAll(const QString& statusText)
{
    QList<QVariantMap> rows;
    // m_count comes from prepare(); it is 0 when prepare() has not run.
    rows.reserve(m_count);
    if (!fetch([&rows](const QVariantMap& row) {
            rows << row;
            return true;
        }, statusText))
        rows.clear();
    return rows;
}

} // namespace zephra::reports
