/*
 * Reads, deletes and converts the saved searches of table sgroup, and writes the search form's
 * options into the preferences table. list and load only read sgroup. load copies its 27 columns
 * onto a SearchCriteria in SELECT order and replaces out-of-range choices with defaults. handOver
 * turns criteria into the text map the detail form writes back, so its formats for booleans,
 * numbers and dates must match what that form parses. remove and savePreferences each wrap their
 * one statement in a Transaction that is committed after the statement has run.
 */
#include "core/selection/SavedSearches.h"
#include "core/contacts/FieldRules.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/Conversions.h"

namespace zephra {
namespace {
// Booleans are handed over as the words "True" or "False", never as 1 or 0.
QString sgroupBool(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// A stored date may come back either as a QDate or as text. Only the first 10 characters of a text
// are parsed as an ISO date, so a date followed by a time part still parses. Null or unparsable
// text gives an invalid date.
QDate sgroupDate(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    const QString text = v.toString().left(10);
    return QDate::fromString(text, Qt::ISODate);
}
} // namespace

QList<SavedSearches::Entry> SavedSearches::list(QSqlDatabase db)
{
    // Names that tie are ordered by record, so equal names always come out in the same order.
    SqlQuery q(db, QStringLiteral("SELECT record, name FROM sgroup ORDER BY name, record"));
    q.exec();
    QList<Entry> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

SearchCriteria SavedSearches::load(QSqlDatabase db, int record)
{
    SqlQuery q(db, QStringLiteral("SELECT company, contact, telephone, fax, hphone, sex, condate1, condate2, remarks, "
                                  "businesstype, soccasion, startco, endco, area, useor, extractdata, inccontact, "
                                  "reverse, clearprev, srchmethod, bdate1, bdate2, age1, age2, postcode, source, bounced "
                                  "FROM sgroup WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record).exec();
    SearchCriteria c;
    // An unknown record returns the plain SearchCriteria defaults, such as sex and bounced "All"
    // and ages 0 to 150.
    if (!q.next())
        return c;
    // Each lambda reads the column at the shared index i and then advances it. The assignments
    // below must therefore follow the SELECT list exactly; moving or dropping one shifts every
    // later field by a column.
    int i = 0;
    auto text = [&] { return q.value(i++).toString(); };
    auto flag = [&] { return q.value(i++).toBool(); };
    auto date = [&] { return sgroupDate(q.value(i++)); };
    c.company = text();
    c.contact = text();
    c.telephone = text();
    c.fax = text();
    c.hphone = text();
    c.sex = text();
    // Any stored value other than exactly "Male" or "Female", including an empty one or a
    // different case, becomes "All".
    if (c.sex != QLatin1String("Male") && c.sex != QLatin1String("Female"))
        c.sex = QStringLiteral("All");
    c.condate1 = date();
    c.condate2 = date();
    c.remarks = text();
    c.business = text();
    c.festival = text();
    c.startCo = text();
    c.endCo = text();
    c.area = text();
    c.useOr = flag();
    c.extract = flag();
    c.incContact = flag();
    c.reverse = flag();
    c.clearPrev = flag();
    // A stored 0 means WithinFields. Every other number, including null read as 0, is treated as
    // FromBeginning only when it is non-zero.
    c.method = q.value(i++).toInt() == 0 ? SearchCriteria::WithinFields : SearchCriteria::FromBeginning;
    c.bdate1 = date();
    c.bdate2 = date();
    // Ages are clamped to 0 through 150. For example, a stored 200 gives 150 and a stored -5 gives
    // 0.
    c.age1 = qBound(0, q.value(i++).toInt(), 150);
    c.age2 = qBound(0, q.value(i++).toInt(), 150);
    c.postcode = text();
    c.source = text();
    c.bounced = text();
    // As with sex, only exact "Yes" or "No" are kept; anything else becomes "All".
    if (c.bounced != QLatin1String("Yes") && c.bounced != QLatin1String("No"))
        c.bounced = QStringLiteral("All");
    return c;
}

void SavedSearches::remove(QSqlDatabase db, int record)
{
    // The delete runs in its own transaction, which is committed right after the DELETE has
    // executed.
    Transaction tx(db);
    SqlQuery(db, QStringLiteral("DELETE FROM sgroup WHERE record = :r")).bind(QStringLiteral(":r"), record).exec();
    tx.commit();
}

QHash<QString, QString> SavedSearches::handOver(const SearchCriteria& c)
{
    // Unset (invalid) dates become empty texts. Valid ones are formatted with DateFormat() so the
    // form can read them back.
    auto date = [](const QDate& d) { return d.isValid() ? d.toString(DateFormat()) : QString(); };
    return {
        {QStringLiteral("company"), c.company},
        {QStringLiteral("contact"), c.contact},
        {QStringLiteral("telephone"), c.telephone},
        {QStringLiteral("fax"), c.fax},
        {QStringLiteral("hphone"), c.hphone},
        {QStringLiteral("sex"), c.sex},
        {QStringLiteral("condate1"), date(c.condate1)},
        {QStringLiteral("condate2"), date(c.condate2)},
        {QStringLiteral("bdate1"), date(c.bdate1)},
        {QStringLiteral("bdate2"), date(c.bdate2)},
        {QStringLiteral("remarks"), c.remarks},
        {QStringLiteral("businesstype"), c.business},
        {QStringLiteral("soccasion"), c.festival},
        {QStringLiteral("startco"), c.startCo},
        {QStringLiteral("endco"), c.endCo},
        {QStringLiteral("area"), c.area},
        {QStringLiteral("useor"), sgroupBool(c.useOr)},
        {QStringLiteral("inccontact"), sgroupBool(c.incContact)},
        {QStringLiteral("reverse"), sgroupBool(c.reverse)},
        {QStringLiteral("extractdata"), sgroupBool(c.extract)},
        {QStringLiteral("clearprev"), sgroupBool(c.clearPrev)},
        {QStringLiteral("srchmethod"), QString::number(c.method)},
        {QStringLiteral("age1"), QString::number(c.age1)},
        {QStringLiteral("age2"), QString::number(c.age2)},
        {QStringLiteral("postcode"), c.postcode},
        {QStringLiteral("source"), c.source},
        {QStringLiteral("bounced"), c.bounced},
    };
}

void SavedSearches::savePreferences(QSqlDatabase db, const SearchCriteria& c)
{
    // The table name is passed to FieldRules::fitNotNull so that each text is fitted to its own
    // prefer column.
    const QString t = QStringLiteral("prefer");
    Transaction tx(db);
    // This UPDATE has no WHERE clause, so it writes the same values into every row of prefer.
    SqlQuery q(db, QStringLiteral("UPDATE prefer SET srchuseor = :useor, srchmethod = :method, inccontact = :inc, "
                                  "reverse = :rev, selectdata = :sel, clearprev = :clr, lastbusiness = :bus, "
                                  "lastfestival = :fest, lastco1 = :co1, lastco2 = :co2"));
    q.bind(QStringLiteral(":useor"), c.useOr)
        .bind(QStringLiteral(":method"), c.method)
        .bind(QStringLiteral(":inc"), c.incContact)
        .bind(QStringLiteral(":rev"), c.reverse)
        .bind(QStringLiteral(":sel"), c.extract)
        .bind(QStringLiteral(":clr"), c.clearPrev)
        .bind(QStringLiteral(":bus"), FieldRules::fitNotNull(t, QStringLiteral("lastbusiness"), c.business))
        .bind(QStringLiteral(":fest"), FieldRules::fitNotNull(t, QStringLiteral("lastfestival"), c.festival))
        .bind(QStringLiteral(":co1"), FieldRules::fitNotNull(t, QStringLiteral("lastco1"), c.startCo))
        .bind(QStringLiteral(":co2"), FieldRules::fitNotNull(t, QStringLiteral("lastco2"), c.endCo))
        .exec();
    tx.commit();
}

} // namespace zephra
