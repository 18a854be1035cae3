/*
 * Reads and writes company rows as field maps through the shared record helpers. save cuts texts
 * to the field widths and posts the row with a program-given record number inside a transaction.
 * Once committed, it records the company as the last one saved and raises the data-changed flag.
 * remove deletes the company and its contacts together. addTown creates a town and, when needed, a
 * matching area, both in one transaction.
 */
#include "core/contacts/CompanyStore.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/startup/AppState.h"

namespace zephra {
namespace {

bool companyFieldTaken(const char* field, const QString& value, int ownRecord)
{
    // The field name is put into the SQL text, so it is only ever one of the fixed names "name"
    // and "code". An unsaved row binds -2147483647, so every row with that value counts.
    SqlQuery q(QStringLiteral("SELECT count(*) FROM company WHERE %1 = :v AND record <> :r").arg(QLatin1String(field)));
    q.bind(QStringLiteral(":v"), value);
    q.bind(QStringLiteral(":r"), ownRecord > 0 ? ownRecord : -2147483647);
    return q.scalar().toInt() > 0;
}

} // namespace

QVariantMap CompanyStore::load(int record)
{
    return LoadRecord(QStringLiteral("company"), record);
}

QList<int> CompanyStore::records()
{
    SqlQuery q(QStringLiteral("SELECT record FROM company ORDER BY name, record"));
    q.exec();
    QList<int> list;
    while (q.next())
        list.append(q.value(0).toInt());
    return list;
}

bool CompanyStore::isDuplicateName(const QString& name, int ownRecord)
{
    return companyFieldTaken("name", name, ownRecord);
}

bool CompanyStore::isDuplicateCode(const QString& code, int ownRecord)
{
    // An empty code is never a duplicate, so any number of companies can be left without a code.
    return !code.isEmpty() && companyFieldTaken("code", code, ownRecord);
}

int CompanyStore::save(const QVariantMap& row)
{
    const QVariantMap r = FieldRules::fitRow(QStringLiteral("company"), row);
    Transaction tx;
    const int record = PostNumberedRecord(QStringLiteral("company"), r);
    // A failed numbering returns before the commit and leaves the last company and the
    // data-changed flag untouched.
    if (record <= 0)
        return 0;
    tx.commit();
    AppState::instance().lastCompany = record;
    AppState::instance().dataChanged = true;
    return record;
}

bool CompanyStore::isInUse(int record)
{
    // The query goes from visit to contact to company, and a single matching visit is enough for
    // true.
    SqlQuery q(QStringLiteral("select a.record from visit a join contact b on (a.conrecno=b.record) join company c on "
                              "(b.corecno=c.record) where c.record=:nRecord "));
    q.bind(QStringLiteral(":nRecord"), record);
    q.exec();
    return q.next();
}

void CompanyStore::remove(int record)
{
    Transaction tx;
    SqlQuery del(QStringLiteral("DELETE FROM company WHERE record = :r"));
    del.bind(QStringLiteral(":r"), record).exec();
    // Contacts go in the same transaction as their company, so none is left pointing at a deleted
    // company.
    SqlQuery contacts(QStringLiteral("DELETE FROM contact WHERE corecno = :r"));
    contacts.bind(QStringLiteral(":r"), record).exec();
    tx.commit();
    AppState::instance().dataChanged = true;
}

std::pair<int, int> CompanyStore::addTown(const QString& name)
{
    Transaction tx;
    const int town = LookupTable::add(QStringLiteral("town"), name);
    if (town <= 0)
        return {0, 0};
    // The town's name is read back as stored, so the area is looked up and created under the same
    // text.
    const QString stored = LookupTable::nameOf(QStringLiteral("town"), town);
    int area = LookupTable::find(QStringLiteral("area"), stored);
    // A find result of 0 means no area has that name, so one is added under the town's name.
    if (area == 0)
        area = LookupTable::add(QStringLiteral("area"), stored);
    tx.commit();
    return {town, area};
}

} // namespace zephra
