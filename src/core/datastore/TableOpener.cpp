/*
 * Opens a register's tables in a fixed order, or marks them closed. Opening a table checks that it
 * exists and can be read, runs that table's completion work, and only then marks it open in the
 * store. The work covers seeding default rows, filling unset preferences, hashing passwords,
 * encrypting secrets, numbering salutations and adding later export fields and main columns.
 * extraWorkNeeded first probes for it with read-only queries. Only when a probe finds something
 * does extraWork open a Transaction and run the matching functions, each of which checks again
 * what it adds, so a run with nothing left to do changes nothing.
 */
#include "core/datastore/TableOpener.h"
#include "core/datastore/DataStore.h"
#include "core/base/Text.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/PasswordHash.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include "core/base/StatusSink.h"

namespace zephra {
namespace {


// Seeds one placeholder row when prefer is empty, then fills defaults on every row; each UPDATE
// matches only rows still lacking the value, so a second run changes nothing. outimplist, impsrce
// and outimpfile are filled only when NULL, while prefixspam and skipdomain are also refilled when
// empty.
void completePreferences(DataStore& store)
{
    QSqlDatabase db = store.db();
    if (SqlQuery(db, L("SELECT count(*) FROM prefer")).scalar().toInt() == 0) {
        SqlQuery ins(db, L("INSERT INTO prefer (coname, conumber, coadd1, coadd2, coadd3, cotel1, cotel2, cofax, "
                           "cocontact, coemail, cowebsite) VALUES (:n, :no, :a1, :a2, :a3, :t1, :t2, :f, :c, :e, :w)"));
        ins.bind(L(":n"), L("Your Company Sdn Bhd"));
        ins.bind(L(":no"), L("123456-X"));
        ins.bind(L(":a1"), L("No. 1, Jalan Contoh"));
        ins.bind(L(":a2"), L("Taman Contoh"));
        ins.bind(L(":a3"), L("50000 Kuala Lumpur"));
        ins.bind(L(":t1"), L("03-1234 5678"));
        ins.bind(L(":t2"), L("03-1234 5679"));
        ins.bind(L(":f"), L("03-1234 5670"));
        ins.bind(L(":c"), L("Your Name"));
        ins.bind(L(":e"), L("info@yourcompany.example"));
        ins.bind(L(":w"), L("www.yourcompany.example"));
        ins.exec();
    }
    SqlQuery(db, L("UPDATE prefer SET outimplist = :v WHERE outimplist IS NULL")).bind(L(":v"), SeedData::defaultImportList()).exec();
    SqlQuery(db, L("UPDATE prefer SET impsrce = 'OUTLOOK' WHERE impsrce IS NULL")).exec();
    SqlQuery(db, L("UPDATE prefer SET outimpfile = 'OUTIMP.CSV' WHERE outimpfile IS NULL")).exec();
    SqlQuery(db, L("UPDATE prefer SET prefixspam = :v WHERE prefixspam IS NULL OR prefixspam = ''"))
        .bind(L(":v"), SeedData::defaultPrefixSpam()).exec();
    SqlQuery(db, L("UPDATE prefer SET skipdomain = :v WHERE skipdomain IS NULL OR skipdomain = ''"))
        .bind(L(":v"), SeedData::defaultSkipDomains()).exec();
}

// Rows written by hand or by an older release may hold secrets in the clear: encrypt them.
void encryptSecrets(DataStore& store, const QString& table, const QStringList& fields)
{
    QSqlDatabase db = store.db();
    const Dialect& d = store.dialect();
    // Each field's plain values are read in full into `rows` before the first update runs, so no
    // update interleaves with the open select.
    for (const QString& field : fields) {
        // The filter is the same test plainSecret builds in extraWorkNeeded: non-empty values not
        // starting with "enc:". Values with that prefix are left untouched.
        SqlQuery sel(db, L("SELECT record, ") + d.quote(field) + L(" FROM ") + d.quote(table) + L(" WHERE ") +
                             d.quote(field) + L(" IS NOT NULL AND ") + d.quote(field) + L(" <> '' AND ") +
                             d.quote(field) + L(" NOT LIKE 'enc:%'"));
        sel.exec();
        std::vector<std::pair<int, QString>> rows;
        while (sel.next())
            rows.emplace_back(sel.value(0).toInt(), sel.value(1).toString());
        // Prepared once and bound again for each row.
        SqlQuery upd(db, L("UPDATE ") + d.quote(table) + L(" SET ") + d.quote(field) + L(" = :v WHERE record = :r"));
        for (const auto& [rec, plain] : rows) {
            upd.bind(L(":v"), SecretBox::encrypt(plain));
            upd.bind(L(":r"), rec);
            upd.exec();
        }
    }
}

// Inserts each (modcode, modcodesub) pair of mdaccess that mnmodcod lacks, in mdaccess record
// order. The NOT EXISTS test makes a repeated run add nothing.
void copyModuleCodes(DataStore& store)
{
    SqlQuery(store.db(), L("INSERT INTO mnmodcod (modcode, modcodesub, moddesc, proc) "
                           "SELECT m.modcode, m.modcodesub, m.moddesc, m.proc FROM mdaccess m "
                           "WHERE NOT EXISTS (SELECT 1 FROM mnmodcod n WHERE n.modcode = m.modcode "
                           "AND n.modcodesub = m.modcodesub) ORDER BY m.record"))
        .exec();
}

// An empty mnpsmain gets two accounts, supervisor and maintenance, with names and passwords from
// AppSettings; the one prepared insert is bound again for the second row. Then every row whose
// password is NULL or lacks the hash prefix is rehashed. A NULL password reads as an empty string
// and is stored as the hash of that.
void completeUsers(DataStore& store)
{
    QSqlDatabase db = store.db();
    if (SqlQuery(db, L("SELECT count(*) FROM mnpsmain")).scalar().toInt() == 0) {
        SqlQuery ins(db, L("INSERT INTO mnpsmain (name, password, access, override) VALUES (:n, :p, 0, TRUE)"));
        ins.bind(L(":n"), AppSettings::supervisorName());
        ins.bind(L(":p"), PasswordHash::hash(AppSettings::supervisorPassword()));
        ins.exec();
        ins.bind(L(":n"), AppSettings::maintenanceName());
        ins.bind(L(":p"), PasswordHash::hash(AppSettings::maintenancePassword()));
        ins.exec();
    }
    // Passwords of older rows are replaced by their hashes.
    SqlQuery sel(db, L("SELECT record, password FROM mnpsmain WHERE password IS NULL OR password NOT LIKE '$argon2%'"));
    sel.exec();
    std::vector<std::pair<int, QString>> rows;
    while (sel.next())
        rows.emplace_back(sel.value(0).toInt(), sel.value(1).toString());
    SqlQuery upd(db, L("UPDATE mnpsmain SET password = :p WHERE record = :r"));
    for (const auto& [rec, plain] : rows) {
        upd.bind(L(":p"), PasswordHash::hash(plain));
        upd.bind(L(":r"), rec);
        upd.exec();
    }
}

// Contacts without a salutation number whose salutation text names a salute row.
const char* const kUnnumberedSalutations =
    "FROM contact c WHERE (c.saluterecno IS NULL OR c.saluterecno = 0) AND c.salutation IS NOT NULL "
    "AND EXISTS (SELECT 1 FROM salute s WHERE s.name = c.salutation)";

// When several salute rows share a name, min(s.record) picks the lowest; e.g. rows 4 and 9 both
// named "Mr." give 4. The outer condition reuses kUnnumberedSalutations, the same text the contact
// probe uses.
void backfillSalutations(DataStore& store)
{
    // Only contacts that can get a number are touched; one whose salutation names no salute
    // row keeps (or gets) a null number.
    SqlQuery(store.db(), L("UPDATE contact SET saluterecno = (SELECT min(s.record) FROM salute s "
                           "WHERE s.name = contact.salutation) WHERE record IN (SELECT c.record ") +
                             L(kUnnumberedSalutations) + L(")"))
        .exec();
}

// Runs only on an empty town table. Each row takes its record number from NextRecordNumber rather
// than from the engine.
void completeTowns(DataStore& store)
{
    QSqlDatabase db = store.db();
    if (SqlQuery(db, L("SELECT count(*) FROM town")).scalar().toInt() != 0)
        return;
    SqlQuery ins(db, L("INSERT INTO town (record, name) VALUES (:r, :n)"));
    for (const char* name : {"KUALA LUMPUR", "PETALING JAYA"}) {
        ins.bind(L(":r"), NextRecordNumber(store, L("town")));
        ins.bind(L(":n"), L(name));
        ins.exec();
    }
}

// For each later export field whose name fieldexp lacks, every seed row of that name is inserted.
// The postcode update matches only a type still "I", so any other type set since is kept.
void completeExportFields(DataStore& store)
{
    QSqlDatabase db = store.db();
    const SeedData::Rows* rows = SeedData::rowsFor(L("fieldexp"));
    SqlQuery has(db, L("SELECT 1 FROM fieldexp WHERE fieldname = :n"));
    SqlQuery ins(db, L("INSERT INTO fieldexp (fieldname, fielddesc, fieldtype, fieldwidth, toexport) "
                       "VALUES (:a, :b, :c, :d, :e)"));
    for (const QString& name : SeedData::laterExportFields()) {
        has.bind(L(":n"), name);
        if (has.exec().next())
            continue;
        for (const QVariantList& r : rows->rows) {
            if (r.at(0).toString() != name)
                continue;
            ins.bind(L(":a"), r.at(0)).bind(L(":b"), r.at(1)).bind(L(":c"), r.at(2)).bind(L(":d"), r.at(3)).bind(L(":e"), r.at(4));
            ins.exec();
        }
    }
    // Earlier releases exported the postcode as a number: "05000" lost its zero and a
    // postcode with letters became 0. It is text of ten characters.
    SqlQuery(db, L("UPDATE fieldexp SET fieldtype = :t, fieldwidth = :w WHERE fieldname = :n AND fieldtype = :old"))
        .bind(L(":t"), L("S"))
        .bind(L(":w"), 10)
        .bind(L(":n"), L("copostcode"))
        .bind(L(":old"), L("I"))
        .exec();
}

// Seed row columns: 1 is the table name, 2 the field description, 3 the field name, 4 the title, 5
// the alignment. A row counts as present by description and table name, and only descriptions
// listed in laterMainColumns are considered.
void completeMainColumns(DataStore& store)
{
    QSqlDatabase db = store.db();
    const SeedData::Rows* rows = SeedData::rowsFor(L("maincol"));
    SqlQuery has(db, L("SELECT 1 FROM maincol WHERE flddesc = :d AND tablename = :t"));
    SqlQuery ins(db, L("INSERT INTO maincol (tablename, flddesc, fldname, fldtitle, fldalign) VALUES (:t, :d, :n, :ti, :a)"));
    const QStringList later = SeedData::laterMainColumns();
    for (const QVariantList& r : rows->rows) {
        if (!later.contains(r.at(2).toString()))
            continue;
        has.bind(L(":d"), r.at(2)).bind(L(":t"), r.at(1));
        if (has.exec().next())
            continue;
        ins.bind(L(":t"), r.at(1)).bind(L(":d"), r.at(2)).bind(L(":n"), r.at(3)).bind(L(":ti"), r.at(4)).bind(L(":a"), r.at(5));
        ins.exec();
    }
}

// scalar returns an invalid, null QVariant when no row matches, so a gateway row with that code is
// added only when none exists.
void completeGateway(DataStore& store)
{
    QSqlDatabase db = store.db();
    if (!SqlQuery(db, L("SELECT 1 FROM smsgate WHERE code = 'INFOBLAST'")).scalar().isNull())
        return;
    SqlQuery ins(db, L("INSERT INTO smsgate (record, code, name) VALUES (:r, 'INFOBLAST', 'Infoblast - Telekom Gateway')"));
    ins.bind(L(":r"), NextRecordNumber(store, L("smsgate")));
    ins.exec();
}

// True when the statement yields at least one row; only the first row is read.
bool anyRow(DataStore& store, const QString& sql)
{
    SqlQuery q(store.db(), sql);
    return q.exec().next();
}

// Whether the opening work of a table would change anything. Reading only, so that an ordinary
// start-up never takes the write lock, and a register another workstation is writing opens.
bool extraWorkNeeded(DataStore& store, const QString& table)
{
    // Builds the same test encryptSecrets applies; e.g. "userpass" gives (userpass IS NOT NULL AND
    // userpass <> '' AND userpass NOT LIKE 'enc:%').
    const auto plainSecret = [](const char* field) {
        return L("(%1 IS NOT NULL AND %1 <> '' AND %1 NOT LIKE 'enc:%')").arg(L(field));
    };
    // Each probe must cover every condition its completion work acts on. A condition missing here
    // means that work never runs on a register where nothing else is due. "SELECT 1 WHERE NOT
    // EXISTS (...)" yields one row exactly when the table is empty.
    if (table == L("prefer"))
        return anyRow(store, L("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM prefer)")) ||
               anyRow(store, L("SELECT 1 FROM prefer WHERE outimplist IS NULL OR impsrce IS NULL OR outimpfile IS NULL "
                               "OR prefixspam IS NULL OR prefixspam = '' OR skipdomain IS NULL OR skipdomain = '' OR ") +
                                 plainSecret("userpass") + L(" OR ") + plainSecret("sysuserpass") + L(" LIMIT 1"));
    if (table == L("mnmodcod"))
        return anyRow(store, L("SELECT 1 FROM mdaccess m WHERE NOT EXISTS (SELECT 1 FROM mnmodcod n WHERE "
                               "n.modcode = m.modcode AND n.modcodesub = m.modcodesub) LIMIT 1"));
    if (table == L("mnpsmain"))
        return anyRow(store, L("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM mnpsmain)")) ||
               anyRow(store, L("SELECT 1 FROM mnpsmain WHERE password IS NULL OR password NOT LIKE '$argon2%' LIMIT 1"));
    if (table == L("contact"))
        return anyRow(store, L("SELECT 1 ") + L(kUnnumberedSalutations) + L(" LIMIT 1"));
    if (table == L("town"))
        return anyRow(store, L("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM town)"));
    // Stops at the first later export field name that is absent; `has` is prepared once and bound
    // again for each name.
    if (table == L("fieldexp")) {
        if (anyRow(store, L("SELECT 1 FROM fieldexp WHERE fieldname = 'copostcode' AND fieldtype = 'I' LIMIT 1")))
            return true; // the postcode of earlier releases, exported as a number
        SqlQuery has(store.db(), L("SELECT 1 FROM fieldexp WHERE fieldname = :n"));
        for (const QString& name : SeedData::laterExportFields()) {
            if (!has.bind(L(":n"), name).exec().next())
                return true;
        }
        return false;
    }
    if (table == L("smsgate"))
        return anyRow(store, L("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM smsgate WHERE code = 'INFOBLAST')")) ||
               anyRow(store, L("SELECT 1 FROM smsgate WHERE ") + plainSecret("smsuserpass") + L(" LIMIT 1"));
    // Uses the same key as completeMainColumns: description (seed column 2) together with table
    // name (seed column 1).
    if (table == L("maincol")) {
        const SeedData::Rows* rows = SeedData::rowsFor(L("maincol"));
        SqlQuery has(store.db(), L("SELECT 1 FROM maincol WHERE flddesc = :d AND tablename = :t"));
        const QStringList later = SeedData::laterMainColumns();
        for (const QVariantList& r : rows->rows) {
            if (later.contains(r.at(2).toString()) && !has.bind(L(":d"), r.at(2)).bind(L(":t"), r.at(1)).exec().next())
                return true;
        }
        return false;
    }
    // Tables without opening work never need any, so extraWork returns at once for them.
    return false;
}

// The probe runs outside any transaction, so an ordinary start-up takes no write lock.
void extraWork(DataStore& store, const QString& table)
{
    if (!extraWorkNeeded(store, table))
        return;
    // Each piece checks again under the write lock what it adds, so two workstations opening
    // at once add nothing twice.
    Transaction tx(store.db());
    // The defaults are completed before the secrets are encrypted, both in the same transaction.
    if (table == L("prefer")) {
        completePreferences(store);
        encryptSecrets(store, table, {L("userpass"), L("sysuserpass")});
    } else if (table == L("mnmodcod")) {
        copyModuleCodes(store);
    } else if (table == L("mnpsmain")) {
        completeUsers(store);
    } else if (table == L("contact")) {
        backfillSalutations(store);
    } else if (table == L("town")) {
        completeTowns(store);
    } else if (table == L("fieldexp")) {
        completeExportFields(store);
    } else if (table == L("smsgate")) {
        completeGateway(store);
        encryptSecrets(store, table, {L("smsuserpass")});
    } else if (table == L("maincol")) {
        completeMainColumns(store);
    }
    // All pieces for one table commit together.
    tx.commit();
}

} // namespace

// OpenTables walks this order both when opening everything and when looking up a single name.
QStringList OpenTableOrder()
{
    return {L("prefer"),  L("nextnum"),  L("mnmodcod"), L("mnpsmain"), L("company"),  L("contact"),  L("confest"),
            L("business"), L("area"),    L("festival"), L("town"),     L("fieldexp"), L("visit"),    L("sgroup"),
            L("email"),   L("sms"),      L("smsgate"),  L("smserror"), L("maincol"),  L("usercol"),  L("source"),
            L("salute"),  L("import"),   L("group"),    L("groupdet"), L("spamchek"), L("oimpsrce"),
            L("mailseen")};
}

// `name` is "all" or one entry of OpenTableOrder. An unknown name throws before any table is
// touched.
void OpenTables(DataStore& store, const QString& name, bool open, StatusSink* sink)
{
    const bool all = name == L("all");
    // Record numbers are resynchronised only when every table is opened.
    if (all && open)
        ResyncRecordNumbers(store);
    const QStringList order = OpenTableOrder();
    if (!all && !order.contains(name))
        throw DbError(L("Unknown table \"%1\"").arg(name));
    for (const QString& table : order) {
        if (!all && table != name)
            continue;
        if (sink)
            sink->status(L("Opening ") + table.toUpper() + L(".DAT..."));
        // Closing only marks the table closed in the store; no existence or read check is made.
        if (!open) {
            store.setTableOpen(table, false);
            continue;
        }
        // A missing table throws. Tables earlier in the order have already been marked open.
        if (!store.dialect().tableExists(store.db(), table))
            throw DbError(L("Table \"%1\" does not exist").arg(table));
        // LIMIT 0 fetches no rows but still runs the statement, so a table the engine cannot read
        // throws a DbError here, before any extra work.
        SqlQuery(store.db(), L("SELECT * FROM ") + store.dialect().quote(table) + L(" LIMIT 0")).exec();
        extraWork(store, table);
        // The table is marked open only after its extra work has committed.
        store.setTableOpen(table, true);
    }
}

} // namespace zephra
