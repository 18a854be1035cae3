/*
 * Loads and stores the address-book import settings in the preferences table, filling defaults on
 * load for whatever is empty.
 */
#include "core/imports/ImportPreferences.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {

ImportPreferences ImportPreferences::load()
{
    ImportPreferences p;
    SqlQuery q(QStringLiteral("SELECT outimplist, outimpfile, impsrce FROM prefer ORDER BY record"));
    q.exec();
    QString stored;
    if (q.next()) {
        stored = q.value(0).toString();
        p.fileName = q.value(1).toString();
        p.source = q.value(2).toString();
    }
    // A blank stored list falls back to the seeded default before parsing, so the list is not
    // built from blank text.
    if (stored.trimmed().isEmpty())
        stored = SeedData::defaultImportList();
    p.list = ImportColumns::parseList(stored);
    if (p.fileName.isEmpty())
        p.fileName = QStringLiteral("OUTIMP.CSV");
    if (p.source.isEmpty())
        p.source = QStringLiteral("OUTLOOK");
    return p;
}

void ImportPreferences::save() const
{
    // With no WHERE every preferences row is updated; the file name and source are cut to 50 and
    // 10 characters.
    SqlQuery q(QStringLiteral("UPDATE prefer SET outimplist = :l, outimpfile = :f, impsrce = :s"));
    q.bind(QStringLiteral(":l"), ImportColumns::storeList(list));
    q.bind(QStringLiteral(":f"), fileName.left(50));
    q.bind(QStringLiteral(":s"), source.left(10));
    q.exec();
}

} // namespace zephra
