/*
 * Imports a mapped table file into the register in two passes inside one transaction. stage reads
 * each file row through the column mapping, fits each value to its register field and inserts the
 * non-blank rows into oimpsrce. merge then walks the staged rows in record order, finding or
 * adding one company for each run of equal company names and one contact for each row with an
 * address. Both passes check for Cancel after each row and throw a local exception that run
 * catches, so the commit is skipped and the summary holds only the cancel or the fault. Register
 * statistics are refreshed only after the commit.
 */
#include "core/imports/ImportOtherSourcesJob.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/contacts/FieldRules.h"
#include "core/imports/ImportFindOrAdd.h"
#include "core/imports/ImportMerge.h"
#include "core/imports/ImportTableFile.h"
#include "core/base/Clock.h"
#include <QElapsedTimer>

namespace zephra {
namespace {

// Thrown by stage or merge when Cancel is seen; run turns it into a cancelled summary.
struct OtherSourcesCancelled {};
// Carries the file reader's fault text out to run, which reports it as the summary's fault.
struct OtherSourcesFileFault {
    QString text;
};

// A text cut to the size of the register field it fills.
QString sourcesFit(const char* table, const char* field, const QString& value)
{
    const TableDef* t = SchemaDefinition::table(QLatin1String(table));
    const FieldDef* f = t ? t->field(QLatin1String(field)) : nullptr;
    // Only string fields are cut; with an unknown table or field, or another field type, the value
    // passes through whole.
    return f && f->type == FieldType::String ? value.left(f->width) : value;
}

// The width of a register field.
int sourcesWidth(const char* table, const char* field)
{
    const TableDef* t = SchemaDefinition::table(QLatin1String(table));
    const FieldDef* f = t ? t->field(QLatin1String(field)) : nullptr;
    // 0 for an unknown table or field, so in stage any non-empty value for it counts as too long
    // and goes through the fit routines.
    return f ? f->width : 0;
}

} // namespace

QString ImportOtherSourcesJob::Summary::text() const
{
    // Only contacts added count, not companies or staged rows: "1 record imported", "3 records
    // imported".
    QString t = QString::number(contactsAdded) + QStringLiteral(" record") +
                (contactsAdded == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" imported");
    if (emails.count() > 0)
        t += QStringLiteral("\n\n") + emails.text();
    const QString fitted = fit.summary();
    return fitted.isEmpty() ? t : t + QStringLiteral("\n\n") + fitted;
}

ImportOtherSourcesJob::ImportOtherSourcesJob(DataStore& store, Options options, QObject* parent)
    : LongJob(parent), m_store(store), m_options(std::move(options))
{
}

ImportOtherSourcesJob::Summary ImportOtherSourcesJob::run()
{
    Summary s;
    resetCancel();
    try {
        // Everything up to tx.commit() runs in this transaction; an exception thrown earlier skips
        // the commit.
        Transaction tx(m_store.db());
        Q_EMIT progress(0, 0, QStringLiteral("Extracting..."));
        // The staging table is emptied first so rows from an earlier run are not merged again.
        SqlQuery(m_store.db(), QStringLiteral("DELETE FROM oimpsrce")).exec();
        stage(s);
        // With no staged rows merge is skipped, so no salutation or source entry is looked up or
        // added.
        if (s.rowsStaged > 0)
            merge(s);
        tx.commit();
        RefreshRegisterStatistics(m_store.db(), s.contactsAdded);
        s.ok = true;
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
    } catch (const OtherSourcesCancelled&) {
        // Each handler starts from a fresh Summary, so counts and fit notes gathered before the
        // failure are not reported.
        s = Summary{};
        s.cancelled = true;
    } catch (const OtherSourcesFileFault& f) {
        s = Summary{};
        s.fault = f.text;
    } catch (const DbError& e) {
        s = Summary{};
        s.fault = e.userText();
    } catch (const std::exception& e) {
        s = Summary{};
        s.fault = LongJob::failureText(e);
    }
    return s;
}

void ImportOtherSourcesJob::stage(Summary& s)
{
    ImportTableFile file;
    // The first row is read as headings when the mapping says so.
    if (!file.open(m_options.file, m_options.mapping.firstRowHeadings))
        throw OtherSourcesFileFault{file.faultText()};
    SqlQuery add(m_store.db(), QStringLiteral("INSERT INTO oimpsrce (coname, conname, conemail, hphone) "
                                              "VALUES (:coname, :conname, :conemail, :hphone)"));
    static const char* const fields[] = {"coname", "conname", "conemail", "hphone"};
    // The register field each value fills and what the summary calls it; the handphone stays
    // in the staging table only.
    struct Target {
        const char* table;
        const char* field;
        const char* caption;
    };
    static const Target targets[] = {{"company", "name", "Company name"},
                                     {"contact", "name", "Contact name"},
                                     {"contact", "email", "E-mail"},
                                     {"oimpsrce", "hphone", "Handphone"}};
    const QString importing = QStringLiteral("Importing...");
    QElapsedTimer shown;
    shown.start();
    QStringList row;
    // rowNumber counts file lines as the file shows them: with a heading row the first data row is
    // reported as row 2.
    qint64 rowNumber = m_options.mapping.firstRowHeadings ? 1 : 0;
    while (file.next(row)) {
        ++rowNumber;
        bool blank = true;
        // fields and targets are indexed by the mapping's target number, so their order must
        // follow ImportWizardMapping's targets and TargetCount must not exceed their four entries.
        for (int t = 0; t < ImportWizardMapping::TargetCount; ++t) {
            const int c = m_options.mapping.column[size_t(t)];
            // An unmapped (negative) column or a row shorter than the mapping gives an empty
            // value; others are flattened to one line and trimmed.
            QString value = c >= 0 && c < row.size() ? ImportFit::oneLine(row.at(c)).trimmed() : QString();
            blank = blank && value.isEmpty();
            const Target& to = targets[t];
            const int width = sourcesWidth(to.table, to.field);
            // A value over the width goes through the summary's fit, which returns what is stored
            // and is told the caption and row; e-mail addresses take their own fitting.
            if (value.size() > width) {
                const QString where = QStringLiteral("row ") + QString::number(rowNumber);
                value = t == ImportWizardMapping::Email
                            ? s.fit.fitEmail(value, width, QLatin1String(to.caption), where)
                            : s.fit.fitText(value, width, QLatin1String(to.caption), where);
            }
            // Every placeholder is bound on each row, so no value from the previous row carries
            // over.
            add.bind(QLatin1Char(':') + QLatin1String(fields[t]), value);
        }
        if (!blank) { // an empty line of the file names no company and no one
            add.exec();
            ++s.rowsStaged;
        }
        // Progress is emitted at most about every 100 ms rather than per row.
        if (shown.elapsed() >= 100) {
            Q_EMIT progress(file.progressDone(), file.progressTotal(), importing);
            shown.restart();
        }
        // Cancel is checked after each row is staged or passed over.
        if (isCancelled())
            throw OtherSourcesCancelled{};
    }
    // next returning false means the end or a fault; a non-empty fault text tells them apart and
    // discards the whole run.
    if (!file.faultText().isEmpty())
        throw OtherSourcesFileFault{file.faultText()};
}

void ImportOtherSourcesJob::merge(Summary& s)
{
    const QString merging = QStringLiteral("Merging...");
    Q_EMIT progress(0, s.rowsStaged, merging);
    QSqlDatabase db = m_store.db();
    const QString none = QStringLiteral("<none>");
    const QString sourceName = sourcesFit("source", "name", m_options.source);
    const int salute = ImportFindOrAdd::selfNumbered(m_store, QStringLiteral("salute"), none);
    const int source = ImportFindOrAdd::selfNumbered(m_store, QStringLiteral("source"), sourceName);
    const QString impsrce = ImportMerge::label(m_options.source);

    SqlQuery findCompany(db, QStringLiteral("SELECT min(record) FROM company WHERE name = :name"));
    SqlQuery addCompany(db, QStringLiteral("INSERT INTO company (record, name, selected) VALUES (:rec, :name, :bFalse)"));
    SqlQuery findContact(db, QStringLiteral("SELECT min(record) FROM contact WHERE corecno = :co AND name = :name"));
    SqlQuery addContact(db, QStringLiteral(
        "INSERT INTO contact (record, corecno, firstcontact, name, shortname, email, impsrce, selected, sex, "
        "salutation, saluterecno, source, sourcerecno) VALUES (:rec, :co, :first, :name, :short, :email, :impsrce, "
        ":bFalse, 'M', :salutation, :salute, :source, :sourcerec)"));
    // Record order is the order of staging, so runs of equal company names follow the file; a name
    // that comes back after another company is looked up again by name.
    SqlQuery rows(db, QStringLiteral("SELECT coname, conname, conemail FROM oimpsrce ORDER BY record"));
    rows.exec();

    QString groupName;
    int company = -1;
    qint64 done = 0;
    while (rows.next()) {
        ++done;
        const QString coname = rows.value(0).toString();
        // company < 0 makes the first row open a group even when its company name is empty and so
        // equals the initial groupName.
        if (company < 0 || coname != groupName) {
            // A new group of consecutive rows naming the same company.
            groupName = coname;
            // The name is cut to its field before both find and add, so a company already stored
            // under the cut name is found rather than added twice.
            const QString name = sourcesFit("company", "name", coname.isEmpty() ? QStringLiteral("OTHER SOURCES") : coname);
            findCompany.bind(QStringLiteral(":name"), name);
            addCompany.bind(QStringLiteral(":name"), name);
            company = ImportFindOrAdd::record(m_store, findCompany, QStringLiteral("company"), addCompany);
        }
        // The company is found or added before this check, so a row with a company but no address
        // still brings its company.
        const QString given = rows.value(2).toString();
        if (given.isEmpty())
            continue;
        const QString named = rows.value(1).toString();
        // check gives the address to store, or empty when it is left out; the note names the
        // place, such as "row 4, " and the contact name, or the company name when the row names no
        // one. done counts staged rows, so blank file lines are not counted.
        const QString email = s.emails.check(given, FieldRules::width(QStringLiteral("contact"), QStringLiteral("email")),
                                             [&] { return QStringLiteral("row %1, ").arg(done) + (named.isEmpty() ? coname : named); });
        if (email.isEmpty() && named.isEmpty())
            continue; // named by its address only, and that is not one
        // A row naming no one takes its address as the contact name, and the short name is the
        // part before the first '@'; a name without '@' is its own short name.
        const QString person = sourcesFit("contact", "name", named.isEmpty() ? email : named);
        const qsizetype at = person.indexOf(QLatin1Char('@'));
        findContact.bind(QStringLiteral(":co"), company).bind(QStringLiteral(":name"), person);
        addContact.bind(QStringLiteral(":co"), company)
            .bind(QStringLiteral(":first"), Clock::today())
            .bind(QStringLiteral(":name"), person)
            .bind(QStringLiteral(":short"), sourcesFit("contact", "shortname", at < 0 ? person : person.left(at)))
            .bind(QStringLiteral(":email"), sourcesFit("contact", "email", email))
            .bind(QStringLiteral(":impsrce"), impsrce)
            .bind(QStringLiteral(":salutation"), sourcesFit("contact", "salutation", none))
            .bind(QStringLiteral(":salute"), salute)
            .bind(QStringLiteral(":source"), sourcesFit("contact", "source", m_options.source))
            .bind(QStringLiteral(":sourcerec"), source);
        bool added = false;
        ImportFindOrAdd::record(m_store, findContact, QStringLiteral("contact"), addContact, &added);
        if (added)
            ++s.contactsAdded;
        report(done, s.rowsStaged, merging, 64);
        if (isCancelled())
            throw OtherSourcesCancelled{};
    }
}

} // namespace zephra
