/*
 * Reads and stores the rows of the `fieldexp` table and maps export field names to column
 * expressions of the contact-list query. load turns each table row into an ExportField, with
 * typeOf reducing the one-letter type code. storeTicks writes each field's tick back, finding rows
 * by description. sourceExpression gives the SELECT expression the extraction uses for a field, or
 * empty for a name it does not know.
 */
#include "core/exports/ExportField.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/Text.h"
#include <QHash>

namespace zephra {

ExportField::Type ExportField::typeOf(const QString& code)
{
    // The code is trimmed and upper-cased, so " d " gives Date, while "S", "" or any unknown
    // letter gives String.
    const QString c = code.trimmed().toUpper();
    if (c == QLatin1String("I"))
        return Type::Integer;
    if (c == QLatin1String("D"))
        return Type::Date;
    if (c == QLatin1String("L"))
        return Type::Logical;
    return Type::String;
}

QList<ExportField> ExportField::load(QSqlDatabase db)
{
    QList<ExportField> fields;
    // The table has no key of its own: its rows come in the order they were added.
    SqlQuery q(db, L("SELECT fieldname, fielddesc, fieldtype, fieldwidth, toexport FROM fieldexp"));
    q.exec();
    while (q.next()) {
        ExportField f;
        // Only the name is trimmed; the description stays as stored because storeTicks matches it
        // against `fielddesc` unchanged, apart from case.
        f.name = q.value(0).toString().trimmed();
        f.desc = q.value(1).toString();
        f.type = typeOf(q.value(2).toString());
        // A null width reads as 0.
        f.width = q.value(3).toInt();
        f.ticked = q.value(4).toBool();
        fields << f;
    }
    return fields;
}

void ExportField::storeTicks(QSqlDatabase db, const QList<ExportField>& fields)
{
    // The updates for all fields are committed together, once the loop is done.
    Transaction tx(db);
    // Prepared once and rebound for each field; every row with a matching description is updated,
    // so when two fields share a description, the later one's tick is what stays.
    SqlQuery q(db, L("UPDATE fieldexp SET toexport = :bTick WHERE lower(fielddesc) = lower(:cDesc)"));
    for (const ExportField& f : fields) {
        q.bind(L(":bTick"), QVariant(f.ticked)).bind(L(":cDesc"), f.desc);
        q.exec();
    }
    tx.commit();
}

QString ExportField::sourceExpression(const QString& name)
{
    // The columns of the contact list: a company, b business type, c town, d contact,
    // e area, f source.
    static const QHash<QString, QString> columns{
        {L("coname"), L("a.name")},         {L("coadd1"), L("a.add1")},        {L("coadd2"), L("a.add2")},
        {L("coadd3"), L("a.add3")},         {L("cotel1"), L("a.tel1")},        {L("cotel2"), L("a.tel2")},
        {L("cofax"), L("a.fax")},           {L("coemail"), L("a.email")},      {L("coremarks"), L("a.remarks")},
        {L("cowebsite"), L("a.website")},   {L("cocontact"), L("a.contact")},  {L("copostcode"), L("a.postcode")},
        {L("cotown"), L("c.name")},         {L("businame"), L("b.name")},      {L("cnname"), L("d.name")},
        {L("cnsalute"), L("d.salutation")}, {L("cnshtname"), L("d.shortname")}, {L("cndesignat"), L("d.designate")},
        {L("cnhphone"), L("d.hphone")},     {L("cnemail"), L("d.email")},      {L("cnremarks"), L("d.remarks")},
        {L("cnbdate"), L("d.bdate")},       {L("sex"), L("d.sex")},            {L("cnrecord"), L("d.record")},
        {L("areaname"), L("e.name")},       {L("cndphone"), L("d.dphone")},    {L("cndfax"), L("d.dfax")},
        {L("cnsource"), L("f.name")}};
    // The lookup ignores surrounding blanks and case: " CoName" gives "a.name"; an unknown name
    // gives an empty string.
    return columns.value(name.trimmed().toLower());
}

} // namespace zephra
