#pragma once
#include "core/datastore/Schema.h"

namespace zephra {

// The one definition of every table, field, default and index of the data store.
// It drives table creation, the structure upgrade of older data directories and the checks.
class SchemaDefinition {
public:
    // Tables in creation order: those CreateTables makes, then those SeedTables makes.
    static const std::vector<TableDef>& tables();
    static const TableDef* table(const QString& name);
    // The tables CreateTables makes, in its order (area ... visit).
    static std::vector<const TableDef*> createdTables();
    // The seeded tables, in the order of SeedTables (festival ... smsgate).
    static std::vector<const TableDef*> seededTables();

    // Built-in SMS gateway URLs, the column defaults of smsgate.loginurl / sendsmsurl.
    static QString builtInLoginUrl();
    static QString builtInSendUrl();
};

} // namespace zephra
