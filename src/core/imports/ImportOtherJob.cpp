/*
 * Imports customers or contacts from another program's data into the register: an accounting
 * program's dBase customer table (Windows or DOS), or a former version's SQLite data file. run
 * checks the source directory and file, then hands off to importAccounting or importFormer, which
 * do all their writes inside one Transaction and commit only at the end. Every value passes
 * through otherValue to fit its register field, with cuts counted in the Summary's fit, and e-mail
 * addresses go through the Summary's address check. A Cancel throws OtherImportCancelled out of
 * the row loops, leaving the transaction uncommitted, and run turns it, or any failure, into a
 * fresh Summary.
 */
#include "core/imports/ImportOtherJob.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/imports/ImportDbfTable.h"
#include "core/imports/ImportFindOrAdd.h"
#include "core/imports/ImportFit.h"
#include "core/imports/ImportMerge.h"
#include "core/base/Clock.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <vector>

namespace zephra {
namespace {

// Thrown by the checkCancel lambdas to leave the row loops at once; run catches it and returns a
// summary with only the kind and cancelled set.
struct OtherImportCancelled {};

QString otherPlural(int n, const char* word)
{
    // For example, otherPlural(1, "contact") gives "1 contact", while 0 or 3 get the plural "s".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

const FieldDef* otherField(const char* table, const QString& field)
{
    // Null when the table or the field is not in the schema; otherValue then passes the value
    // through unchanged.
    const TableDef* t = SchemaDefinition::table(QLatin1String(table));
    return t ? t->field(field) : nullptr;
}

int otherWidth(const char* table, const char* field)
{
    const FieldDef* f = otherField(table, QLatin1String(field));
    // 0 when the field is unknown, which the address check receives as the width.
    return f ? f->width : 0;
}

// What the summary calls a register field another program's value fills.
QString otherCaption(const char* table, const QString& field)
{
    // Field names not listed here appear under their own name, so "remarks" shows as "Company
    // remarks".
    static const QHash<QString, QString> names{
        {QStringLiteral("name"), QStringLiteral("name")},          {QStringLiteral("add1"), QStringLiteral("address")},
        {QStringLiteral("add2"), QStringLiteral("address")},       {QStringLiteral("add3"), QStringLiteral("address")},
        {QStringLiteral("tel1"), QStringLiteral("telephone")},     {QStringLiteral("tel2"), QStringLiteral("telephone")},
        {QStringLiteral("fax"), QStringLiteral("fax")},            {QStringLiteral("email"), QStringLiteral("e-mail")},
        {QStringLiteral("website"), QStringLiteral("web site")},   {QStringLiteral("contact"), QStringLiteral("contact person")},
        {QStringLiteral("postcode"), QStringLiteral("postcode")},  {QStringLiteral("code"), QStringLiteral("code")},
        {QStringLiteral("hphone"), QStringLiteral("handphone")},   {QStringLiteral("designate"), QStringLiteral("designation")},
        {QStringLiteral("shortname"), QStringLiteral("short name")}, {QStringLiteral("dphone"), QStringLiteral("direct phone")},
        {QStringLiteral("dfax"), QStringLiteral("direct fax")}};
    QString t = QLatin1String(table);
    // Capitalises the table name, so ("company", "tel1") reads "Company telephone"; every caller
    // passes a non-empty literal table name.
    t[0] = t.at(0).toUpper();
    return t + QLatin1Char(' ') + names.value(field, field);
}

// A value from another program's row, made to fit the register field it fills: control
// characters removed (a memo keeps its line breaks), a text cut to the field's width, an
// e-mail address too long for its field left out. With `fit`, what was cut or left out is
// counted there under the value's place `where`.
QVariant otherValue(const char* table, const QString& field, const QVariant& value, ImportFit* fit = nullptr,
                    const QString& where = {})
{
    const FieldDef* f = otherField(table, field);
    // A NULL stays NULL, so missing source columns reach the UPDATE as NULL rather than as an
    // empty text.
    if (value.isNull() || !f)
        return value;
    switch (f->type) {
    case FieldType::String: {
        const QString text = ImportFit::oneLine(value.toString());
        // A text within the field's width is returned whole; only longer texts reach the cutting
        // below.
        if (text.size() <= f->width)
            return text;
        const bool email = field == QLatin1String("email");
        // Without a fit record an over-long address becomes empty instead of being shortened,
        // because a shortened address is no longer the same address; other texts are cut to
        // cutLength.
        if (!fit)
            return email ? QString() : text.left(ImportFit::cutLength(text, f->width));
        const QString caption = otherCaption(table, field);
        // With a fit record, the record does the cut or the drop and notes it under the caption
        // and the place, for the summary.
        return email ? fit->fitEmail(text, f->width, caption, where) : fit->fitText(text, f->width, caption, where);
    }
    case FieldType::Memo:
        return ImportFit::memo(value.toString());
    case FieldType::Boolean:
        // Converted so the bound value has the column's type; a NULL has already returned above.
        return QVariant(value.toBool());
    case FieldType::Integer:
        return QVariant(value.toInt());
    default:
        return value;
    }
}

bool otherSameDirectory(const QString& a, const QString& b)
{
    // canonicalFilePath is empty for a path that does not exist, so a match only counts when both
    // resolve.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && ca == cb)
        return true;
    // Otherwise compares cleaned paths ignoring case, so "C:/Data/" and "c:/data" count as the
    // same directory even before either exists.
    return QDir::cleanPath(a).toUpper() == QDir::cleanPath(b).toUpper();
}

// "UPDATE table SET f1 = :f1, ... WHERE record = :rec"
QString otherUpdateSql(const char* table, const QStringList& fields)
{
    // Each placeholder is named after its field, which is why callers bind QLatin1Char(':') +
    // field.
    QStringList sets;
    for (const QString& f : fields)
        sets << f + QStringLiteral(" = :") + f;
    return QStringLiteral("UPDATE ") + QLatin1String(table) + QStringLiteral(" SET ") +
           sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE record = :rec");
}

// An address of the former register as it may be stored (NULL stays NULL).
QVariant otherEmail(ImportEmailCheck& emails, const char* table, const QVariant& value, const QString& where)
{
    // NULL passes unchecked; otherwise the check gets the table's e-mail width and a lambda that
    // returns the label of where the address came from.
    if (value.isNull())
        return value;
    return emails.check(value.toString(), otherWidth(table, "email"), [&where] { return where; });
}

// One customer kept from the accounting file, in the field order used by the aggregate
// initialisation in importAccounting.
struct AccountingRow {
    QString code, name, add1, add2, add3, tel1, tel2, fax, email, website, person;
    int row = 0; // the row of the file, from 1
};

} // namespace

// For a former-version import with rows=1, contactsCleared=2, companiesCleared=1 this reads "2
// previous contacts and 1 company cleared" then "1 contact added/updated"; the address and fit
// reports follow, each after a blank line.
QString ImportOtherJob::Summary::text() const
{
    QString t = otherPlural(rows, "contact") + QStringLiteral(" added/updated");
    if (kind == Kind::FormerVersion) {
        QString cleared = otherPlural(contactsCleared, "previous contact");
        if (companiesCleared > 0)
            cleared += QStringLiteral(" and ") + QString::number(companiesCleared) +
                       (companiesCleared == 1 ? QStringLiteral(" company") : QStringLiteral(" companies"));
        t = cleared + QStringLiteral(" cleared\n") + t;
    }
    if (emails.count() > 0)
        t += QStringLiteral("\n\n") + emails.text();
    const QString fitted = fit.summary();
    if (!fitted.isEmpty())
        t += QStringLiteral("\n\n") + fitted;
    return t;
}

ImportOtherJob::ImportOtherJob(DataStore& store, Options options, QObject* parent)
    : LongJob(parent), m_store(store), m_options(std::move(options))
{
}

QString ImportOtherJob::expectedFile(Kind kind)
{
    // The accounting kinds have fixed file names; a former version's file carries the same name as
    // this register's own data file.
    switch (kind) {
    case Kind::WindowsAccounting:
        return QStringLiteral("ARDATA.DAT");
    case Kind::DosAccounting:
        return QStringLiteral("ARPAC.DAT");
    case Kind::FormerVersion:
        break;
    }
    return DataStore::fileName();
}

QString ImportOtherJob::findFile(const QString& location, const QString& name)
{
    // A blank location gives an empty result rather than searching the current directory.
    if (location.trimmed().isEmpty())
        return {};
    const QDir dir(location);
    // Hidden files are listed too; the returned path keeps the name as it is spelled on disk.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(f);
    return {};
}

// Checks run in order: blank, no expected name (nothing more checked), same directory as the data,
// file missing; an empty result means the location passes.
QString ImportOtherJob::checkLocation(const QString& location, const QString& dataDir, const QString& expected)
{
    if (location.trimmed().isEmpty())
        return QStringLiteral("Directory cannot be blank");
    if (expected.isEmpty())
        return {};
    if (otherSameDirectory(location.trimmed(), dataDir))
        return QStringLiteral("Source location cannot be the same as the target directory");
    if (findFile(location.trimmed(), expected).isEmpty())
        return QStringLiteral("Import file ") + expected + QStringLiteral(" not found");
    return {};
}

ImportOtherJob::Summary ImportOtherJob::run()
{
    Summary s;
    s.kind = m_options.kind;
    // Clears a Cancel left from an earlier run so this run does not stop at its first check.
    resetCancel();
    const QString expected = expectedFile(m_options.kind);
    // Both checks are repeated here, before any transaction, and end with warning set and ok left
    // false.
    if (otherSameDirectory(m_options.location, m_store.dataDir())) {
        s.warning = true;
        s.fault = QStringLiteral("Source location cannot be the same as the target directory");
        return s;
    }
    if (findFile(m_options.location, expected).isEmpty()) {
        s.warning = true;
        // The missing file is named in native separators and upper case.
        s.fault = QStringLiteral("File ") + QDir::toNativeSeparators(QDir(m_options.location).filePath(expected)).toUpper() +
                  QStringLiteral(" not found");
        return s;
    }
    Q_EMIT progress(0, 0, QStringLiteral("Extracting..."));
    try {
        if (m_options.kind == Kind::FormerVersion)
            importFormer(s);
        else
            importAccounting(s);
    } catch (const OtherImportCancelled&) {
        // Each failure starts a fresh Summary keeping only the kind, so counts, address and fit
        // reports from the uncommitted work are not shown.
        s = Summary{};
        s.kind = m_options.kind;
        s.cancelled = true;
    } catch (const DbError& e) {
        s = Summary{};
        s.kind = m_options.kind;
        s.fault = e.userText();
    } catch (const std::exception& e) {
        s = Summary{};
        s.kind = m_options.kind;
        s.fault = LongJob::failureText(e);
    }
    // Completed is reported only when the importer set ok; a fault set inside an importer returns
    // without it.
    if (s.ok)
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
    return s;
}

void ImportOtherJob::importAccounting(Summary& s)
{
    // The DOS file has no website field and holds non-debtors, which are skipped.
    const bool dos = m_options.kind == Kind::DosAccounting;
    const QString path = findFile(m_options.location, expectedFile(m_options.kind));
    ImportDbfTable table;
    if (!table.open(path)) {
        s.fault = QStringLiteral("The file ") + QDir::toNativeSeparators(path) +
                  QStringLiteral(" cannot be read as a dBase table");
        return;
    }
    // The code is the key that finds a customer's company again, so a table without it cannot be
    // imported.
    const int code = table.fieldIndex(QStringLiteral("arpcode"));
    if (code < 0) {
        s.fault = QStringLiteral("The file ") + QDir::toNativeSeparators(path) + QStringLiteral(" has no field ARPCODE");
        return;
    }
    auto idx = [&table](const char* name) { return table.fieldIndex(QLatin1String(name)); };
    const int name = idx("arpname"), add1 = idx("arpadd1"), add2 = idx("arpadd2"), add3 = idx("arpadd3"),
              tel1 = idx("arptel1"), tel2 = idx("arptel2"), fax = idx("arpfax"), email = idx("arpemail"),
              website = dos ? -1 : idx("arpwebsite"), person = idx("arpcp"), debtor = idx("debtor");
    std::vector<AccountingRow> rows;
    int present = 0;
    // Deleted rows are skipped and not counted; present counts every live row, including
    // non-debtors and codeless ones, so "No data" means no live rows at all.
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.isDeleted(r))
            continue;
        ++present;
        if (dos && !table.logical(r, debtor))
            continue;
        AccountingRow a{table.text(r, code), table.text(r, name),  table.text(r, add1),    table.text(r, add2),
                        table.text(r, add3), table.text(r, tel1),  table.text(r, tel2),    table.text(r, fax),
                        table.text(r, email), table.text(r, website), table.text(r, person), r + 1};
        if (a.code.isEmpty())
            continue; // a customer without a code cannot be found again
        // Each address is checked once here, labelled "customer <code>", before anything is
        // written.
        a.email = s.emails.check(a.email, otherWidth("contact", "email"),
                                 [&a] { return QStringLiteral("customer ") + a.code; });
        rows.push_back(std::move(a));
    }
    if (present == 0) {
        s.warning = true;
        s.fault = QStringLiteral("No data available in source table");
        return;
    }

