#pragma once
#include <QString>
#include <functional>

namespace zephra::bench {

// Fills an initialised data directory with a deterministic register: N companies, about 2N
// contacts, meetings, groups with members and special occasions, with realistic names,
// addresses, e-mails and phone numbers.
struct GeneratorOptions {
    int companies = 1000;
    unsigned seed = 20250904;
};

struct GeneratorResult {
    int companies = 0;
    int contacts = 0;
    int meetings = 0;
};

// Needs an open process-wide data store whose tables exist (as after start-up).
GeneratorResult GenerateData(const GeneratorOptions& options, const std::function<void(int)>& progress = {});

// Creates the data directory if needed, runs a full start-up on it and fills it.
GeneratorResult GenerateDataDirectory(const QString& dir, const GeneratorOptions& options);

// One generated data directory in a temporary folder for the whole benchmark run, made on
// first use with ZEPHRA_BENCH_COMPANIES companies (100,000 when unset); or the data directory
// ZEPHRA_BENCH_DATA names, brought up to date by a start-up.
QString SharedDataDirectory();

// The resident memory of this process in kB (VmRSS), 0 when it cannot be read.
long ResidentKb();
// The peak resident memory of this process in kB (VmHWM), 0 when it cannot be read.
long PeakResidentKb();

// Runs one statement in the sqlite3 shell on a database file (the baselines); false when it fails.
bool RunSqlite3(const QString& file, const QString& sql);

// The PostgreSQL variants: ZEPHRA_BENCH_PG names a cluster ("host=SOCKETDIR port=N user=U",
// as ZEPHRA_TEST_PG does for the tests; scripts/pg-cluster.sh starts one).
bool ServerBenchEnabled();
// A data directory whose database.ini names a database on that cluster, made on first use by
// copying SharedDataDirectory() into it with the program's own copy (DatabaseCopy).
QString SharedServerDataDirectory();
// Drops that database (at the end of the run).
void DropSharedServerDatabase();
// Runs statements with psql (-X -A -t -c) on that database (the baselines); false when it fails.
bool RunPsql(const QString& sql);

} // namespace zephra::bench
