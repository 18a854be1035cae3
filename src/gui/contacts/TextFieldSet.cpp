/*
 * Each edit is created under the parent, limited through the marker to its field's width, made to
 * overtype, and filed under its field name; clear, load and store then walk that hash as a group.
 */
#include "gui/contacts/TextFieldSet.h"
#include "core/contacts/FieldRules.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include <QLineEdit>

namespace zephra::gui {

TextFieldSet::TextFieldSet(const QString& table, FieldMarker* marker, QWidget* parent)
    : m_table(table), m_marker(marker), m_parent(parent)
{
}

QLineEdit* TextFieldSet::add(const char* objectName, const char* field)
{
    auto* e = new QLineEdit(m_parent);
    e->setObjectName(QLatin1String(objectName));
    m_marker->limitText(e, FieldRules::width(m_table, QLatin1String(field)));
    OvertypeFilter::install(e);
    // A second add for the same field replaces the entry, so only the later edit is loaded and
    // stored.
    m_edits.insert(QLatin1String(field), e);
    return e;
}

void TextFieldSet::clear()
{
    for (QLineEdit* e : std::as_const(m_edits))
        e->clear();
}

void TextFieldSet::load(const QVariantMap& row)
{
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        it.value()->setText(row.value(it.key()).toString());
}

void TextFieldSet::store(QVariantMap& row) const
{
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        row.insert(it.key(), it.value()->text());
}

} // namespace zephra::gui