    QSqlDatabase db = m_store.db();
    Transaction tx(db);
    const qint64 total = qint64(rows.size());
    auto checkCancel = [this] {
        if (isCancelled())
            throw OtherImportCancelled{};
    };
    // For each kept row's code, removes the special-occasion links and group memberships of
    // contacts under companies with that code, then those contacts, then the companies; the order
    // matters because each subquery finds its rows through the tables deleted after it.
    if (m_options.clearFirst) {
        const QString removing = dos ? QStringLiteral("Removing Data...") : QStringLiteral("Removing...");
        const QString ofCode = QStringLiteral("SELECT k.record FROM contact k JOIN company c ON c.record = k.corecno "
                                              "WHERE c.code = :code");
        SqlQuery fest(db, QStringLiteral("DELETE FROM confest WHERE conrecno IN (") + ofCode + QLatin1Char(')'));
        SqlQuery groups(db, QStringLiteral("DELETE FROM groupdet WHERE conrecno IN (") + ofCode + QLatin1Char(')'));
        SqlQuery contacts(db, QStringLiteral("DELETE FROM contact WHERE corecno IN "
                                             "(SELECT record FROM company WHERE code = :code)"));
        SqlQuery companies(db, QStringLiteral("DELETE FROM company WHERE code = :code"));
        for (qint64 i = 0; i < total; ++i) {
            const QString& c = rows[size_t(i)].code;
            for (SqlQuery* q : {&fest, &groups, &contacts, &companies})
                q->bind(QStringLiteral(":code"), otherValue("company", QStringLiteral("code"), c)).exec();
            report(i + 1, total, removing, 64);
            // Progress and a cancel check after each code, so Cancel stops between rows.
            checkCancel();
        }
    }

