#include "core/datastore/Schema.h"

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

bool TableDef::autoIncRecord() const
{
    const FieldDef* f = field(QStringLiteral("record"));
    return f && f->type == FieldType::AutoInc;
}

} // namespace zephra
