#pragma once
#include <QString>

namespace zephra {

class DataStore;

// The next record number of a program-numbered table, allocated from nextnum under the
// database's write lock, so two workstations never receive the same number. A table
// without a counter yet starts from its highest existing record. Errors propagate.
int NextRecordNumber(DataStore& store, const QString& tableName);
int NextRecordNumber(const QString& tableName); // on the process-wide store
// Reserves `count` consecutive record numbers at once (for rows added in bulk) and returns
// the first; the counter then stands at the last. count <= 0 reserves nothing and returns 0.
int ReserveRecordNumbers(DataStore& store, const QString& tableName, int count);

// Brings each counter up to the highest existing record of its table. A counter never goes
// down, so numbers of deleted rows are not handed out again.
void ResyncRecordNumbers(DataStore& store);

// True when another table still refers to the row `key` of `tableName`.
bool IsInUse(DataStore& store, int key, const QString& tableName);
bool IsInUse(int key, const QString& tableName);

} // namespace zephra