    const QString importing = QStringLiteral("Importing...");
    const QString impsrce = ImportMerge::label(m_options.source);
    const QStringList companyFields{QStringLiteral("name"), QStringLiteral("add1"),  QStringLiteral("add2"),
                                    QStringLiteral("add3"), QStringLiteral("tel1"),  QStringLiteral("tel2"),
                                    QStringLiteral("fax"),  QStringLiteral("email"), QStringLiteral("website"),
                                    QStringLiteral("contact"), QStringLiteral("impsrce"), QStringLiteral("selected")};
    const QStringList contactFields{QStringLiteral("firstcontact"), QStringLiteral("name"), QStringLiteral("email"),
                                    QStringLiteral("impsrce"), QStringLiteral("selected")};
    // min(record): when several companies share a code, the lowest-numbered one is updated.
    SqlQuery findCompany(db, QStringLiteral("SELECT min(record) FROM company WHERE code = :code"));
    // A new company gets only record, code and name here; the remaining fields come from
    // setCompany right after.
    SqlQuery addCompany(db, QStringLiteral("INSERT INTO company (record, code, name, selected) "
                                           "VALUES (:rec, :code, :name, :bFalse)"));
    SqlQuery setCompany(db, otherUpdateSql("company", companyFields));
    // Finds the company's lowest-numbered contact whatever its name, so that contact is renamed to
    // the customer's contact person and given the address.
    SqlQuery findContact(db, QStringLiteral("SELECT min(record) FROM contact WHERE corecno = :co"));
    SqlQuery addContact(db, QStringLiteral("INSERT INTO contact (record, corecno, name, sex, selected) "
                                           "VALUES (:rec, :co, :name, 'M', :bFalse)"));
    SqlQuery setContact(db, otherUpdateSql("contact", contactFields));
    for (qint64 i = 0; i < total; ++i) {
        const AccountingRow& a = rows[size_t(i)];
        const QString where = QStringLiteral("row ") + QString::number(a.row);
        const QVariant codeValue = otherValue("company", QStringLiteral("code"), a.code, &s.fit, where);
        findCompany.bind(QStringLiteral(":code"), codeValue);
        addCompany.bind(QStringLiteral(":code"), codeValue)
            .bind(QStringLiteral(":name"), otherValue("company", QStringLiteral("name"), a.name));
        const int company = ImportFindOrAdd::record(m_store, findCompany, QStringLiteral("company"), addCompany);
        // In the order of companyFields; its twelfth entry, selected, is bound separately below.
        const QString companyValues[] = {a.name, a.add1, a.add2, a.add3,    a.tel1,   a.tel2,
                                         a.fax,  a.email, a.website, a.person, impsrce};
        for (int f = 0; f < 11; ++f)
            setCompany.bind(QLatin1Char(':') + companyFields.at(f),
                            otherValue("company", companyFields.at(f), companyValues[f], &s.fit, where));
        setCompany.bind(QStringLiteral(":selected"), QVariant(false)).bind(QStringLiteral(":rec"), company).exec();
        if (!a.person.isEmpty()) {
            findContact.bind(QStringLiteral(":co"), company);
            addContact.bind(QStringLiteral(":co"), company)
                .bind(QStringLiteral(":name"), otherValue("contact", QStringLiteral("name"), a.person));
            const int contact = ImportFindOrAdd::record(m_store, findContact, QStringLiteral("contact"), addContact);
            // firstcontact is set to today for every written contact, including one that already
            // existed.
            setContact.bind(QStringLiteral(":firstcontact"), Clock::today())
                .bind(QStringLiteral(":name"), otherValue("contact", QStringLiteral("name"), a.person, &s.fit, where))
                .bind(QStringLiteral(":email"), otherValue("contact", QStringLiteral("email"), a.email, &s.fit, where))
                .bind(QStringLiteral(":impsrce"), impsrce)
                .bind(QStringLiteral(":selected"), QVariant(false))
                .bind(QStringLiteral(":rec"), contact)
                .exec();
        }
        report(i + 1, total, importing, 64);
        checkCancel();
    }
    // Committed only after every row succeeded; an exception before this leaves all removals and
    // additions uncommitted.
    tx.commit();
    RefreshRegisterStatistics(db, total);
    // Counts the customers kept, whether or not a contact person was written for them.
    s.rows = int(total);
    s.ok = true;
}

