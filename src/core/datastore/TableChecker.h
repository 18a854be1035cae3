#pragma once

namespace zephra {

class DataStore;
class StatusSink;

// Verifies every table of the data directory, repairs damaged ones (index rebuild), and
// with `force` or `stampDiffers` brings older tables up to the current structure.
// Repair failures are reported through the sink and passed over; upgrade errors propagate.
void CheckTables(DataStore& store, StatusSink* sink, bool showProgress, bool force, bool stampDiffers);

// Adds the missing columns and indexes of every table, each table all-or-nothing.
void UpgradeStructure(DataStore& store, StatusSink* sink);

// Contacts without a gender take "F" from a female salutation and "M" otherwise; a gender
// already set is kept. Takes the write lock only when a contact lacks a gender.
void FillEmptyGenders(DataStore& store);

} // namespace zephra
