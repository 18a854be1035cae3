#pragma once
#include "core/datastore/Schema.h"

namespace zephra {

class DataStore;

// Creates every missing table of the area ... visit list with the structure of the schema.
// Existing tables are left as they are. Returns how many tables were made. Errors propagate
// as DbError.
int CreateTables(DataStore& store);

// Creates one table with its indexes and auto-increment floor (no transaction of its own).
void CreateTableFromDefinition(DataStore& store, const TableDef& table);

} // namespace zephra
