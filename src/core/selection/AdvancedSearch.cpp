/*
 * Runs one advanced search in fixed steps. buildCondition turns SearchCriteria into a WHERE clause
 * with numbered placeholders, and ensureTable creates or empties this object's TEMP result table.
 * fillResult then copies the matching company/contact pairs into that table, chunk by chunk of
 * company records. When asked, extract rewrites the selected and processed flags from those rows
 * inside one transaction. run drives the sequence and maps a cancel or a database failure onto an
 * emptied result table and a SearchOutcome. step and the chunk loop check for cancel and throw
 * AdvsrchCancelled up to run.
 */
#include "core/selection/AdvancedSearch.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/datastore/CaseFold.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/Clock.h"
#include <QAtomicInt>
#include <QSqlQuery>

namespace zephra {
namespace {

// Thrown by step and fillResult when a cancel is seen, and caught in run; it carries nothing.
struct AdvsrchCancelled {};

// Companies per statement while the pairs are gathered: progress and cancel between chunks.
constexpr int kAdvsrchChunk = 25000;

// A LIKE pattern that matches `text` literally (escape character '!'), its case folded.
QString advsrchLikeText(const QString& text)
{
    // Example: "50%_off" becomes "50!%!_off" (case folded), so % and _ match themselves under the
    // ESCAPE '!' that buildCondition adds.
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar ch : CaseFold::fold(text)) {
        if (ch == QLatin1Char('!') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            out += QLatin1Char('!');
        out += ch;
    }
    return out;
}

// Builds a condition from parts, each part bound to fresh placeholders.
class AdvsrchBuilder {
public:
    // Each call yields the next name, :p1, :p2 and so on, so a builder never reuses a placeholder
    // even when it binds the same value twice, as it does for the five business fields.
    QString param(const QVariant& value)
    {
        const QString name = QStringLiteral(":p%1").arg(++m_n);
        m_binds.insert(name, value);
        return name;
    }
    QVariantMap& binds() { return m_binds; }

private:
    int m_n = 0;
    QVariantMap m_binds;
};

// An empty list gives an empty string. The parentheses keep an OR group from leaking into the
// surrounding AND chain, as in (x OR y) AND z.
QString advsrchGroup(const QStringList& clauses, bool useOr)
{
    if (clauses.isEmpty())
        return {};
    return QLatin1Char('(') + clauses.join(useOr ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) +
           QLatin1Char(')');
}

// Text columns without a width: a scratch table takes whatever the register holds (a server
// enforces a declared width, and the register's own columns have none there).
const char* const kAdvsrchColumnsDef =
    "coname TEXT, corecno INTEGER, conname TEXT, conrecno INTEGER, tel1 TEXT, tel2 TEXT, fax TEXT, hphone TEXT, "
    "coremarks TEXT, sex TEXT, conremarks TEXT, firstcontact DATE, bdate DATE, arearecno INTEGER, email TEXT, "
    "telephone TEXT, postcode TEXT, source TEXT";

// The INSERT ... SELECT fills the scratch table by position, so this list must keep the order and
// count of kAdvsrchColumnsDef and resultColumns. The telephone column joins tel1 and tel2 with a
// blank, the same expression the telephone criterion matches against.
const char* const kAdvsrchSelectList =
    "a.name, a.record, b.name, b.record, a.tel1, a.tel2, a.fax, b.hphone, a.remarks, b.sex, b.remarks, "
    "b.firstcontact, b.bdate, a.arearecno, b.email, coalesce(a.tel1, '') || ' ' || coalesce(a.tel2, ''), "
    "a.postcode, e.name";

} // namespace

// The indexes into this list are the sortColumn values that resultSql accepts.
const QStringList& AdvancedSearch::resultColumns()
{
    static const QStringList cols{
        QStringLiteral("coname"),    QStringLiteral("corecno"),    QStringLiteral("conname"), QStringLiteral("conrecno"),
        QStringLiteral("tel1"),      QStringLiteral("tel2"),       QStringLiteral("fax"),     QStringLiteral("hphone"),
        QStringLiteral("coremarks"), QStringLiteral("sex"),        QStringLiteral("conremarks"),
        QStringLiteral("firstcontact"), QStringLiteral("bdate"),   QStringLiteral("arearecno"), QStringLiteral("email"),
        QStringLiteral("telephone"), QStringLiteral("postcode"),   QStringLiteral("source")};
    return cols;
}

QString AdvancedSearch::countText(int noEmail, int noHphone, int total)
{
    return QStringLiteral("No E-mail Addresses: %1, No Handphones: %2. Total Contacts: %3.")
        .arg(noEmail)
        .arg(noHphone)
        .arg(total);
}

QString SearchOutcome::countText() const
{
    return extracted ? AdvancedSearch::countText(noEmail, noHphone, total) : QString();
}

AdvancedSearch::AdvancedSearch(QSqlDatabase db, QObject* parent) : LongJob(parent), m_db(db)
{
    // A counter shared by all objects gives each one a distinct name (ncsrch1, ncsrch2, ...), so
    // two searches on one connection never share a result table.
    static QAtomicInt serial;
    m_table = QStringLiteral("ncsrch%1").arg(serial.fetchAndAddRelaxed(1) + 1);
}

AdvancedSearch::~AdvancedSearch()
{
    // Only a table this object created is dropped, and only while the connection is open; the
    // outcome of the DROP is not checked.
    if (m_created && m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + resultTable());
    }
}

