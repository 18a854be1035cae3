/*
 * Look-ups over a TableDef: a field or index by exact, case-sensitive name, whether an index needs
 * building, and whether record is auto-increment.
 */
#include "core/datastore/Schema.h"
#include <algorithm>

namespace zephra {

const FieldDef* TableDef::field(const QString& fieldName) const
{
    for (const auto& f : fields) {
        if (f.name == fieldName)
            return &f;
    }
    return nullptr;
}

const IndexDef* TableDef::index(const QString& indexName) const
{
    for (const auto& i : indexes) {
        if (i.name == indexName)
            return &i;
    }
    return nullptr;
}

bool TableDef::indexBuilt(const IndexDef& idx) const
{
    auto sameField = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // An index on record alone duplicates the key when record is AutoInc, or Integer on a table
    // with primaryOnRecord set.
    if (idx.fields.size() == 1 && sameField(idx.fields.first(), QStringLiteral("record"))) {
        const FieldDef* key = field(QStringLiteral("record"));
        if (key && (key->type == FieldType::AutoInc || (primaryOnRecord && key->type == FieldType::Integer)))
            return false;
    }
    for (const IndexDef& other : indexes) {
        if (&other == &idx || other.fields.size() <= idx.fields.size())
            continue;
        // A longer index with the same leading fields serves every look-up: contact's gridorder
        // (name;record;corecno) makes its name index unneeded.
        if (std::equal(idx.fields.begin(), idx.fields.end(), other.fields.begin(), sameField))
            return false;
    }
    return true;
}

bool TableDef::autoIncRecord() const
{
    const FieldDef* f = field(QStringLiteral("record"));
    return f && f->type == FieldType::AutoInc;
}

} // namespace zephra
