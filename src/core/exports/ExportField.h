#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace zephra {

// One row of the export field table `fieldexp`: a column the export can write.
struct ExportField {
    enum class Type { String, Integer, Date, Logical };

    QString name;  // `fieldname`: the column name in the output
    QString desc;  // `fielddesc`: the text of the list, and the key rows are found by
    Type type = Type::String;
    int width = 0; // `fieldwidth`: characters of a text column
    bool ticked = false;

    // "S", "I", "D", "L"; anything else counts as a string.
    static Type typeOf(const QString& code);

    // Every row of `fieldexp`, in table order.
    static QList<ExportField> load(QSqlDatabase db);
    // Stores each field's tick in the row with its description (compared without case).
    static void storeTicks(QSqlDatabase db, const QList<ExportField>& fields);

    // The extraction expression of a column name of the contact list ("a.name" for
    // "coname"); empty when the export does not know the column.
    static QString sourceExpression(const QString& name);
};

} // namespace zephra
