/*
 * Reads and writes the visit table and answers the questions a meeting form asks about contacts.
 * Each call runs one short statement through SqlQuery, and no state is kept between calls. Saving
 * passes the row through FieldRules::fitRow and then PostRecord, which updates an existing record
 * and inserts otherwise. Loading returns the whole row as a map of column names to values. The
 * browse source gives the paged list its query, its date and record key columns, and its two
 * headings.
 */
#include "core/contacts/MeetingStore.h"
#include "core/contacts/FieldRules.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Conversions.h"

namespace zephra {

QStringList MeetingStore::commTypes()
{
    return {QStringLiteral("Telephone"), QStringLiteral("E-mail"), QStringLiteral("Visit"),
            QStringLiteral("Mail"),      QStringLiteral("Facsimile"), QStringLiteral("SMS")};
}

KeysetListModel::Source MeetingStore::browseSource()
{
    // The LEFT JOIN keeps meetings whose contact record no longer exists; their name column comes
    // back NULL and shows as empty text.
    KeysetListModel::Source source{QStringLiteral("SELECT v.record, v.date, c.name FROM visit v LEFT JOIN contact c ON "
                                                  "c.record = v.conrecno"),
                                   QStringLiteral("v.date"), QStringLiteral("v.record"),
                                   {QStringLiteral("Date Scheduled"), QStringLiteral("Contact Name")}};
    // Meetings with a NULL date are listed before every dated one.
    source.nullsFirst = true;
    source.display = [](int column, const QVariant& value) {
        // Column 0, headed Date Scheduled, is shown in the program's date format; the contact name
        // is shown as plain text.
        return column == 0 ? value.toDate().toString(DateFormat()) : value.toString();
    };
    return source;
}

QVariant MeetingStore::dateKey(int record)
{
    SqlQuery q(QStringLiteral("SELECT date FROM visit WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record).exec();
    // An invalid QVariant means no such meeting; a meeting without a date returns the column's
    // null value instead.
    return q.next() ? q.value(0) : QVariant();
}

bool MeetingStore::exists(int record)
{
    SqlQuery q(QStringLiteral("SELECT 1 FROM visit WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record).exec();
    // A matching row is enough, so next() answers without reading any column.
    return q.next();
}

QVariantMap MeetingStore::load(int record)
{
    return LoadRecord(QStringLiteral("visit"), record);
}

int MeetingStore::count()
{
    return SqlQuery(QStringLiteral("SELECT count(*) FROM visit")).scalar().toInt();
}

int MeetingStore::save(const QVariantMap& row)
{
    // PostRecord updates when the row names an existing record, inserts otherwise, and returns the
    // record it wrote.
    return PostRecord(QStringLiteral("visit"), FieldRules::fitRow(QStringLiteral("visit"), row));
}

void MeetingStore::remove(int record)
{
    // Deleting a record that does not exist affects no row.
    SqlQuery del(QStringLiteral("DELETE FROM visit WHERE record = :r"));
    del.bind(QStringLiteral(":r"), record).exec();
}

QString MeetingStore::contactName(int conrecno)
{
    SqlQuery q(QStringLiteral("SELECT name FROM contact WHERE record = :r"));
    q.bind(QStringLiteral(":r"), conrecno);
    return q.scalar().toString();
}

QString MeetingStore::companyOfContact(int conrecno)
{
    // The inner join gives no row when the contact is missing or its corecno names no company, so
    // both cases read as empty text.
    SqlQuery q(QStringLiteral("SELECT a.name FROM contact b JOIN company a ON a.record = b.corecno WHERE b.record = :r"));
    q.bind(QStringLiteral(":r"), conrecno);
    return q.scalar().toString();
}

bool MeetingStore::contactExists(int conrecno)
{
    SqlQuery q(QStringLiteral("SELECT 1 FROM contact WHERE record = :r"));
    q.bind(QStringLiteral(":r"), conrecno);
    return q.exec().next();
}

MeetingStore::NameMatch MeetingStore::matchName(const QString& name)
{
    // An aggregate always returns one row, with count 0 and min NULL when nothing matches, so the
    // count is tested rather than next() alone.
    SqlQuery q(QStringLiteral("SELECT min(record), count(*) FROM contact WHERE name = :n"));
    q.bind(QStringLiteral(":n"), name);
    q.exec();
    if (!q.next() || q.value(1).toInt() == 0)
        return {};
    // The first in the name index's order: the lowest record among equal names.
    return {q.value(0).toInt(), q.value(1).toInt()};
}

int MeetingStore::firstContact()
{
    // Ties in name are broken by record, the same lowest-record rule matchName uses.
    return SqlQuery(QStringLiteral("SELECT record FROM contact ORDER BY name, record LIMIT 1")).scalar().toInt();
}

} // namespace zephra
