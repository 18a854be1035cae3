#pragma once
#include <QString>
#include <QVariantMap>

namespace zephra {

// The field checks of the company and contact forms. Each returns the message of the
// failed check, or an empty text when the value is in order.
class FieldRules {
public:
    static QString nameError(const QString& name);            // "Name cannot be blank"
    static QString postcodeError(const QString& postcode);
    static QString emailError(const QString& email);
    // The width of a text field of the schema (0 for memos and unknown fields).
    static int width(const QString& table, const QString& field);
    // The text cut to the field's width; `cut` tells whether anything was lost.
    static QString fit(const QString& table, const QString& field, const QString& text, bool* cut = nullptr);
    // As fit(), and an empty text is stored as an empty text, never as NULL.
    static QString fitNotNull(const QString& table, const QString& field, const QString& text);
    // The row with every text value passed through fitNotNull().
    static QVariantMap fitRow(const QString& table, const QVariantMap& row);
};

} // namespace zephra