QString AdvancedSearch::resultTable() const
{
    return DataStore::dialectFor(m_db).quote(m_table);
}

QString AdvancedSearch::resultSql(int sortColumn, bool descending) const
{
    QString order = QStringLiteral("coname, conname, conrecno");
    // Example: sortColumn 2 with descending gives "conname DESC, coname, conname, conrecno". A
    // column out of range keeps the default order.
    if (sortColumn >= 0 && sortColumn < resultColumns().size())
        order = resultColumns().at(sortColumn) + (descending ? QStringLiteral(" DESC, ") : QStringLiteral(", ")) + order;
    return QStringLiteral("SELECT coname, conname, tel1, tel2, fax, hphone, email, corecno, conrecno FROM ") +
           resultTable() + QStringLiteral(" ORDER BY ") + order;
}

// Matches the exact name; ORDER BY record puts the lowest record first when several rows share the
// name. No row gives an invalid value and so 0.
int AdvancedSearch::lookupRecord(QSqlDatabase db, const QString& table, const QString& name)
{
    if (name.isEmpty())
        return 0;
    SqlQuery q(db, QStringLiteral("SELECT record FROM ") + DataStore::dialectFor(db).quote(table) +
                       QStringLiteral(" WHERE name = :n ORDER BY record"));
    q.bind(QStringLiteral(":n"), name);
    const QVariant v = q.scalar();
    return v.isValid() ? v.toInt() : 0;
}

namespace {
// name points at the SearchCriteria member that holds the lookup's name. table is the lookup
// table, and word is the label used in messages.
struct AdvsrchLookup {
    const char* table;
    const char* word;
    QString SearchCriteria::*name;
};
// buildCondition reads this array by index 0 to 3, so the order business, festival, area, source
// is fixed.
const AdvsrchLookup kAdvsrchLookups[] = {
    {"business", "Business Type", &SearchCriteria::business},
    {"festival", "Special Occasion", &SearchCriteria::festival},
    {"area", "Area", &SearchCriteria::area},
    {"source", "Source", &SearchCriteria::source},
};
} // namespace

QStringList AdvancedSearch::missingLookups(QSqlDatabase db, const SearchCriteria& criteria)
{
    QStringList missing;
    for (const AdvsrchLookup& l : kAdvsrchLookups) {
        const QString& name = criteria.*(l.name);
        // Only a non-empty name is checked. For example, business "RETAIL" with no such row adds
        // the text Business Type "RETAIL".
        if (!name.isEmpty() && lookupRecord(db, QLatin1String(l.table), name) <= 0)
            missing << QLatin1String(l.word) + QStringLiteral(" \"") + name + QLatin1Char('"');
    }
    return missing;
}

