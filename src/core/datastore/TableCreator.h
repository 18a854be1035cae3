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

// The "processed" marks of an earlier release, kept for every channel at once, become the
// marks of the e-mail and SMS templates whose run left a log but no stamp (no transaction of
// its own: CreateTables runs it in the one that makes the mark table).
void CarryOverProcessedMarks(DataStore& store);

} // namespace zephra
