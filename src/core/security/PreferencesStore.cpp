/*
 * Loads and saves the single preferences row of table prefer and the SMS gateway logins in
 * smsgate, keeping service passwords encrypted through SecretBox. The fields marked secret in the
 * schema definition are encrypted on save, found by their "enc:" prefix for rewrapping, and
 * decrypted only on request. save() writes the row, the gateway edits and the rewrap in one
 * transaction. The remaining functions check single dialog fields and return a message, or an
 * empty text when the field passes.
 */
#include "core/security/PreferencesStore.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include "core/base/Conversions.h"
#include "core/base/EmailAddress.h"
#include "core/base/Text.h"
#include <algorithm>

namespace zephra {
namespace {

const TableDef& prefTable()
{
    // The table definition is looked up once and kept for the rest of the run.
    static const TableDef* def = SchemaDefinition::table(QStringLiteral("prefer"));
    return *def;
}

int prefRecord()
{
    // The row with the lowest record is the preferences row; callers treat a result of 0 or less
    // as no row.
    return SqlQuery(L("SELECT record FROM prefer ORDER BY record LIMIT 1")).scalar().toInt();
}

// The stored service passwords: every secret field of the preferences row and the gateways.
struct PrefStoredSecret {
    QString table;
    QString field;
    int record;
    QString stored;
};

QList<PrefStoredSecret> prefStoredSecrets()
{
    QList<PrefStoredSecret> out;
    for (const QString& table : {QStringLiteral("prefer"), QStringLiteral("smsgate")}) {
        for (const FieldDef& f : SchemaDefinition::table(table)->fields) {
            if (!f.secret)
                continue;
            // Only values beginning with "enc:" are collected; a value stored in any other form is
            // skipped.
            SqlQuery q(L("SELECT record, ") + f.name + L(" FROM ") + table + L(" WHERE ") + f.name + L(" LIKE 'enc:%'"));
            q.exec();
            while (q.next())
                out << PrefStoredSecret{table, f.name, q.value(0).toInt(), q.value(1).toString()};
        }
    }
    return out;
}

} // namespace

bool PreferencesStore::publicTablePasswordInUse()
{
    // When the configured table password is the public one, the result is true without querying
    // the stored values.
    if (AppSettings::tablePassword() == AppSettings::publicTablePassword())
        return true;
    const QList<PrefStoredSecret> secrets = prefStoredSecrets();
    return std::any_of(secrets.cbegin(), secrets.cend(),
                       [](const PrefStoredSecret& s) { return SecretBox::usesPublicKey(s.stored); });
}

void PreferencesStore::rewrapStoredSecrets()
{
    for (const PrefStoredSecret& s : prefStoredSecrets()) {
        const QString rewrapped = SecretBox::rewrap(s.stored);
        // A value that rewrap() returns unchanged needs no update.
        if (rewrapped == s.stored)
            continue;
        SqlQuery q(L("UPDATE ") + s.table + L(" SET ") + s.field + L(" = :v WHERE record = :r"));
        q.bind(L(":v"), rewrapped).bind(L(":r"), s.record).exec();
    }
}

int PreferencesStore::width(const QString& field)
{
    const FieldDef* f = prefTable().field(field);
    return f ? f->width : 0;
}

QVariantMap PreferencesStore::load()
{
    const int record = prefRecord();
    return record > 0 ? LoadRecord(QStringLiteral("prefer"), record) : QVariantMap{};
}

void PreferencesStore::save(QVariantMap row, const QHash<QString, QString>& newSecrets,
                            const QHash<int, GatewayLoginEdit>& gatewayEdits)
{
    for (const FieldDef& f : prefTable().fields) {
        if (!f.secret)
            continue;
        // Whatever the caller put in a secret field is dropped first, so the only secret that can
        // reach the row is one taken from newSecrets.
        row.remove(f.name);
        if (newSecrets.contains(f.name))
            row.insert(f.name, SecretBox::encrypt(newSecrets.value(f.name)));
    }
    Transaction tx;
    const int record = prefRecord();
    // When a row exists, its record is set so that this row is the one written; otherwise no
    // record key is passed.
    if (record > 0)
        row.insert(QStringLiteral("record"), record);
    else
        row.remove(QStringLiteral("record"));
    PostRecord(QStringLiteral("prefer"), row);
    for (auto it = gatewayEdits.cbegin(); it != gatewayEdits.cend(); ++it) {
        const GatewayLoginEdit& e = it.value();
        SqlQuery q(L("UPDATE smsgate SET smsuserid = :u, costpersms = :c, smsalias = :a WHERE record = :r"));
        q.bind(L(":u"), e.userId).bind(L(":c"), e.cost).bind(L(":a"), e.alias).bind(L(":r"), it.key()).exec();
        if (e.newPass) {
            SqlQuery p(L("UPDATE smsgate SET smsuserpass = :p WHERE record = :r"));
            p.bind(L(":p"), SecretBox::encrypt(*e.newPass)).bind(L(":r"), it.key()).exec();
        }
    }
    // Rewrapping runs inside the same transaction, so the rewrapped values commit or roll back
    // together with the edits.
    rewrapStoredSecrets();
    tx.commit();
}

QString PreferencesStore::secret(const QString& field)
{
    const FieldDef* f = prefTable().field(field);
    // A field that is unknown or not marked secret yields an empty text instead of a decrypted
    // value.
    if (!f || !f->secret)
        return {};
    return SecretBox::decrypt(load().value(field).toString());
}

bool PreferencesStore::hasSecret(const QString& field)
{
    // Tests the stored form without decrypting it; any non-empty stored value counts.
    return !load().value(field).toString().isEmpty();
}

QSize PreferencesStore::messageFormSize()
{
    const QVariantMap row = load();
    // Missing values read as 0, so with no preferences row the size is 0 by 0.
    return QSize(row.value(QStringLiteral("messwidth")).toInt(), row.value(QStringLiteral("messheight")).toInt());
}

void PreferencesStore::saveMessageFormSize(const QSize& size)
{
    SqlQuery q(L("UPDATE prefer SET messwidth = :w, messheight = :h WHERE record = :r"));
    q.bind(L(":w"), size.width()).bind(L(":h"), size.height()).bind(L(":r"), prefRecord()).exec();
}

QList<GatewayLogin> PreferencesStore::gateways()
{
    QList<GatewayLogin> list;
    SqlQuery q(L("SELECT record, name, smsuserid, smsuserpass, costpersms, smsalias FROM smsgate ORDER BY name, record"));
    q.exec();
    while (q.next()) {
        GatewayLogin g;
        g.record = q.value(0).toInt();
        g.name = q.value(1).toString();
        g.userId = q.value(2).toString();
        g.storedPass = q.value(3).toString();
        g.cost = q.value(4).toDouble();
        g.alias = q.value(5).toString();
        list << g;
    }
    return list;
}

QString PreferencesStore::gatewaySecret(int record)
{
    SqlQuery q(L("SELECT smsuserpass FROM smsgate WHERE record = :r"));
    q.bind(L(":r"), record);
    return SecretBox::decrypt(q.scalar().toString());
}

QString PreferencesStore::portProblem(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (!IsAllDigits(text))
        return QStringLiteral("Port number must be in digits");
    QString digits = text;
    // Leading zeros are stripped, but one character is always kept: "00080" becomes "80" and "000"
    // becomes "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits == QLatin1String("0"))
        return QStringLiteral("Port number must be greater than 0");
    // The length check comes first, so a long digit string is rejected before toInt(). "123456"
    // fails on length, "70000" fails on value, and "065535" passes as "65535".
    if (digits.size() > 5 || digits.toInt() > 65535)
        return QStringLiteral("Port number cannot be greater than 65535");
    return {};
}

QString PreferencesStore::emailProblem(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Only the first @ is used, and the dot must come somewhere after it.
    const int at = int(text.indexOf(QLatin1Char('@')));
    if (at < 0)
        return QStringLiteral("E-mail address does not contain an @ sign");
    if (!text.mid(at + 1).contains(QLatin1Char('.')))
        return QStringLiteral("E-mail address does not contain at least one dot after @ sign");
    if (text.endsWith(QLatin1Char('.')))
        return QStringLiteral("E-mail address cannot end with a dot");
    if (!IsValidEmail(text))
        return QStringLiteral("E-mail address does not contain valid characters");
    return {};
}

QString PreferencesStore::smsUserProblem(const QString& text)
{
    // Text made only of spaces counts as blank.
    return text.trimmed().isEmpty() ? QStringLiteral("User ID cannot be blank") : QString();
}

QString PreferencesStore::costProblem(const QString& text)
{
    // Only a negative amount is rejected; zero is accepted.
    return StrToAmount(text) < 0 ? QStringLiteral("Cost cannot be negative") : QString();
}

} // namespace zephra
