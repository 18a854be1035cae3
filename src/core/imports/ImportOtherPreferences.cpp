/*
 * Reads and writes the other-software import settings in the preferences table. load takes the
 * first row by record order and keeps the defaults when there is none. save updates every
 * preferences row, cuts the source label to its field and stores a location too long for its field
 * as empty.
 */
#include "core/imports/ImportOtherPreferences.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {

ImportOtherPreferences ImportOtherPreferences::load()
{
    ImportOtherPreferences p;
    SqlQuery q(QStringLiteral("SELECT impsoftware, implocation, impsrce FROM prefer ORDER BY record"));
    q.exec();
    if (q.next()) {
        p.software = q.value(0).toInt();
        p.location = q.value(1).toString();
        p.source = q.value(2).toString();
    }
    return p;
}

void ImportOtherPreferences::save() const
{
    const TableDef* prefer = SchemaDefinition::table(QStringLiteral("prefer"));
    const FieldDef* locationField = prefer ? prefer->field(QStringLiteral("implocation")) : nullptr;
    const FieldDef* sourceField = prefer ? prefer->field(QStringLiteral("impsrce")) : nullptr;
    // When the schema has no implocation field, 50 characters are taken as its width.
    const int locationWidth = locationField ? locationField->width : 50;
    SqlQuery q(QStringLiteral("UPDATE prefer SET impsoftware = :w, implocation = :l, impsrce = :s"));
    q.bind(QStringLiteral(":w"), software < 0 ? 0 : software);
    // A location one character over the width, such as 51 against 50, is stored empty rather than
    // cut.
    q.bind(QStringLiteral(":l"), location.size() <= locationWidth ? location : QString());
    q.bind(QStringLiteral(":s"), source.left(sourceField ? sourceField->width : 10));
    q.exec();
}

} // namespace zephra
