/*
 * Holds a fixed table of the eight classification lists and runs the same SQL against whichever
 * table a list entry names. The table name always comes from that entry and is quoted through the
 * current dialect, while every value is bound as a parameter. Only the "group" table has a csvfile
 * column, so reads and writes add that column for that list alone. save writes the row in one
 * transaction, and for lists with a contact field it rewrites the contacts' copy of a changed name
 * in the same transaction. remove deletes a group's memberships together with the group.
 */
#include "core/contacts/ClassificationStore.h"
#include "core/contacts/FieldRules.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/startup/AppState.h"
#include "core/base/Conversions.h"
#include <QDate>

namespace zephra {
namespace {

// The table's name as SQL text: only the fixed tables of the list table reach SQL.
QString classificationTable(const ClassificationStore::List& list)
{
    // Quoting through the dialect matters for names such as "group", which is a reserved word in
    // SQL.
    return DataStore::current().dialect().quote(QLatin1String(list.table));
}

bool classificationHasCsv(const ClassificationStore::List& list)
{
    // This decides, for rows, load and save, whether the csvfile column is selected and written,
    // and for remove whether memberships in groupdet are deleted.
    return qstrcmp(list.table, "group") == 0;
}

} // namespace

const QList<ClassificationStore::List>& ClassificationStore::lists()
{
    // Entries follow the field order of List. The static local is built once, so pointers returned
    // by byBrowseCode and byName stay valid for the rest of the run. "sgroup" has browse code 0
    // and no add, change or delete codes, so it can only be reached by name.
    static const QList<List> all{
        {"business", "business", 400100, "Manage Business Type Data", "Business Type", "New Business Type", false,
         400101, 400102, 400103, "business type", nullptr, nullptr, 1020, 10201},
        {"festival", "festival", 500100, "Manage Special Occasion Data", "Special Occasion", "New Special Occasion",
         false, 500101, 500102, 500103, "special occasion", nullptr, nullptr, 1025, 10251},
        {"area", "area", 500200, "Manage Area Data", "Area", "NEW AREA", true, 500201, 500202, 500203, "area", nullptr,
         nullptr, 1040, 1045},
        {"town", "town", 500300, "Manage Town Data", "Town", "New Town", true, 500301, 500302, 500303, "town", nullptr,
         nullptr, 1060, 1065},
        {"source", "source", 500400, "Manage Source Data", "Source", "New Source", false, 500405, 500410, 500415,
         "source", "source", "sourcerecno", 1070, 1075},
        {"salute", "salute", 500500, "Manage Salutation Data", "Salutation", "New", false, 500505, 500510, 500515,
         "salutation", "salutation", "saluterecno", 1080, 1085},
        {"group", "group", 500600, "Manage Group Data", "Group", "New Group", false, 500605, 500610, 500615, "group",
         nullptr, nullptr, 1090, 1095},
        {"sgroup", "sgroup", 0, "", "Search Group", "Search Group", false, 0, 0, 0, "", nullptr, nullptr, 0, 1050},
    };
    return all;
}

const ClassificationStore::List* ClassificationStore::byBrowseCode(int moduleCode)
{
    for (const List& l : lists()) {
        // The non-zero test keeps a module code of 0 from matching "sgroup".
        if (l.browseCode != 0 && l.browseCode == moduleCode)
            return &l;
    }
    return nullptr;
}

const ClassificationStore::List* ClassificationStore::byName(const QString& listName)
{
    for (const List& l : lists()) {
        // This is an exact, case-sensitive match, so "Group" finds nothing and the result is null.
        if (listName == QLatin1String(l.listName))
            return &l;
    }
    return nullptr;
}

QList<ClassificationStore::Row> ClassificationStore::rows(const List& list)
{
    const bool csv = classificationHasCsv(list);
    // Sorting by record after name keeps rows with the same name in a stable order.
    SqlQuery q(QStringLiteral("SELECT record, name") + (csv ? QStringLiteral(", csvfile") : QString()) +
               QStringLiteral(" FROM ") + classificationTable(list) + QStringLiteral(" ORDER BY name, record"));
    q.exec();
    QList<Row> result;
    while (q.next())
        result.append({q.value(0).toInt(), q.value(1).toString(), csv ? q.value(2).toString() : QString()});
    return result;
}

ClassificationStore::Row ClassificationStore::load(const List& list, int record)
{
    const bool csv = classificationHasCsv(list);
    SqlQuery q(QStringLiteral("SELECT record, name") + (csv ? QStringLiteral(", csvfile") : QString()) +
               QStringLiteral(" FROM ") + classificationTable(list) + QStringLiteral(" WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record);
    q.exec();
    // With no such row the result is a default Row with record 0, which callers can test.
    if (!q.next())
        return {};
    return {q.value(0).toInt(), q.value(1).toString(), csv ? q.value(2).toString() : QString()};
}

int ClassificationStore::count(const List& list)
{
    return SqlQuery(QStringLiteral("SELECT count(*) FROM ") + classificationTable(list)).scalar().toInt();
}

bool ClassificationStore::isDuplicateName(const List& list, const QString& name, int ownRecord)
{
    SqlQuery q(QStringLiteral("SELECT count(*) FROM ") + classificationTable(list) +
               QStringLiteral(" WHERE name = :n AND record <> :r"));
    q.bind(QStringLiteral(":n"), name);
    // A row not yet saved (record 0 or below) binds -2147483647 instead of its own number, so a
    // stored row whose record is 0 still counts as a duplicate.
    q.bind(QStringLiteral(":r"), ownRecord > 0 ? ownRecord : -2147483647);
    return q.scalar().toInt() > 0;
}

bool ClassificationStore::isInUse(const List& list, int record)
{
    // Only sources and salutations have a contact key. LIMIT 1 stops at the first referring
    // contact. Every other list is handed to IsInUse with its table name.
    if (list.contactKey) {
        SqlQuery q(QStringLiteral("SELECT 1 FROM contact WHERE ") + QLatin1String(list.contactKey) +
                   QStringLiteral(" = :r LIMIT 1"));
        q.bind(QStringLiteral(":r"), record);
        return q.exec().next();
    }
    return IsInUse(record, QLatin1String(list.table));
}

bool ClassificationStore::renameReachesContacts(const List& list, const QString& oldName, const QString& newName,
                                                int record)
{
    // All three conditions must hold: the list copies names into contacts, the row already existed
    // (a new row has no contacts yet), and the name really changed.
    return list.contactField && record > 0 && oldName != newName;
}

int ClassificationStore::save(const List& list, const Row& row, const QString& oldName, const QVariantMap& extra)
{
    const QString table = QLatin1String(list.table);
    const TableDef* def = SchemaDefinition::table(table);
    // An unknown table throws before any transaction is opened or anything is written.
    if (!def)
        throw DbError(QStringLiteral("No table \"%1\"").arg(table));
    // `extra` goes in first, so the name and csvfile set below override any keys of the same name
    // in it.
    QVariantMap values = extra;
    // The name is cut to the field width and stored as an empty text rather than NULL.
    values.insert(QStringLiteral("name"), FieldRules::fitNotNull(table, QStringLiteral("name"), row.name));
    if (classificationHasCsv(list))
        values.insert(QStringLiteral("csvfile"), FieldRules::fitNotNull(table, QStringLiteral("csvfile"), row.csvfile));
    // Numbering, the insert or update, and the contact rewrite all happen before the single commit
    // below; the early return leaves before that commit.
    Transaction tx;
    int record = row.record;
    // On tables with an auto-increment record the number is left out so the database assigns it.
    // Otherwise a new row takes the next number first; for example, record 0 on "source" becomes
    // NextRecordNumber's value, such as 17, and is written as record 17.
    if (record <= 0 && !def->autoIncRecord()) {
        record = NextRecordNumber(table);
        if (record <= 0)
            return 0;
    }
    if (record > 0)
        values.insert(QStringLiteral("record"), record);
    // The record PostRecord returns replaces the local one, which is how an auto-increment number
    // reaches the caller and the contact update.
    record = PostRecord(table, values);
    bool carried = false;
    // The comparison uses the fitted name that was actually stored, and passes row.record (the
    // number before saving), so adding a new row never rewrites contacts.
    if (renameReachesContacts(list, oldName, values.value(QStringLiteral("name")).toString(), row.record)) {
        // "update contact set <field>=:cName where <key>=:nRecord", from the list's fixed names.
        SqlQuery upd(QStringLiteral("update contact set ") + QLatin1String(list.contactField) +
                     QStringLiteral("=:cName where ") + QLatin1String(list.contactKey) + QStringLiteral("=:nRecord "));
        // The name is fitted again to the contact field's own width, which may be narrower than
        // the list table's.
        upd.bind(QStringLiteral(":cName"),
                 FieldRules::fitNotNull(QStringLiteral("contact"), QLatin1String(list.contactField),
                                        values.value(QStringLiteral("name")).toString()));
        upd.bind(QStringLiteral(":nRecord"), record);
        upd.exec();
        carried = true;
    }
    tx.commit();
    // The register shows the contacts' salutation and source: it reloads.
    if (carried)
        AppState::instance().dataChanged = true;
    return record;
}

void ClassificationStore::remove(const List& list, int record)
{
    Transaction tx;
    // bind returns the query, which is why exec can be chained here and below.
    SqlQuery del(QStringLiteral("DELETE FROM ") + classificationTable(list) + QStringLiteral(" WHERE record = :r"));
    del.bind(QStringLiteral(":r"), record).exec();
    // A group's memberships go in the same transaction, so no groupdet row is left pointing at the
    // deleted group.
    if (classificationHasCsv(list)) {
        SqlQuery members(QStringLiteral("delete from groupdet where grprecno=:r"));
        members.bind(QStringLiteral(":r"), record).exec();
    }
    tx.commit();
}

QVariantMap ClassificationStore::searchGroupFields(const QHash<QString, QString>& criteria)
{
    // The four arrays group the sgroup fields by how their criteria text is converted.
    static const char* const texts[] = {"company", "contact", "telephone", "fax", "hphone", "sex", "remarks",
                                        "businesstype", "soccasion", "startco", "endco", "area", "postcode", "source",
                                        "bounced"};
    static const char* const dates[] = {"condate1", "condate2", "bdate1", "bdate2"};
    static const char* const flags[] = {"useor", "inccontact", "reverse", "extractdata", "clearprev"};
    static const char* const numbers[] = {"srchmethod", "age1", "age2"};
    const QString table = QStringLiteral("sgroup");
    QVariantMap fields;
    for (const char* f : texts) {
        const QString name = QLatin1String(f);
        // A key that is present with an empty value is stored as an empty text, which clears the
        // field. Keys that are absent stay out of the map.
        if (criteria.contains(name))
            fields.insert(name, FieldRules::fitNotNull(table, name, criteria.value(name)));
    }
    for (const char* f : dates) {
        // A date that is missing or blank is skipped. The text is tried first in DateFormat(),
        // then as d/M/yyyy, which also accepts one-digit days and months. Text that fits neither
        // format is dropped without an error.
        const QString text = criteria.value(QLatin1String(f)).trimmed();
        if (text.isEmpty())
            continue;
        QDate d = QDate::fromString(text, DateFormat());
        if (!d.isValid())
            d = QDate::fromString(text, QStringLiteral("d/M/yyyy"));
        if (d.isValid())
            fields.insert(QLatin1String(f), d);
    }
    for (const char* f : flags) {
        if (criteria.contains(QLatin1String(f)))
            fields.insert(QLatin1String(f), criteria.value(QLatin1String(f)) == QLatin1String("True"));
    }
    for (const char* f : numbers) {
        if (criteria.contains(QLatin1String(f)))
            fields.insert(QLatin1String(f), StrToWhole(criteria.value(QLatin1String(f))));
    }
    return fields;
}

} // namespace zephra
