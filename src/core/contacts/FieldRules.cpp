/*
 * Checks the form fields and fits texts to the field widths of the schema. width reads the width
 * of a string field from SchemaDefinition. fit, fitNotNull and fitRow build on it, so the stores
 * write no text longer than its field and never store NULL for an empty text.
 */
#include "core/contacts/FieldRules.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/base/EmailAddress.h"

namespace zephra {

QString FieldRules::nameError(const QString& name)
{
    return name.trimmed().isEmpty() ? QStringLiteral("Name cannot be blank") : QString();
}

QString FieldRules::postcodeError(const QString& postcode)
{
    // An empty postcode passes. Characters are checked before length, so "12a" gets the digits
    // message while "1234" gets the length message.
    if (postcode.isEmpty())
        return {};
    for (const QChar c : postcode) {
        // The test compares against the ASCII range, so digits from other scripts are rejected.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("Postcode can only contain digits");
    }
    if (postcode.size() != 5)
        return QStringLiteral("There must be 5 digits for the postcode");
    return {};
}

QString FieldRules::emailError(const QString& email)
{
    if (email.isEmpty() || IsValidEmail(email))
        return {};
    return QStringLiteral("E-mail address does not contain valid characters");
}

int FieldRules::width(const QString& table, const QString& field)
{
    const TableDef* def = SchemaDefinition::table(table);
    const FieldDef* f = def ? def->field(field) : nullptr;
    // Non-string and unknown fields give 0, which fit treats as no limit.
    return f && f->type == FieldType::String ? f->width : 0;
}

QString FieldRules::fit(const QString& table, const QString& field, const QString& text, bool* cut)
{
    const int w = width(table, field);
    const bool tooLong = w > 0 && text.size() > w;
    if (cut)
        *cut = tooLong;
    return tooLong ? text.left(w) : text;
}

QString FieldRules::fitNotNull(const QString& table, const QString& field, const QString& text)
{
    const QString fitted = fit(table, field, text);
    // A null QString becomes an empty non-null one, so the database receives an empty text rather
    // than NULL.
    return fitted.isNull() ? QString(QLatin1String("")) : fitted;
}

QVariantMap FieldRules::fitRow(const QString& table, const QVariantMap& row)
{
    QVariantMap fitted = row;
    for (auto it = fitted.begin(); it != fitted.end(); ++it) {
        // Only values holding a QString are fitted; numbers, dates and null variants pass through
        // unchanged.
        if (it.value().typeId() == QMetaType::QString)
            it.value() = fitNotNull(table, it.key(), it.value().toString());
    }
    return fitted;
}

} // namespace zephra
