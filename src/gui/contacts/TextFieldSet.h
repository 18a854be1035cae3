#pragma once
#include <QHash>
#include <QString>
#include <QVariantMap>

class QLineEdit;
class QWidget;

namespace zephra::gui {

class FieldMarker;

// The single-line text fields of a detail form, each bound to the table field it edits:
// limited to the field's width, overtyping, and read from and written to a row as a group.
class TextFieldSet {
public:
    TextFieldSet(const QString& table, FieldMarker* marker, QWidget* parent);
    QLineEdit* add(const char* objectName, const char* field);
    void clear();
    void load(const QVariantMap& row);
    // Puts each field's text into `row` under its field name.
    void store(QVariantMap& row) const;

private:
    QString m_table;
    FieldMarker* m_marker;
    QWidget* m_parent;
    QHash<QString, QLineEdit*> m_edits; // field name -> text field
};

} // namespace zephra::gui