namespace {

// Why the former data file cannot be imported (it is no database, or a damaged one), empty
// when its structure checks out. The message names that file: the register being imported
// into is not the one to repair.
QString formerFileProblem(QSqlDatabase old, const QString& path)
{
    // Shown in native separators so the user can find the file.
    const QString file = QDir::toNativeSeparators(path);
    try {
        // quick_check(1) stops at the first problem; its single row is "ok" when the structure
        // checks out, else that problem's text, shown in parentheses.
        SqlQuery check(old, QStringLiteral("PRAGMA quick_check(1)"));
        const QString verdict = check.scalar().toString();
        if (verdict.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0)
            return {};
        return QStringLiteral("The file %1 is damaged and cannot be imported (%2).").arg(file, verdict);
    } catch (const DbError& e) {
        // SQLite failing to read the file at all raises a DbError, distinguishing a non-database
        // from a damaged one.
        if (e.reason() == DbError::Reason::NotADatabase)
            return QStringLiteral("The file %1 is not a data file of this program and cannot be imported.").arg(file);
        return QStringLiteral("The file %1 is damaged and cannot be imported.").arg(file);
    }
}

} // namespace

void ImportOtherJob::importFormer(Summary& s)
{
    // A fresh connection name per run, so repeated imports never reuse a registered connection;
    // atomic so two threads never draw the same number.
    static std::atomic<int> serial{0};
    const QString connection = QStringLiteral("formerimport%1").arg(++serial);
    const QString path = findFile(m_options.location, DataStore::fileName());
    // Exceptions are kept here and rethrown only after removeDatabase, which needs every handle to
    // the connection (the inner block's `old`) to be gone first.
    std::exception_ptr failure;
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // The path goes to the driver as a file name, never into a statement; the older data
        // directory is opened read-only, so the import cannot change it.
        old.setDatabaseName(path);
        old.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // An open failure is a fault with the driver's text; nothing is merged.
        if (!old.open()) {
            s.fault = QStringLiteral("The former data directory cannot be opened: ") + old.lastError().text();
        } else if (const QString problem = formerFileProblem(old, path); !problem.isEmpty()) {
            s.fault = problem;
        } else {
            try {
                mergeFormer(old, s);
            } catch (const DbError& e) {
                // Damage met while reading: the former file's, when it is the one that fails its check.
                const QString problem = e.reason() == DbError::Reason::Damaged ||
                                                e.reason() == DbError::Reason::NotADatabase
                                            ? formerFileProblem(old, path)
                                            : QString();
                if (problem.isEmpty()) {
                    failure = std::current_exception();
                } else {
                    // A fresh summary, as in run, so counts from the abandoned merge do not show.
                    s = Summary{};
                    s.kind = m_options.kind;
                    s.fault = problem;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        old.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// Reads columns of a table of the former version that may predate some of them: a column the
// older schema lacks reads as NULL. Names come from the fixed lists below, never from outside.
QString formerSelect(const QStringList& present, const char* table, const QStringList& wanted, const QString& tail)
{
    // For present {record, name} and wanted {record, name, postcode} this gives "SELECT record,
    // name, NULL AS postcode FROM company" plus the tail; present is matched ignoring case.
    QStringList cols;
    for (const QString& w : wanted)
        cols << (present.contains(w, Qt::CaseInsensitive) ? w : QStringLiteral("NULL AS ") + w);
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           QLatin1String(table) + tail;
}

// Lists copied before any company or contact; festival serves only the special-occasion links.
const char* const kFormerLists[] = {"business", "town", "area", "source", "salute", "festival"};

bool formerNumbered(const QString& list)
{
    // Rows of source and salute are inserted without a record number; the other lists get one from
    // NextRecordNumber.
    return list != QLatin1String("source") && list != QLatin1String("salute");
}

} // namespace

void ImportOtherJob::mergeFormer(QSqlDatabase old, Summary& s)
{
    // The former data directory is a SQLite file, whatever engine this register runs on.
    const Dialect& d = DataStore::dialectFor(old);
    QHash<QString, QStringList> oldColumns;
    // Both company and contact must exist in the former file; the lists and confest are optional.
    const QStringList oldTables = d.allTables(old);
    auto hasTable = [&oldTables](const QString& t) { return oldTables.contains(t, Qt::CaseInsensitive); };
    for (const QString& t : {QStringLiteral("company"), QStringLiteral("contact")}) {
        if (!hasTable(t)) {
            s.fault = QStringLiteral("The former data directory holds no table ") + t.toUpper();
            return;
        }
    }
    // Keys are lower-cased so the lower-case lookups below match whatever case the former file
    // used.
    for (const QString& t : oldTables)
        oldColumns.insert(t.toLower(), d.columns(old, t));
    // A former file without companies ends with a warning before any transaction is opened.
    if (SqlQuery(old, QStringLiteral("SELECT count(*) FROM company")).scalar().toInt() == 0) {
        s.warning = true;
        s.fault = QStringLiteral("No data available in source table");
        return;
    }

    // The former lists: record -> name.
    QHash<QString, QHash<int, QString>> oldNames;
    // oldNames maps each former list's record numbers to names; an absent list leaves its map
    // empty.
    for (const char* list : kFormerLists) {
        const QString l = QLatin1String(list);
        if (!hasTable(l))
            continue;
        SqlQuery q(old, formerSelect(oldColumns.value(l), list, {QStringLiteral("record"), QStringLiteral("name")},
                                     QStringLiteral(" ORDER BY record")));
        q.exec();
        while (q.next())
            oldNames[l].insert(q.value(0).toInt(), q.value(1).toString());
    }

    QSqlDatabase db = m_store.db();
    Transaction tx(db);
    auto checkCancel = [this] {
        if (isCancelled())
            throw OtherImportCancelled{};
    };
    if (m_options.clearFirst) {
        Q_EMIT progress(0, 0, QStringLiteral("Removing..."));
        // Each step re-reports progress and returns false once Cancel is pressed, which
        // clearSource reports as stopped.
        const ImportMerge::ClearResult cleared = ImportMerge(m_store, m_options.source).clearSource([this](qint64, qint64) {
            Q_EMIT progress(0, 0, QStringLiteral("Removing..."));
            return !isCancelled();
        });
        if (cleared.stopped)
            throw OtherImportCancelled{};
        s.contactsCleared = cleared.contactsRemoved;
        s.companiesCleared = cleared.companiesRemoved;
    }

    // The lists first, so every lookup of a row finds its entry.
    QHash<QString, QHash<QString, int>> localRecords;
    for (const char* list : kFormerLists) {
        const QString l = QLatin1String(list);
        QHash<QString, int>& local = localRecords[l];
        auto loadLocal = [&] {
            local.clear();
            // Read in descending record order and inserted over earlier entries, so for two rows
            // named alike (records 7 and 3) the name maps to 3.
            SqlQuery q(db, QStringLiteral("SELECT record, name FROM ") + l + QStringLiteral(" ORDER BY record DESC"));
            q.exec();
            while (q.next())
                local.insert(q.value(1).toString(), q.value(0).toInt()); // the lowest record wins
        };
        loadLocal();
        const QHash<int, QString>& names = oldNames.value(l);
        QList<int> keys = names.keys();
        std::sort(keys.begin(), keys.end());
        bool added = false;
        // Former entries are added in their record order, with names fitted as lookup fits them;
        // empty or already present names are skipped.
        for (int k : keys) {
            const QVariant name = otherValue(list, QStringLiteral("name"), names.value(k), &s.fit,
                                             l + QStringLiteral(" record ") + QString::number(k));
            if (name.toString().isEmpty() || local.contains(name.toString()))
                continue;
            if (formerNumbered(l)) {
                SqlQuery add(db, QStringLiteral("INSERT INTO ") + l + QStringLiteral(" (record, name) VALUES (:rec, :name)"));
                add.bind(QStringLiteral(":rec"), NextRecordNumber(m_store, l)).bind(QStringLiteral(":name"), name).exec();
            } else {
                SqlQuery add(db, QStringLiteral("INSERT INTO ") + l + QStringLiteral(" (name) VALUES (:name)"));
                add.bind(QStringLiteral(":name"), name).exec();
            }
            // A placeholder so a second former record with the same fitted name is not added
            // again; the reload below replaces it with the real record.
            local.insert(name.toString(), -1);
            added = true;
        }
        if (added)
            loadLocal();
    }
    // Maps a former record number to this register's record through the former name, fitted
    // without counting; NULL, an unknown record or an unmatched name gives -1, which is what then
    // gets bound.
    auto lookup = [&](const char* list, const QVariant& oldRecord) -> int {
        if (oldRecord.isNull())
            return -1;
        const QString name = oldNames.value(QLatin1String(list)).value(oldRecord.toInt());
        return localRecords.value(QLatin1String(list)).value(otherValue(list, QStringLiteral("name"), name).toString(), -1);
    };

    const QStringList companyCopy{QStringLiteral("code"), QStringLiteral("add1"),    QStringLiteral("add2"),
                                  QStringLiteral("add3"), QStringLiteral("tel1"),    QStringLiteral("tel2"),
                                  QStringLiteral("fax"),  QStringLiteral("email"),   QStringLiteral("remarks"),
                                  QStringLiteral("website"), QStringLiteral("contact"), QStringLiteral("postcode")};
    const QStringList companyLists{QStringLiteral("busirecno"),  QStringLiteral("busirecno2"),
                                   QStringLiteral("busirecno3"), QStringLiteral("busirecno4"),
                                   QStringLiteral("busirecno5"), QStringLiteral("townrecno"),
                                   QStringLiteral("arearecno")};
    // Parallel to companyLists by index: the five business columns look up business, then town,
    // then area.
    const char* const companyListOf[] = {"business", "business", "business", "business", "business", "town", "area"};
    const QStringList contactCopy{
        QStringLiteral("salutation"), QStringLiteral("shortname"), QStringLiteral("designate"),
        QStringLiteral("hphone"),     QStringLiteral("email"),     QStringLiteral("remarks"),
        QStringLiteral("bdate"),      QStringLiteral("selected"),  QStringLiteral("firstcontact"),
        QStringLiteral("recurcontact"), QStringLiteral("sex"),     QStringLiteral("processed"),
        QStringLiteral("source"),     QStringLiteral("dphone"),    QStringLiteral("dfax"),
        QStringLiteral("allowdup"),   QStringLiteral("procsms"),   QStringLiteral("procemail"),
        QStringLiteral("procexp"),    QStringLiteral("proclabel")};

    // record and name come first so positions 0 and 1 can be read by index; contactRead likewise
    // puts sourcerecno at 2 and saluterecno at 3.
    QStringList companyRead{QStringLiteral("record"), QStringLiteral("name")};
    companyRead << companyCopy << companyLists;
    QStringList contactRead{QStringLiteral("record"), QStringLiteral("name"), QStringLiteral("sourcerecno"),
                            QStringLiteral("saluterecno")};
    contactRead << contactCopy;

    // These lists name the UPDATE placeholders; every one of them is bound for each row before
    // exec.
    QStringList companySet{QStringLiteral("name")};
    companySet << companyCopy << companyLists << QStringLiteral("selected") << QStringLiteral("impsrce");
    QStringList contactSet{QStringLiteral("name")};
    contactSet << contactCopy << QStringLiteral("sourcerecno") << QStringLiteral("saluterecno")
               << QStringLiteral("impsrce");

    const QString impsrce = ImportMerge::label(m_options.source);
    SqlQuery oldCompanies(old, formerSelect(oldColumns.value(QStringLiteral("company")), "company", companyRead,
                                            QStringLiteral(" ORDER BY record")));
    SqlQuery oldContacts(old, formerSelect(oldColumns.value(QStringLiteral("contact")), "contact", contactRead,
                                           QStringLiteral(" WHERE corecno = :co ORDER BY record")));
    // confest is optional; without it occasion links are not copied.
    const bool occasions = hasTable(QStringLiteral("confest"));
    std::unique_ptr<SqlQuery> oldOccasions;
    if (occasions)
        oldOccasions = std::make_unique<SqlQuery>(
            old, QStringLiteral("SELECT festrecno FROM confest WHERE conrecno = :con ORDER BY record"));
    // Companies match on exact name and contacts on company plus exact name, lowest record first;
    // a match is overwritten, not duplicated.
    SqlQuery findCompany(db, QStringLiteral("SELECT min(record) FROM company WHERE name = :name"));
    SqlQuery addCompany(db, QStringLiteral("INSERT INTO company (record, name, selected) VALUES (:rec, :name, :bFalse)"));
    SqlQuery setCompany(db, otherUpdateSql("company", companySet));
    SqlQuery findContact(db, QStringLiteral("SELECT min(record) FROM contact WHERE corecno = :co AND name = :name"));
    SqlQuery addContact(db, QStringLiteral("INSERT INTO contact (record, corecno, name, sex, selected) "
                                           "VALUES (:rec, :co, :name, 'M', :bFalse)"));
    SqlQuery setContact(db, otherUpdateSql("contact", contactSet));
    SqlQuery hasOccasion(db, QStringLiteral("SELECT count(*) FROM confest WHERE conrecno = :con AND festrecno = :fest"));
    SqlQuery addOccasion(db, QStringLiteral("INSERT INTO confest (record, conrecno, festrecno) VALUES (:rec, :con, :fest)"));

    // The progress total counts former companies, matching the done counter, which also counts
    // companies skipped for an empty name.
    const qint64 total = SqlQuery(old, QStringLiteral("SELECT count(*) FROM company")).scalar().toLongLong();
    const QString importing = QStringLiteral("Importing...");
    qint64 done = 0;
    int rows = 0;
    oldCompanies.exec();
    while (oldCompanies.next()) {
        ++done;
        const QString where = QStringLiteral("company record ") + oldCompanies.value(0).toString();
        const QString coName = otherValue("company", QStringLiteral("name"), oldCompanies.value(1), &s.fit, where).toString();
        // A company whose fitted name is empty is skipped with its contacts, and adds nothing to
        // rows.
        if (coName.isEmpty())
            continue;
        findCompany.bind(QStringLiteral(":name"), coName);
        addCompany.bind(QStringLiteral(":name"), coName);
        const int company = ImportFindOrAdd::record(m_store, findCompany, QStringLiteral("company"), addCompany);
        setCompany.bind(QStringLiteral(":name"), coName);
        for (const QString& f : companyCopy)
            if (f != QLatin1String("email")) // the address rule's, below
                setCompany.bind(QLatin1Char(':') + f, otherValue("company", f, oldCompanies.value(f), &s.fit, where));
        // The address goes through the address check rather than otherValue, labelled with the
        // company name.
        setCompany.bind(QStringLiteral(":email"),
                        otherEmail(s.emails, "company", oldCompanies.value(QStringLiteral("email")), coName));
        for (int i = 0; i < companyLists.size(); ++i)
            setCompany.bind(QLatin1Char(':') + companyLists.at(i),
                            lookup(companyListOf[i], oldCompanies.value(companyLists.at(i))));
        setCompany.bind(QStringLiteral(":selected"), QVariant(false))
            .bind(QStringLiteral(":impsrce"), impsrce)
            .bind(QStringLiteral(":rec"), company)
            .exec();

        // Contacts of the former company are found by its former record number, not by the
        // register's.
        oldContacts.bind(QStringLiteral(":co"), oldCompanies.value(0)).exec();
        bool any = false;
        while (oldContacts.next()) {
            any = true;
            // Counts every former contact, including one skipped below for an empty name.
            ++rows;
            const QString at = QStringLiteral("contact record ") + oldContacts.value(0).toString();
            const QString conName = otherValue("contact", QStringLiteral("name"), oldContacts.value(1), &s.fit, at).toString();
            if (conName.isEmpty())
                continue;
            findContact.bind(QStringLiteral(":co"), company).bind(QStringLiteral(":name"), conName);
            addContact.bind(QStringLiteral(":co"), company).bind(QStringLiteral(":name"), conName);
            const int contact = ImportFindOrAdd::record(m_store, findContact, QStringLiteral("contact"), addContact);
            setContact.bind(QStringLiteral(":name"), conName);
            for (const QString& f : contactCopy)
                if (f != QLatin1String("email"))
                    setContact.bind(QLatin1Char(':') + f, otherValue("contact", f, oldContacts.value(f), &s.fit, at));
            // Labelled "company, contact" so the address report says whose address it was.
            setContact.bind(QStringLiteral(":email"), otherEmail(s.emails, "contact", oldContacts.value(QStringLiteral("email")),
                                                                coName + QStringLiteral(", ") + conName));
            setContact.bind(QStringLiteral(":sourcerecno"), lookup("source", oldContacts.value(2)))
                .bind(QStringLiteral(":saluterecno"), lookup("salute", oldContacts.value(3)))
                .bind(QStringLiteral(":impsrce"), impsrce)
                .bind(QStringLiteral(":rec"), contact)
                .exec();
            if (!oldOccasions)
                continue;
            oldOccasions->bind(QStringLiteral(":con"), oldContacts.value(0)).exec();
            while (oldOccasions->next()) {
                // Only festivals that map to this register are linked; an existing link is not
                // added again, so a repeated import adds no duplicates.
                const int festival = lookup("festival", oldOccasions->value(0));
                if (festival < 0)
                    continue;
                hasOccasion.bind(QStringLiteral(":con"), contact).bind(QStringLiteral(":fest"), festival);
                if (hasOccasion.scalar().toInt() > 0)
                    continue;
                addOccasion.bind(QStringLiteral(":rec"), NextRecordNumber(m_store, QStringLiteral("confest")))
                    .bind(QStringLiteral(":con"), contact)
                    .bind(QStringLiteral(":fest"), festival)
                    .exec();
            }
        }
        // A company without contacts still counts as one row in the total reported.
        if (!any)
            ++rows;
        report(done, total, importing, 32);
        checkCancel();
    }
    tx.commit();
    // The row count reported and stored in the summary is the one built above, not the number of
    // companies.
    RefreshRegisterStatistics(db, rows);
    s.rows = rows;
    s.ok = true;
}

} // namespace zephra
