/*
 * Moves staged import rows into the register and can undo an earlier import of the same source.
 * clearSource() walks the contact and company tables in blocks of record numbers, deleting what
 * the source brought unless recorded meetings or remaining contacts hold it. merge() adds missing
 * salutations, then for each block of staging rows finds each company by name, adds the companies
 * still missing, and adds missing contacts. addMarked() flags one staging row per key and inserts
 * those rows under reserved record numbers. Both walks report through a Step callback that can
 * stop them between blocks.
 */
#include "core/imports/ImportMerge.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/imports/ImportStaging.h"
#include "core/base/Clock.h"
#include <algorithm>

namespace zephra {
namespace {

// The width of a schema field, or 10 when the table or field is not defined, so a label is still
// cut to some length.
int mergeWidth(const char* table, const char* field)
{
    const TableDef* t = SchemaDefinition::table(QLatin1String(table));
    const FieldDef* f = t ? t->field(QLatin1String(field)) : nullptr;
    return f ? f->width : 10;
}

// Contacts of the source that the clearing removes (those without meetings recorded), in a
// block of record numbers.
const char* const kClearedContacts =
    "SELECT k.record FROM contact k WHERE k.record >= :lo AND k.record < :hi AND k.impsrce = :s "
    "AND NOT EXISTS (SELECT 1 FROM visit v WHERE v.conrecno = k.record)";

} // namespace

ImportMerge::ImportMerge(DataStore& store, const QString& source)
    : m_store(store), m_db(store.db()), m_source(source)
{
}

QString ImportMerge::label(const QString& source)
{
    // The label is cut to the width of company.impsrce, which is the text clearSource() matches
    // and merge() stores.
    return source.left(mergeWidth("company", "impsrce"));
}

bool ImportMerge::forRecordBlocks(const QString& table, const std::function<void(qint64, qint64)>& block,
                                  const Step& step)
{
    // The table name comes from the program, never from the user.
    SqlQuery range(m_db, QStringLiteral("SELECT min(record), max(record) FROM ") + table);
    range.exec();
    // An empty table gives a null min and max; with nothing to walk, the walk counts as finished.
    if (!range.next() || range.value(0).isNull())
        return true;
    const qint64 last = range.value(1).toLongLong();
    // Blocks are half-open, from lo up to lo plus ClearBlockRecords, and gaps in the numbering
    // just give empty blocks. If the block size were 1000, records 1 to 2500 would be walked from
    // 1, 1001 and 2001.
    for (qint64 lo = range.value(0).toLongLong(); lo <= last; lo += ClearBlockRecords) {
        block(lo, lo + ClearBlockRecords);
        // The step gets 0 and 0 because clearing has no known total; false stops the walk.
        if (step && !step(0, 0))
            return false;
    }
    return true;
}

ImportMerge::ClearResult ImportMerge::clearSource(const Step& step)
{
    ClearResult r;
    const QString s = label(m_source);
    const QString removed = QLatin1String(kClearedContacts);
    auto bound = [&s](SqlQuery& q, qint64 lo, qint64 hi) -> SqlQuery& {
        return q.bind(QStringLiteral(":s"), s).bind(QStringLiteral(":lo"), lo).bind(QStringLiteral(":hi"), hi);
    };
    auto run = [this, &bound](const QString& sql, qint64 lo, qint64 hi) {
        SqlQuery q(m_db, sql);
        bound(q, lo, hi).exec();
        return q.numRowsAffected();
    };
    // Block by block of record numbers: no statement runs long, whatever the size of the register.
    auto clearContacts = [&](qint64 lo, qint64 hi) {
        SqlQuery withMeetings(m_db, QStringLiteral("SELECT count(*) FROM contact k WHERE k.record >= :lo AND k.record < "
                                                   ":hi AND k.impsrce = :s AND EXISTS (SELECT 1 FROM visit v WHERE "
                                                   "v.conrecno = k.record)"));
        // Contacts of the source that have meetings are only counted here; the deletes below leave
        // them in place.
        r.contactsKept += bound(withMeetings, lo, hi).scalar().toInt();
        // The confest and groupdet rows are deleted before the contacts: once the contacts are
        // gone, the same subquery would no longer find the rows that point to them.
        run(QStringLiteral("DELETE FROM confest WHERE conrecno IN (") + removed + QLatin1Char(')'), lo, hi);
        run(QStringLiteral("DELETE FROM groupdet WHERE conrecno IN (") + removed + QLatin1Char(')'), lo, hi);
        r.contactsRemoved += run(QStringLiteral("DELETE FROM contact WHERE record IN (") + removed + QLatin1Char(')'), lo, hi);
    };
    auto clearCompanies = [&](qint64 lo, qint64 hi) {
        SqlQuery kept(m_db, QStringLiteral("SELECT c.name FROM company c WHERE c.record >= :lo AND c.record < :hi AND "
                                           "c.impsrce = :s AND EXISTS (SELECT 1 FROM contact k WHERE k.corecno = "
                                           "c.record)"));
        bound(kept, lo, hi).exec();
        while (kept.next())
            r.keptCompanies << kept.value(0).toString();
        // Only companies with no contacts left are deleted. This runs after the contact pass, so
        // companies whose imported contacts were just removed go too.
        r.companiesRemoved += run(QStringLiteral("DELETE FROM company WHERE record >= :lo AND record < :hi AND impsrce = "
                                                 ":s AND NOT EXISTS (SELECT 1 FROM contact k WHERE k.corecno = "
                                                 "company.record)"),
                                  lo, hi);
    };
    // A stop in the contact pass skips the company pass, because the second walk is not evaluated.
    r.stopped = !forRecordBlocks(QStringLiteral("contact"), clearContacts, step) ||
                !forRecordBlocks(QStringLiteral("company"), clearCompanies, step);
    // Kept names are sorted so the summary lists them alphabetically, whatever block they came
    // from.
    std::sort(r.keptCompanies.begin(), r.keptCompanies.end());
    return r;
}

int ImportMerge::sourceRecord()
{
    // The source entry is found by its label cut to the width of contact.source, and added when
    // missing. Its number is read back after the insert because the table assigns it.
    const QString name = m_source.left(mergeWidth("contact", "source"));
    SqlQuery find(m_db, QStringLiteral("SELECT min(record) FROM source WHERE name = :n"));
    find.bind(QStringLiteral(":n"), name);
    const QVariant found = find.scalar();
    if (!found.isNull())
        return found.toInt();
    SqlQuery add(m_db, QStringLiteral("INSERT INTO source (name) VALUES (:n)"));
    add.bind(QStringLiteral(":n"), name).exec();
    SqlQuery again(m_db, QStringLiteral("SELECT min(record) FROM source WHERE name = :n"));
    again.bind(QStringLiteral(":n"), name);
    return again.scalar().toInt();
}

int ImportMerge::addMarked(const QString& staging, const AddedRows& rows, qint64 lo, qint64 hi)
{
    const QString S = m_store.dialect().quote(staging);
    const QString block = QStringLiteral(" s.seq >= :lo AND s.seq < :hi ");
    // This flags one staging row per key: the lowest seq in the block among rows still lacking a
    // record. Duplicates within a block therefore add one register row, and the number of rows
    // affected is the count to add.
    SqlQuery mark(m_db, QStringLiteral("UPDATE ") + S + QStringLiteral(" SET ") + QLatin1String(rows.flag) +
                            QStringLiteral(" = 1 WHERE seq IN (SELECT min(s.seq) FROM ") + S + QStringLiteral(" s WHERE") +
                            block + QStringLiteral("AND ") + QLatin1String(rows.lacking) + QStringLiteral(" GROUP BY ") +
                            QLatin1String(rows.key) + QLatin1Char(')'));
    mark.bind(QStringLiteral(":lo"), lo).bind(QStringLiteral(":hi"), hi);
    mark.exec();
    const int added = mark.numRowsAffected();
    // With nothing flagged, no record numbers are reserved.
    if (added <= 0)
        return 0;
    const QString table = QLatin1String(rows.table);
    // Flagged rows get consecutive numbers from :first in seq order. With :first 500 and flags on
    // seq 4, 9 and 12, they become records 500, 501 and 502.
    SqlQuery add(m_db, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (record, ") +
                           QLatin1String(rows.columns) +
                           QStringLiteral(") SELECT :first + ROW_NUMBER() OVER (ORDER BY s.seq) - 1, ") +
                           QLatin1String(rows.values) + QStringLiteral(" FROM ") + S + QStringLiteral(" s WHERE") + block +
                           QStringLiteral("AND s.") + QLatin1String(rows.flag) + QStringLiteral(" = 1"));
    add.bind(QStringLiteral(":first"), ReserveRecordNumbers(m_store, table, added));
    add.bind(QStringLiteral(":lo"), lo).bind(QStringLiteral(":hi"), hi);
    for (const auto& [name, value] : rows.binds)
        add.bind(name, value);
    add.exec();
    return added;
}

ImportMerge::Result ImportMerge::merge(ImportStaging& staging, const Step& step)
{
    // Flushing first makes sure rows still buffered in memory are in the table that the SQL below
    // reads.
    staging.flush();
    Result r;
    const QString S = m_store.dialect().quote(staging.tableName());
    const QString impsrce = label(m_source);
    const QVariant no(false);

    // Salutations the register lacks, in the order they first appear.
    SqlQuery(m_db, QStringLiteral("INSERT INTO salute (name) SELECT s.salut FROM ") + S +
                       QStringLiteral(" s WHERE s.salut <> '' AND NOT EXISTS (SELECT 1 FROM salute x WHERE x.name = "
                                      "s.salut) GROUP BY s.salut ORDER BY min(s.seq)"))
        .exec();

    // Each row's company when the register has it: the first of that name.
    const QString findCompany = QStringLiteral("UPDATE ") + S +
                                QStringLiteral(" SET corecno = (SELECT min(c.record) FROM company c WHERE c.name = ") +
                                S + QStringLiteral(".coname) WHERE seq >= :lo AND seq < :hi");
    // A company is added for each name still unmatched after the lookup. Empty texts are stored as
    // NULL, and the company is tagged with the source label and left unselected.
    const AddedRows companies{
        "company", "newcompany", "s.corecno IS NULL", "s.coname",
        "name, add1, add2, add3, tel1, fax, email, contact, postcode, impsrce, selected",
        "s.coname, NULLIF(s.add1, ''), NULLIF(s.add2, ''), NULLIF(s.add3, ''), NULLIF(s.tel1, ''), "
        "NULLIF(s.fax, ''), NULLIF(s.coemail, ''), NULLIF(s.cocontact, ''), NULLIF(s.postcode, ''), :src, :bFalse",
        {{QStringLiteral(":src"), impsrce}, {QStringLiteral(":bFalse"), no}}};
    // A contact is added when it has a name and no contact of that name exists under the row's
    // company. Rows are keyed by company and name, so repeats add one contact. The salutation
    // number falls back to 0 when no salutation matches.
    const AddedRows contacts{
        "contact", "newcontact",
        "s.conname <> '' AND NOT EXISTS (SELECT 1 FROM contact k WHERE k.corecno = s.corecno AND k.name = s.conname)",
        "s.corecno, s.conname",
        "corecno, name, shortname, designate, hphone, email, firstcontact, sex, impsrce, salutation, saluterecno, "
        "source, sourcerecno, selected",
        "s.corecno, s.conname, NULLIF(s.shortname, ''), NULLIF(s.designate, ''), NULLIF(s.hphone, ''), "
        "NULLIF(s.email, ''), :today, 'M', :src, NULLIF(s.salut, ''), "
        "COALESCE((SELECT min(x.record) FROM salute x WHERE x.name = s.salut), 0), :sourceName, :source, :bFalse",
        {{QStringLiteral(":today"), Clock::today()},
         {QStringLiteral(":src"), impsrce},
         {QStringLiteral(":sourceName"), m_source.left(mergeWidth("contact", "source"))},
         {QStringLiteral(":source"), sourceRecord()},
         {QStringLiteral(":bFalse"), no}}};

    // Block by block in staging order: a block finds what the blocks before it added, so the
    // result is that of one pass over all the rows.
    const qint64 total = staging.count();
    // Blocks of BlockRows staging rows are taken by seq, starting at 0.
    for (qint64 lo = 0; lo < total; lo += BlockRows) {
        const qint64 hi = lo + BlockRows;
        SqlQuery find(m_db, findCompany);
        find.bind(QStringLiteral(":lo"), lo).bind(QStringLiteral(":hi"), hi).exec();
        const int added = addMarked(staging.tableName(), companies, lo, hi);
        if (added > 0) {
            // The lookup runs again only for rows still unresolved. Every row of the block,
            // duplicates included, thus gets its new company's number before contacts are added.
            SqlQuery again(m_db, findCompany + QStringLiteral(" AND corecno IS NULL"));
            again.bind(QStringLiteral(":lo"), lo).bind(QStringLiteral(":hi"), hi).exec();
        }
        r.companiesAdded += added;
        r.contactsAdded += addMarked(staging.tableName(), contacts, lo, hi);
        // The step gets the rows done out of the staging total, capped so the last block reports
        // the total and never more.
        if (step && !step(qMin(hi, total), total)) {
            r.stopped = true;
            break;
        }
    }
    return r;
}

} // namespace zephra
