/*
 * Reads, offers and saves the columns a user shows in the grid, stored as usercol rows per user,
 * with maincol as the catalogue of available fields. load() seeds the default set for a user who
 * has none; choices() lists every catalogue field and marks those the user already has, with the
 * user's title and alignment; save() replaces the user's rows with the selected choices inside one
 * transaction.
 */
#include "core/grid/UserColumns.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/Text.h"

namespace zephra {

QString UserColumns::normaliseAlign(const QString& align)
{
    const QString a = align.trimmed().toUpper();
    // Any value other than L, C or R after trimming and upper-casing, empty included, becomes L; "
    // c " gives "C".
    return (a == L("L") || a == L("C") || a == L("R")) ? a : L("L");
}

QVector<UserColumns::Column> UserColumns::load(DataStore& store, int userRecord)
{
    auto read = [&] {
        QVector<Column> out;
        SqlQuery q(store.db(), L("SELECT fldname, fldtitle, fldalign FROM usercol WHERE userrecno = :u ORDER BY record"));
        q.bind(L(":u"), userRecord);
        q.exec();
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        return out;
    };
    QVector<Column> cols = read();
    // A user with no rows gets the default columns and they are read again; if seeding adds none,
    // the result stays empty.
    if (cols.isEmpty()) {
        AddDefaultUserColumns(store, userRecord);
        cols = read();
    }
    return cols;
}

QVector<UserColumns::Choice> UserColumns::choices(DataStore& store, int userRecord)
{
    QVector<Choice> out;
    SqlQuery q(store.db(), L("SELECT tablename, flddesc, fldtitle, fldname, fldalign FROM maincol ORDER BY tablename, record"));
    q.exec();
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       normaliseAlign(q.value(4).toString()), false});
    // With no user (record 0 or less), every choice is returned unselected with the catalogue's
    // title.
    if (userRecord > 0) {
        SqlQuery u(store.db(), L("SELECT fldname, fldtitle, fldalign FROM usercol WHERE userrecno = :u ORDER BY record"));
        u.bind(L(":u"), userRecord);
        u.exec();
        while (u.next()) {
            for (Choice& c : out) {
                // Field names are matched ignoring case; a usercol row naming a field missing from
                // maincol marks nothing.
                if (c.field.compare(u.value(0).toString(), Qt::CaseInsensitive) == 0) {
                    // An empty stored title falls back to the field's description.
                    c.title = u.value(1).toString().isEmpty() ? c.description : u.value(1).toString();
                    c.align = normaliseAlign(u.value(2).toString());
                    c.selected = true;
                    break;
                }
            }
        }
    }
    return out;
}

int UserColumns::save(DataStore& store, int userRecord, const QVector<Choice>& choices)
{
    Transaction tx(store.db());
    // All of the user's rows are deleted first, so the inserts below set the whole list; inserting
    // in the order of the choices gives the record order load() reads them back in.
    SqlQuery del(store.db(), L("DELETE FROM usercol WHERE userrecno = :nUserrecno"));
    del.bind(L(":nUserrecno"), userRecord);
    del.exec();
    SqlQuery ins(store.db(), L("INSERT INTO usercol (userrecno, fldname, fldtitle, fldalign) VALUES (:u, :n, :t, :a)"));
    int selected = 0;
    for (const Choice& c : choices) {
        if (!c.selected)
            continue;
        ins.bind(L(":u"), userRecord);
        ins.bind(L(":n"), c.field);
        // A blank title is stored as the description, so load() never shows an empty heading.
        ins.bind(L(":t"), c.title.trimmed().isEmpty() ? c.description : c.title);
        ins.bind(L(":a"), normaliseAlign(c.align));
        ins.exec();
        ++selected;
    }
    tx.commit();
    // The number of columns written, one per selected choice.
    return selected;
}

} // namespace zephra
