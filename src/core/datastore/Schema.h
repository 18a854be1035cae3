#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace zephra {

enum class FieldType { String, Integer, AutoInc, Boolean, Float, Date, DateTime, Memo };

// One column of a table. `def` is the default a fresh table gets; `upgradeDef` the default
// given to the column when the structure upgrade adds it to an existing table (when
// `hasUpgradeDef` is set; otherwise the upgrade uses `def`).
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int width = 0;
    QVariant def;
    bool hasUpgradeDef = false;
    QVariant upgradeDef;
    bool upperCase = false;   // stored in upper case (smsgate.code)
    bool secret = false;      // encrypted at rest (service passwords)
};

// A named secondary index. Fields are the index key in order.
struct IndexDef {
    QString name;
    QStringList fields;
};

struct TableDef {
    QString name;
    QString description;
    std::vector<FieldDef> fields;
    // Primary index on `record` (true) or on the engine's own row identifier (false).
    bool primaryOnRecord = true;
    std::vector<IndexDef> indexes;
    int lastAutoInc = 0;       // the last auto-increment value a fresh table starts from
    bool encrypted = false;    // holds secrets or password hashes
    bool seeded = false;       // created and filled by SeedTables rather than CreateTables
    QString upgradeStatus;     // splash text shown while the structure upgrade handles the table

    const FieldDef* field(const QString& fieldName) const;
    const IndexDef* index(const QString& indexName) const;
    // Whether the engine needs the index built: not when the primary key already is that
    // index (an index on `record` alone where `record` is the key), nor when another index
    // of the table starts with the same fields and so serves every look-up it would.
    bool indexBuilt(const IndexDef& index) const;
    bool hasField(const QString& fieldName) const { return field(fieldName) != nullptr; }
    bool hasRecord() const { return hasField(QStringLiteral("record")); }
    bool autoIncRecord() const;
};

} // namespace zephra
