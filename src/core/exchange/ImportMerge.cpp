/*
 * Merges staged import rows into the company and contact tables with set-based SQL, on the
 * caller's connection and inside the caller's transaction. clearSource removes an earlier import
 * made under the same source label. merge adds missing salutations and one company per new name,
 * writes each staged row's company number back into staging, then adds one contact per new company
 * and name pair. New record numbers are reserved in one block per table and handed out by
 * ROW_NUMBER in staging order, so the count query and the insert must see the same rows.
 */
#include "core/exchange/ImportMerge.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/exchange/ImportStaging.h"
#include "core/shell/Clock.h"

namespace zephra {
namespace {

// Returns the width of a register field from the schema definition, or 10 when the table or field
// is unknown.
int mergeWidth(const char* table, const char* field)
{
    const TableDef* t = SchemaDefinition::table(QLatin1String(table));
    const FieldDef* f = t ? t->field(QLatin1String(field)) : nullptr;
    return f ? f->width : 10;
}

// Contacts of the source that the clearing removes: those without meetings recorded.
const char* const kClearedContacts =
    "SELECT k.record FROM contact k WHERE k.impsrce = :s "
    "AND NOT EXISTS (SELECT 1 FROM visit v WHERE v.conrecno = k.record)";

} // namespace

ImportMerge::ImportMerge(DataStore& store, const QString& source)
    : m_store(store), m_db(store.db()), m_source(source)
{
}

// E.g. with a width of 10, "Spring fair list" becomes "Spring fai". merge stores the same cut
// value, so clearSource finds the rows that later import wrote.
QString ImportMerge::label(const QString& source)
{
    return source.left(mergeWidth("company", "impsrce"));
}

ImportMerge::ClearResult ImportMerge::clearSource()
{
    ClearResult r;
    const QString s = label(m_source);
    const QString removed = QLatin1String(kClearedContacts);
    // Returns how many rows the statement changed.
    auto run = [this, &s](const QString& sql) {
        SqlQuery q(m_db, sql);
        q.bind(QStringLiteral(":s"), s);
        q.exec();
        return q.numRowsAffected();
    };
    auto count = [this, &s](const QString& sql) {
        SqlQuery q(m_db, sql);
        q.bind(QStringLiteral(":s"), s);
        return q.scalar().toInt();
    };
    // Counted before any delete; these contacts stay because they have meetings.
    r.contactsKept = count(QStringLiteral("SELECT count(*) FROM contact k WHERE k.impsrce = :s AND EXISTS "
                                          "(SELECT 1 FROM visit v WHERE v.conrecno = k.record)"));
    // The link rows go first: kClearedContacts reads contact, so once the contacts are deleted the
    // subquery would find none of them.
    run(QStringLiteral("DELETE FROM confest WHERE conrecno IN (") + removed + QLatin1Char(')'));
    run(QStringLiteral("DELETE FROM groupdet WHERE conrecno IN (") + removed + QLatin1Char(')'));
    r.contactsRemoved = run(QStringLiteral("DELETE FROM contact WHERE record IN (") + removed + QLatin1Char(')'));
    // Listed after the contacts are removed, so only companies still holding a contact are named,
    // in name order; the delete below leaves exactly these companies.
    SqlQuery kept(m_db, QStringLiteral("SELECT c.name FROM company c WHERE c.impsrce = :s AND EXISTS "
                                       "(SELECT 1 FROM contact k WHERE k.corecno = c.record) ORDER BY c.name"));
    kept.bind(QStringLiteral(":s"), s);
    kept.exec();
    while (kept.next())
        r.keptCompanies << kept.value(0).toString();
    r.companiesRemoved = run(QStringLiteral("DELETE FROM company WHERE impsrce = :s AND NOT EXISTS "
                                            "(SELECT 1 FROM contact k WHERE k.corecno = company.record)"));
    return r;
}

int ImportMerge::sourceRecord()
{
    // The source list name is cut to the width of the contact source field, not of impsrce, so it
    // can differ from label.
    const QString name = m_source.left(mergeWidth("contact", "source"));
    // min(record) picks a single entry when several share the name.
    SqlQuery find(m_db, QStringLiteral("SELECT min(record) FROM source WHERE name = :n"));
    find.bind(QStringLiteral(":n"), name);
    const QVariant found = find.scalar();
    if (!found.isNull())
        return found.toInt();
    // The insert does not return the new record, so it is read back by name.
    SqlQuery add(m_db, QStringLiteral("INSERT INTO source (name) VALUES (:n)"));
    add.bind(QStringLiteral(":n"), name).exec();
    SqlQuery again(m_db, QStringLiteral("SELECT min(record) FROM source WHERE name = :n"));
    again.bind(QStringLiteral(":n"), name);
    return again.scalar().toInt();
}

ImportMerge::Result ImportMerge::merge(ImportStaging& staging)
{
    // Buffered rows must be in the table before any statement reads it.
    staging.flush();
    Result r;
    const Dialect& d = m_store.dialect();
    const QString S = d.quote(staging.tableName());
    const int source = sourceRecord();
    const QString sourceName = m_source.left(mergeWidth("contact", "source"));
    const QString impsrce = label(m_source);

    // Salutations the register lacks, in the order they first appear.
    SqlQuery(m_db, QStringLiteral("INSERT INTO salute (name) SELECT s.salut FROM ") + S +
                       QStringLiteral(" s WHERE s.salut <> '' AND NOT EXISTS (SELECT 1 FROM salute x WHERE x.name = "
                                      "s.salut) GROUP BY s.salut ORDER BY min(s.seq)"))
        .exec();

    // New companies: one per name the register lacks, with the values of its first row.
    const QString newCompanies = QStringLiteral("SELECT min(s.seq) AS seq FROM ") + S +
                                 QStringLiteral(" s WHERE NOT EXISTS (SELECT 1 FROM company c WHERE c.name = "
                                                "s.coname) GROUP BY s.coname");
    // Counted first, so exactly that many record numbers are reserved.
    r.companiesAdded = SqlQuery(m_db, QStringLiteral("SELECT count(*) FROM (") + newCompanies + QStringLiteral(") n"))
                           .scalar()
                           .toInt();
    if (r.companiesAdded > 0) {
        // E.g. three new companies with first at 100 get records 100, 101 and 102, in the order of
        // each name's first staged row.
        const int first = ReserveRecordNumbers(m_store, QStringLiteral("company"), r.companiesAdded);
        // Empty staged text becomes NULL through NULLIF; new companies start unselected and carry
        // the source label.
        SqlQuery add(m_db,
                     QStringLiteral("INSERT INTO company (record, name, add1, add2, add3, tel1, fax, email, contact, "
                                    "postcode, impsrce, selected) SELECT :first + ROW_NUMBER() OVER (ORDER BY n.seq) - 1, "
                                    "s.coname, NULLIF(s.add1, ''), NULLIF(s.add2, ''), NULLIF(s.add3, ''), "
                                    "NULLIF(s.tel1, ''), NULLIF(s.fax, ''), NULLIF(s.coemail, ''), "
                                    "NULLIF(s.cocontact, ''), NULLIF(s.postcode, ''), :src, :bFalse FROM (") +
                         newCompanies + QStringLiteral(") n JOIN ") + S + QStringLiteral(" s ON s.seq = n.seq"));
        add.bind(QStringLiteral(":first"), first);
        add.bind(QStringLiteral(":src"), impsrce);
        add.bind(QStringLiteral(":bFalse"), QVariant(false));
        add.exec();
    }

    // Each row's company: the first of that name.
    SqlQuery(m_db, QStringLiteral("UPDATE ") + S +
                       QStringLiteral(" SET corecno = (SELECT min(c.record) FROM company c WHERE c.name = ") + S +
                       QStringLiteral(".coname)"))
        .exec();

    // New contacts: one per company and name the register lacks.
    const QString newContacts = QStringLiteral("SELECT min(s.seq) AS seq FROM ") + S +
                                QStringLiteral(" s WHERE s.conname <> '' AND NOT EXISTS (SELECT 1 FROM contact k WHERE "
                                               "k.corecno = s.corecno AND k.name = s.conname) GROUP BY s.corecno, "
                                               "s.conname");
    // Rows with no contact name add none. A contact already under that company with that exact
    // name is left as it is.
    r.contactsAdded = SqlQuery(m_db, QStringLiteral("SELECT count(*) FROM (") + newContacts + QStringLiteral(") n"))
                          .scalar()
                          .toInt();
    if (r.contactsAdded > 0) {
        // Numbers are handed out the same way as for companies, following each pair's first staged
        // row.
        const int first = ReserveRecordNumbers(m_store, QStringLiteral("contact"), r.contactsAdded);
        // Each new contact gets today as its first-contact date, sex 'M', the salutation text with
        // its salute record (0 when there is none), and the source list name and record.
        SqlQuery add(m_db,
                     QStringLiteral("INSERT INTO contact (record, corecno, name, shortname, designate, hphone, email, "
                                    "firstcontact, sex, impsrce, salutation, saluterecno, source, sourcerecno, "
                                    "selected) SELECT :first + ROW_NUMBER() OVER (ORDER BY n.seq) - 1, s.corecno, "
                                    "s.conname, NULLIF(s.shortname, ''), NULLIF(s.designate, ''), NULLIF(s.hphone, ''), "
                                    "NULLIF(s.email, ''), :today, 'M', :src, NULLIF(s.salut, ''), "
                                    "COALESCE((SELECT min(x.record) FROM salute x WHERE x.name = s.salut), 0), "
                                    ":sourceName, :source, :bFalse FROM (") +
                         newContacts + QStringLiteral(") n JOIN ") + S + QStringLiteral(" s ON s.seq = n.seq"));
        add.bind(QStringLiteral(":first"), first);
        add.bind(QStringLiteral(":today"), Clock::today());
        add.bind(QStringLiteral(":src"), impsrce);
        add.bind(QStringLiteral(":sourceName"), sourceName);
        add.bind(QStringLiteral(":source"), source);
        add.bind(QStringLiteral(":bFalse"), QVariant(false));
        add.exec();
    }
    return r;
}

} // namespace zephra