AdvancedSearch::Condition AdvancedSearch::buildCondition(QSqlDatabase db, const SearchCriteria& c)
{
    AdvsrchBuilder b;
    Condition out;
    QStringList parts;

    // Lookup criteria: a company matches a business type in any of its five fields.
    QStringList lookups;
    // rec keeps the found records in kAdvsrchLookups order. A name that is missing from its table
    // goes to dropped and adds no condition, so the search runs without that criterion.
    int rec[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QString& name = c.*(kAdvsrchLookups[i].name);
        rec[i] = lookupRecord(db, QLatin1String(kAdvsrchLookups[i].table), name);
        if (!name.isEmpty() && rec[i] <= 0)
            out.dropped << QLatin1String(kAdvsrchLookups[i].word) + QStringLiteral(" \"") + name + QLatin1Char('"');
    }
    // The business record is bound five times, once per field, each with its own placeholder.
    if (rec[0] > 0) {
        QStringList any;
        for (const char* f : {"busirecno", "busirecno2", "busirecno3", "busirecno4", "busirecno5"})
            any << QStringLiteral("a.") + QLatin1String(f) + QStringLiteral(" = ") + b.param(rec[0]);
        lookups << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // Occasions belong to the contact through confest. EXISTS keeps a contact with several
    // occasions to one pair.
    if (rec[1] > 0)
        lookups << QStringLiteral("EXISTS (SELECT 1 FROM confest c WHERE c.conrecno = b.record AND c.festrecno = ") +
                       b.param(rec[1]) + QLatin1Char(')');
    if (rec[2] > 0)
        lookups << QStringLiteral("a.arearecno = ") + b.param(rec[2]);
    if (rec[3] > 0)
        lookups << QStringLiteral("b.sourcerecno = ") + b.param(rec[3]);
    // useOr joins criteria within this group only; the group itself is ANDed with the text group
    // and all later parts.
    if (!lookups.isEmpty())
        parts << advsrchGroup(lookups, c.useOr);

    // Text criteria, compared without regard to case (of any letter, not ASCII only).
    const Dialect& dialect = DataStore::dialectFor(db);
    QStringList texts;
    auto text = [&](const QString& column, const QString& value) {
        if (value.isEmpty())
            return;
        // WithinFields matches anywhere in the column, and any other method matches the start
        // only. For example "tan" becomes "%tan%" or "tan%".
        const QString pattern = c.method == SearchCriteria::WithinFields
                                    ? QLatin1Char('%') + advsrchLikeText(value) + QLatin1Char('%')
                                    : advsrchLikeText(value) + QLatin1Char('%');
        // Both sides are case folded: the value through CaseFold, the column through the dialect's
        // foldCase.
        texts << dialect.foldCase(column) + QStringLiteral(" LIKE ") + b.param(pattern) + QStringLiteral(" ESCAPE '!'");
    };
    text(QStringLiteral("a.name"), c.company);
    text(QStringLiteral("b.name"), c.contact);
    text(QStringLiteral("coalesce(a.tel1, '') || ' ' || coalesce(a.tel2, '')"), c.telephone);
    text(QStringLiteral("b.hphone"), c.hphone);
    text(QStringLiteral("a.fax"), c.fax);
    text(QStringLiteral("a.postcode"), c.postcode);
    // Each remark word becomes its own clause, on company remarks and, with incContact, on contact
    // remarks too. With useOr any one clause is enough; without it, every word must appear in
    // every column tested.
    for (const QString& word : SearchCriteria::remarkWords(c.remarks)) {
        text(QStringLiteral("a.remarks"), word);
        if (c.incContact)
            text(QStringLiteral("b.remarks"), word);
    }
    if (!texts.isEmpty())
        parts << advsrchGroup(texts, c.useOr);

    // Dates and ages always narrow the result.
    if (c.condate1.isValid() && c.condate2.isValid())
        parts << QStringLiteral("b.firstcontact BETWEEN ") + b.param(c.condate1) + QStringLiteral(" AND ") +
                     b.param(c.condate2);
    // Compares month and day only: substr takes five characters from position 6 of the date text,
    // so "1980-03-15" gives "03-15", matched against the bounds written as MM-dd.
    if (c.bdate1.isValid() && c.bdate2.isValid())
        parts << QStringLiteral("substr(cast(b.bdate AS VARCHAR(10)), 6, 5) BETWEEN ") +
                     b.param(c.bdate1.toString(QStringLiteral("MM-dd"))) + QStringLiteral(" AND ") +
                     b.param(c.bdate2.toString(QStringLiteral("MM-dd")));
    // The default range of 0 to 150 adds no condition.
    if (c.age1 > 0 || c.age2 < 150) {
        // An age is today minus the birth date in 365-day years; no birth date is age 0.
        const QDate today = Clock::today();
        // Example: ages 20 to 30 give birth dates from today minus 10950 days up to today minus
        // 7300 days, so the greater age gives the earlier bound.
        const QString range = QStringLiteral("b.bdate BETWEEN ") + b.param(today.addDays(-qint64(c.age2) * 365)) +
                              QStringLiteral(" AND ") + b.param(today.addDays(-qint64(c.age1) * 365));
        // When the range takes in age 0, contacts without a birth date match too.
        if (c.age1 <= 0 && c.age2 >= 0)
            parts << QStringLiteral("(b.bdate IS NULL OR ") + range + QLatin1Char(')');
        else
            parts << range;
    }
    // The bounds come from SearchCriteria::startBound and endBound, and the range applies only
    // when both ends are set.
    if (!c.startCo.isEmpty() && !c.endCo.isEmpty())
        parts << QStringLiteral("a.name BETWEEN ") + b.param(SearchCriteria::startBound(c.startCo)) +
                     QStringLiteral(" AND ") + b.param(SearchCriteria::endBound(c.endCo));
    // Any other sex value, empty included, adds no condition; the same holds for bounced.
    if (c.sex == QLatin1String("Male"))
        parts << QStringLiteral("b.sex = ") + b.param(QStringLiteral("M"));
    else if (c.sex == QLatin1String("Female"))
        parts << QStringLiteral("b.sex = ") + b.param(QStringLiteral("F"));
    if (c.bounced == QLatin1String("Yes"))
        parts << QStringLiteral("b.emailbounced IS NOT NULL");
    else if (c.bounced == QLatin1String("No"))
        parts << QStringLiteral("b.emailbounced IS NULL");

    // Whatever the criteria, only contacts who agreed to the channel.
    parts << QStringLiteral("b.") + SearchCriteria::consentField(c.channel) + QStringLiteral(" = ") + b.param(true);

    // parts always holds at least the consent clause, so the WHERE text is never empty.
    out.where = parts.join(QStringLiteral(" AND "));
    out.binds = b.binds();
    return out;
}

void AdvancedSearch::step(const QString& text)
{
    // Cancel is checked on both sides of report.
    if (isCancelled())
        throw AdvsrchCancelled{};
    report(0, 0, text);
    if (isCancelled())
        throw AdvsrchCancelled{};
}

void AdvancedSearch::ensureTable()
{
    const Dialect& dialect = DataStore::dialectFor(m_db);
    // A later run reuses the table and its indexes by emptying it.
    if (m_created) {
        SqlQuery(m_db, dialect.emptyScratchSql(resultTable())).exec();
        return;
    }
    // m_created is set straight after creation, so the destructor and discardResult find the table
    // even if index creation then throws.
    SqlQuery(m_db, dialect.createTempTableSql(m_table, QLatin1String(kAdvsrchColumnsDef))).exec();
    m_created = true;
    // The flags are set and reset by looking up the companies and contacts found.
    for (const char* column : {"corecno", "conrecno"}) {
        const QString index = dialect.scratchIndexSql(resultTable(), QLatin1String(column));
        // An empty statement from the dialect means no index is made.
        if (!index.isEmpty())
            SqlQuery(m_db, index).exec();
    }
}

void AdvancedSearch::fillResult(const Condition& condition)
{
    SqlQuery range(m_db, QStringLiteral("SELECT min(record), max(record) FROM company"));
    range.exec();
    // Example: records 1 to 60000 give 3 chunks, covering 1–25000, 25001–50000 and 50001–75000.
    // With no companies, min and max are NULL, which gives 0 and 0 and a single chunk.
    const int low = range.next() ? range.value(0).toInt() : 0;
    const int high = range.value(1).toInt();
    const qint64 chunks = high >= low ? (qint64(high) - low) / kAdvsrchChunk + 1 : 0;
    const QString sql = QStringLiteral("INSERT INTO ") + resultTable() + QStringLiteral(" SELECT ") +
                        QLatin1String(kAdvsrchSelectList) +
                        QStringLiteral(" FROM company a JOIN contact b ON (a.record = b.corecno) "
                                       "LEFT JOIN source e ON (b.sourcerecno = e.record) WHERE a.record BETWEEN "
                                       ":lo AND :hi AND ") +
                        condition.where;
    // One prepared statement serves every chunk; all binds, the condition's included, are set
    // again before each exec.
    SqlQuery insert(m_db, sql);
    qint64 rows = 0;
    for (qint64 i = 0; i < chunks; ++i) {
        if (isCancelled())
            throw AdvsrchCancelled{};
        report(i, chunks, QStringLiteral("Filtering records..."));
        const qint64 lo = low + i * kAdvsrchChunk;
        insert.bind(QStringLiteral(":lo"), lo);
        insert.bind(QStringLiteral(":hi"), lo + kAdvsrchChunk - 1);
        for (auto it = condition.binds.cbegin(); it != condition.binds.cend(); ++it)
            insert.bind(it.key(), it.value());
        insert.exec();
        // rows sums the pairs inserted over all chunks and sizes the statistics refresh below.
        rows += insert.numRowsAffected();
    }
    report(chunks, chunks, QStringLiteral("Filtering records..."));
    // The flags are set from these rows: planned for their real number, not for an empty table.
    RefreshStatistics(m_db, {{m_table, {QStringLiteral("corecno"), QStringLiteral("conrecno")}}}, rows);
}

void AdvancedSearch::count(SearchOutcome& outcome)
{
    // An e-mail or handphone that is NULL or empty counts as missing.
    SqlQuery q(m_db, QStringLiteral("SELECT count(*), "
                                    "sum(CASE WHEN coalesce(email, '') = '' THEN 1 ELSE 0 END), "
                                    "sum(CASE WHEN coalesce(hphone, '') = '' THEN 1 ELSE 0 END) FROM ") +
                         resultTable());
    q.exec();
    if (q.next()) {
        outcome.total = q.value(0).toInt();
        outcome.noEmail = q.value(1).toInt();
        outcome.noHphone = q.value(2).toInt();
    }
}

void AdvancedSearch::fillSelectedPairs()
{
    // Rebuilds the result from the flags after a reverse, so the table shows the reversed
    // selection. Pairs with a blank company or contact name are left out.
    SqlQuery(m_db, DataStore::dialectFor(m_db).emptyScratchSql(resultTable())).exec();
    SqlQuery q(m_db, QStringLiteral("INSERT INTO ") + resultTable() + QStringLiteral(" SELECT ") +
                         QLatin1String(kAdvsrchSelectList) +
                         QStringLiteral(" FROM company a JOIN contact b ON (a.record = b.corecno) "
                                        "LEFT JOIN source e ON (b.sourcerecno = e.record) "
                                        "WHERE a.name <> '' AND b.name <> '' AND a.selected = :t1 AND b.selected = :t2"));
    q.bind(QStringLiteral(":t1"), true).bind(QStringLiteral(":t2"), true).exec();
}

void AdvancedSearch::extract(const SearchCriteria& c, SearchOutcome& outcome)
{
    // Every flag update below runs inside tx, so nothing changes unless tx.commit is reached.
    Transaction tx(m_db);
    qint64 changed = 0; // rows whose flags were written
    auto write = [&changed](SqlQuery& q) {
        q.exec();
        changed += q.numRowsAffected();
    };
    // A new selection that replaces the old one writes each row at most once, and only when its
    // flags change: the reset leaves the rows found alone, the selection sets only those not
    // already right. (Reversing flips every row afterwards, so there every row is reset.)
    const bool replace = c.clearPrev && !c.reverse;
    const Dialect& dialect = DataStore::dialectFor(m_db);
    // When replacing, the reset skips the records in the result table; the selection updates then
    // write those rows only if their flags differ.
    auto notFound = [&](const char* key, const char* column) {
        return replace ? QStringLiteral(" AND ") + dialect.notInSql(QLatin1String(key), resultTable(), QLatin1String(column))
                       : QString();
    };
    if (c.clearPrev) {
        step(QStringLiteral("Resetting selection..."));
        // A DbError during the reset becomes a warning instead of ending the run.
        try {
            Transaction reset(m_db);
            // Every flag ends up false; rows already so are not rewritten.
            SqlQuery companies(m_db, QStringLiteral("UPDATE company SET selected = :f1 WHERE (selected IS NULL OR selected <> "
                                                    ":f2)") + notFound("company.record", "corecno"));
            write(companies.bind(QStringLiteral(":f1"), false).bind(QStringLiteral(":f2"), false));
            SqlQuery contacts(m_db, QStringLiteral("UPDATE contact SET selected = :f1, processed = :f2 WHERE (selected IS "
                                                   "NULL OR selected <> :f3 OR processed IS NULL OR processed <> :f4)") +
                                        notFound("contact.record", "conrecno"));
            write(contacts.bind(QStringLiteral(":f1"), false)
                      .bind(QStringLiteral(":f2"), false)
                      .bind(QStringLiteral(":f3"), false)
                      .bind(QStringLiteral(":f4"), false));
            // The send dialog's marks of every channel go with the selection.
            DeliveryRecords::clearMarks(m_db);
            reset.commit();
        } catch (const DbError&) {
            outcome.warnings << QStringLiteral("Unable to reset select! Please retry the search process");
        }
    }
    // Without a reverse, the result table already holds the final rows and is counted now. A
    // reverse counts after fillSelectedPairs instead.
    if (!c.reverse) {
        step(QStringLiteral("Counting records..."));
        count(outcome);
    }
    step(QStringLiteral("Selecting data..."));
    SqlQuery selectCompanies(m_db, QStringLiteral("UPDATE company SET selected = :t WHERE (selected IS NULL OR selected "
                                                  "<> :t2) AND record IN (SELECT corecno FROM ") +
                                       resultTable() + QLatin1Char(')'));
    // The WHERE skips rows that are already selected, so changed counts only real writes.
    write(selectCompanies.bind(QStringLiteral(":t"), true).bind(QStringLiteral(":t2"), true));
    // Replacing, the contacts found are also unprocessed, as the reset left them alone.
    SqlQuery selectContacts(m_db, replace ? QStringLiteral("UPDATE contact SET selected = :t, processed = :f WHERE (selected "
                                                           "IS NULL OR selected <> :t2 OR processed IS NULL OR processed "
                                                           "<> :f2) AND record IN (SELECT conrecno FROM ") +
                                                resultTable() + QLatin1Char(')')
                                          : QStringLiteral("UPDATE contact SET selected = :t WHERE (selected IS NULL OR "
                                                           "selected <> :t2) AND record IN (SELECT conrecno FROM ") +
                                                resultTable() + QLatin1Char(')'));
    selectContacts.bind(QStringLiteral(":t"), true).bind(QStringLiteral(":t2"), true);
    if (replace)
        selectContacts.bind(QStringLiteral(":f"), false).bind(QStringLiteral(":f2"), false);
    write(selectContacts);
    if (c.reverse) {
        // Every company flips; selected contacts drop out and every other contact who agreed
        // to the channel comes in.
        step(QStringLiteral("Reversing companies..."));
        // A NULL flag falls to ELSE and becomes TRUE.
        SqlQuery flipCompanies(m_db,
                               QStringLiteral("UPDATE company SET selected = CASE WHEN selected = :t THEN FALSE ELSE TRUE END"));
        write(flipCompanies.bind(QStringLiteral(":t"), true));
        step(QStringLiteral("Reversing contacts..."));
        // A contact without consent keeps its current flag through ELSE selected, unless it was
        // selected, in which case it is cleared.
        SqlQuery flipContacts(m_db, QStringLiteral("UPDATE contact SET selected = CASE WHEN selected = :t THEN FALSE WHEN ") +
                                        SearchCriteria::consentField(c.channel) +
                                        QStringLiteral(" = :t2 THEN TRUE ELSE selected END"));
        write(flipContacts.bind(QStringLiteral(":t"), true).bind(QStringLiteral(":t2"), true));
        fillSelectedPairs();
        step(QStringLiteral("Counting records..."));
        count(outcome);
    }
    step(QStringLiteral("Selecting data..."));
    tx.commit();
    outcome.extracted = true;
    // changed, the number of rows written in tx, sizes the statistics refresh once the commit is
    // done.
    RefreshSelectionStatistics(m_db, changed);
}

SearchOutcome AdvancedSearch::run(const SearchCriteria& criteria)
{
    // Clears a cancel left from an earlier run.
    resetCancel();
    SearchOutcome outcome;
    try {
        // stopOnCancel lives for the whole try block, so a cancel can stop a statement already
        // running on the server; that stop comes back as a DbError.
        const StatementCancel stopOnCancel(*this, m_db);
        const Condition condition = buildCondition(m_db, criteria);
        outcome.dropped = condition.dropped;
        ensureTable();
        fillResult(condition);
        if (criteria.extract)
            extract(criteria, outcome);
    } catch (const AdvsrchCancelled&) {
        // A cancelled outcome drops the counts, warnings and dropped texts gathered so far.
        outcome = SearchOutcome{};
        outcome.cancelled = true;
        discardResult();
    } catch (const DbError& e) {
        report(0, 0, QString());
        discardResult();
        if (isCancelled()) { // the server's statement was stopped by the cancel
            outcome = SearchOutcome{};
            outcome.cancelled = true;
            return outcome;
        }
        // Re-throws with unfinishedText added, keeping the original SQL and reason.
        throw DbError(e.message() + QLatin1Char('\n') + unfinishedText(), e.sql(), e.reason());
    }
    report(0, 0, QString());
    return outcome;
}

void AdvancedSearch::discardResult()
{
    // The rows gathered so far are no result: the table shows none rather than a part.
    if (!m_created)
        return;
    QSqlQuery q(m_db);
    // The outcome of emptying the table is not checked.
    q.exec(DataStore::dialectFor(m_db).emptyScratchSql(resultTable()));
}

QString AdvancedSearch::unfinishedText() const
{
    // The flags are set in one transaction, so a search that fails changes none of them; the
    // user must know that what is selected now is the earlier selection.
    QString text = QStringLiteral("The search did not finish: the selection is as it was before");
    QSqlQuery q(m_db);
    // The count is added only when the query succeeds: 1 gives "(1 contact selected)" and 3 gives
    // "(3 contacts selected)".
    if (q.exec(QStringLiteral("SELECT count(*) FROM contact WHERE selected = TRUE")) && q.next()) {
        const qint64 n = q.value(0).toLongLong();
        text += QStringLiteral(" (%1 contact%2 selected)").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    }
    return text + QLatin1Char('.');
}

} // namespace zephra
