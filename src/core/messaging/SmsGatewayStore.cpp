/*
 * Reads and writes the SMS gateway rows of `smsgate` and their error codes in `smserror`, and
 * checks the values of the gateway form. Every read selects the same column list, so
 * smsGatewayFrom can map columns by position; defaults and widths come from the schema definition
 * rather than from stored rows. save and remove each work inside one Transaction that is committed
 * only at the end, and remove refuses while the first preferences row points at the gateway.
 */
#include "core/messaging/SmsGatewayStore.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/security/PreferencesStore.h"
#include "core/base/SecretBox.h"
#include "core/base/Conversions.h"
#include "core/base/Text.h"
#include <QSet>

namespace zephra {
namespace {
// The order of these columns is the order in which smsGatewayFrom reads them by index; adding or
// moving one means changing both.
const char* const kGatewayColumns = "record, code, name, smsuserid, smsuserpass, costpersms, smsalias, smsserver, "
                                    "smsgetcredit, smswalias, smswoalias, spacesep, loginurl, sendsmsurl";

SmsGateway smsGatewayFrom(const SqlQuery& q)
{
    SmsGateway g;
    g.record = q.value(0).toInt();
    g.code = q.value(1).toString();
    g.name = q.value(2).toString();
    g.userId = q.value(3).toString();
    g.storedPass = q.value(4).toString();
    g.cost = q.value(5).toDouble();
    g.alias = q.value(6).toString();
    g.server = q.value(7).toString();
    g.creditUrl = q.value(8).toString();
    g.withAliasUrl = q.value(9).toString();
    g.withoutAliasUrl = q.value(10).toString();
    g.spaceSep = q.value(11).toString();
    g.loginUrl = q.value(12).toString();
    g.sendUrl = q.value(13).toString();
    return g;
}

// The table definition is looked up once and kept; without a `smsgate` table or such a field the
// result is null, and callers fall back to an empty text, zero or width 0.
const FieldDef* smsGateField(const char* name)
{
    static const TableDef* def = SchemaDefinition::table(QStringLiteral("smsgate"));
    return def ? def->field(QLatin1String(name)) : nullptr;
}

QString smsGateDefault(const char* name)
{
    const FieldDef* f = smsGateField(name);
    return f ? f->def.toString() : QString();
}
} // namespace

// Fields of `smsgate` are found first; a name found in neither table gives 0.
int SmsGatewayStore::width(const char* field)
{
    if (const FieldDef* f = smsGateField(field))
        return f->width;
    static const TableDef* errors = SchemaDefinition::table(QStringLiteral("smserror"));
    const FieldDef* f = errors ? errors->field(QLatin1String(field)) : nullptr;
    return f ? f->width : 0;
}

QList<SmsGateway> SmsGatewayStore::list()
{
    QList<SmsGateway> list;
    // Sorting by record after code keeps gateways with equal codes in a fixed order.
    SqlQuery q(L("SELECT ") + QLatin1String(kGatewayColumns) + L(" FROM smsgate ORDER BY code, record"));
    q.exec();
    while (q.next())
        list << smsGatewayFrom(q);
    return list;
}

SmsGateway SmsGatewayStore::defaults()
{
    SmsGateway g;
    g.code = smsGateDefault("code");
    g.name = smsGateDefault("name");
    g.spaceSep = smsGateDefault("spacesep");
    g.loginUrl = smsGateDefault("loginurl");
    g.sendUrl = smsGateDefault("sendsmsurl");
    if (const FieldDef* f = smsGateField("costpersms"))
        g.cost = f->def.toDouble();
    return g;
}

SmsGateway SmsGatewayStore::load(int record)
{
    return load(DataStore::current().db(), record);
}

SmsGateway SmsGatewayStore::load(QSqlDatabase db, int record)
{
    SqlQuery q(db, L("SELECT ") + QLatin1String(kGatewayColumns) + L(" FROM smsgate WHERE record = :r"));
    q.bind(L(":r"), record).exec();
    // No matching row gives a default gateway whose record is 0, which callers take as "not
    // found".
    return q.next() ? smsGatewayFrom(q) : SmsGateway{};
}

QList<SmsErrorCode> SmsGatewayStore::errorCodes(int gateway)
{
    QList<SmsErrorCode> codes;
    SqlQuery q(L("SELECT record, errorcode, errordesc FROM smserror WHERE smsgaterecno = :g ORDER BY errorcode, record"));
    q.bind(L(":g"), gateway).exec();
    while (q.next())
        codes << SmsErrorCode{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    return codes;
}

int SmsGatewayStore::preferencesGateway()
{
    return preferencesGateway(DataStore::current().db());
}

int SmsGatewayStore::preferencesGateway(QSqlDatabase db)
{
    // Only the first preferences row by record number counts.
    return SqlQuery(db, L("SELECT smsgaterecno FROM prefer ORDER BY record LIMIT 1")).scalar().toInt();
}

int SmsGatewayStore::save(SmsGateway g, const std::optional<QString>& newPassword, const QList<SmsErrorCode>& codes)
{
    // The code is normalised before both the INSERT and the UPDATE, so a row never holds it as
    // typed; duplicateCode compares the same upper-cased form.
    g.code = g.code.trimmed().toUpper();
    if (g.spaceSep.isEmpty())
        g.spaceSep = defaultSpaceSep();
    Transaction tx;
    const bool adding = g.record <= 0;
    // A new row gets only its number, code, name and the login and send URLs here (the table's
    // defaults when these are blank); the UPDATE below writes the other fields for new and
    // existing rows alike, so loginurl and sendsmsurl are written only when a row is added.
    if (adding) {
        g.record = NextRecordNumber(L("smsgate"));
        // No number could be had: return before anything is inserted, leaving the transaction
        // uncommitted.
        if (g.record <= 0)
            return 0;
        SqlQuery ins(L("INSERT INTO smsgate (record, code, name, loginurl, sendsmsurl) VALUES (:r, :c, :n, :l, :s)"));
        ins.bind(L(":r"), g.record).bind(L(":c"), g.code).bind(L(":n"), g.name);
        ins.bind(L(":l"), g.loginUrl.isEmpty() ? smsGateDefault("loginurl") : g.loginUrl);
        ins.bind(L(":s"), g.sendUrl.isEmpty() ? smsGateDefault("sendsmsurl") : g.sendUrl).exec();
    }
    SqlQuery upd(L("UPDATE smsgate SET code = :c, name = :n, smsuserid = :u, costpersms = :cost, smsalias = :a, "
                   "smsserver = :srv, smsgetcredit = :cr, smswalias = :wa, smswoalias = :woa, spacesep = :sp "
                   "WHERE record = :r"));
    upd.bind(L(":c"), g.code).bind(L(":n"), g.name).bind(L(":u"), g.userId).bind(L(":cost"), g.cost);
    upd.bind(L(":a"), g.alias).bind(L(":srv"), g.server).bind(L(":cr"), g.creditUrl);
    upd.bind(L(":wa"), g.withAliasUrl).bind(L(":woa"), g.withoutAliasUrl).bind(L(":sp"), g.spaceSep);
    upd.bind(L(":r"), g.record).exec();
    // An empty optional leaves smsuserpass untouched; a present one, even an empty text, is
    // encrypted and stored.
    if (newPassword) {
        SqlQuery p(L("UPDATE smsgate SET smsuserpass = :p WHERE record = :r"));
        p.bind(L(":p"), SecretBox::encrypt(*newPassword)).bind(L(":r"), g.record).exec();
    }
    PreferencesStore::rewrapStoredSecrets();
    // The error codes are replaced wholesale: every stored row of the gateway goes, then the list
    // is inserted again without the record numbers the form's copy carries.
    SqlQuery(L("DELETE FROM smserror WHERE smsgaterecno = :g")).bind(L(":g"), g.record).exec();
    QSet<QString> stored;
    SqlQuery ins(L("INSERT INTO smserror (smsgaterecno, errorcode, errordesc) VALUES (:g, :c, :d)"));
    for (const SmsErrorCode& e : codes) {
        // For example E1, blank, E1 (another description), E2 store E1 with its first description,
        // and E2.
        if (e.code.isEmpty() || stored.contains(e.code))
            continue;
        stored.insert(e.code);
        ins.bind(L(":g"), g.record).bind(L(":c"), e.code).bind(L(":d"), e.description).exec();
    }
    tx.commit();
    return g.record;
}

bool SmsGatewayStore::remove(int record)
{
    Transaction tx;
    // Checked inside the transaction so the check and the deletes form one unit; returning here
    // commits nothing.
    if (preferencesGateway() == record)
        return false;
    SqlQuery(L("DELETE FROM smsgate WHERE record = :r")).bind(L(":r"), record).exec();
    SqlQuery(L("DELETE FROM smserror WHERE smsgaterecno = :r")).bind(L(":r"), record).exec();
    tx.commit();
    return true;
}

bool SmsGatewayStore::duplicateCode(const QString& code, int exceptRecord)
{
    // Both sides are compared in upper case; exceptRecord keeps the gateway being edited from
    // matching itself, and a new gateway can pass 0.
    SqlQuery q(L("SELECT count(*) FROM smsgate WHERE upper(code) = :c AND record <> :r"));
    q.bind(L(":c"), code.trimmed().toUpper()).bind(L(":r"), exceptRecord);
    return q.scalar().toInt() > 0;
}

QString SmsGatewayStore::codeProblem(const QString& code, int exceptRecord)
{
    if (code.trimmed().isEmpty())
        return QStringLiteral("Code cannot be blank");
    return duplicateCode(code, exceptRecord) ? QStringLiteral("Duplicate code found") : QString();
}

QString SmsGatewayStore::costProblem(const QString& text)
{
    // Only a negative amount is refused; what StrToAmount makes of unreadable text decides the
    // rest.
    return StrToAmount(text) < 0 ? QStringLiteral("Cost cannot be negative") : QString();
}

} // namespace zephra
