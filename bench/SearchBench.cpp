// The advanced search on a generated data directory: a company-name criterion, a business
// type and extraction (clear, select, count), from "&Search" to the first result row shown,
// beside the same statements run by the sqlite3 command-line tool on the same file in the
// same run. Then the individual/group selection: Select All plus "&Process" (which also writes
// MAILCHIM.CSV), and loading its rows. With ZEPHRA_BENCH_PG naming a PostgreSQL cluster, the
// search runs a second time on a copy of the register on that server, beside psql.
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/selection/AdvancedSearch.h"
#include "core/selection/IndividualSelection.h"
#include "core/selection/SearchResultModel.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Every local benchmark here works on this one shared directory, so the search, the loading and
// the processing all see the same register.
QString searchBenchDir()
{
    return zephra::bench::SharedDataDirectory();
}

// Default criteria narrowed by company name and by the business type Retail; the baselines match
// the name as lower(a.name) LIKE 'global%'.
zephra::SearchCriteria benchCriteria()
{
    zephra::SearchCriteria c = zephra::SearchCriteria::defaults();
    c.company = QStringLiteral("global");
    c.business = QStringLiteral("Retail");
    return c;
}

void BM_Sqlite3CliSearch(benchmark::State& state)
{
    const QString file = searchBenchDir() + QStringLiteral("/zephra.db");
    // Opened only to look up the Retail record number once, outside the timing; the statements
    // themselves go to the sqlite3 tool on the database file.
    zephra::DataStore store(searchBenchDir(), QStringLiteral("benchcli"));
    store.open();
    const int business = zephra::AdvancedSearch::lookupRecord(store.db(), QStringLiteral("business"), QStringLiteral("Retail"));
    const QString b = QString::number(business);
    // One script per round: a write transaction taken up front, the matching rows into temp table
    // t (any of the five business columns equal to %1, the name prefix, procexp set), every
    // selected and processed flag cleared, the count with those lacking e-mail or home phone, the
    // matches marked selected, commit, then the first 40 rows in result order.
    const QString sql =
        QStringLiteral("BEGIN IMMEDIATE; CREATE TEMP TABLE t AS SELECT a.name AS coname, a.record AS corecno, b.name AS "
                       "conname, b.record AS conrecno, a.tel1, a.tel2, a.fax, b.hphone, a.remarks AS coremarks, b.sex, "
                       "b.remarks AS conremarks, b.firstcontact, b.bdate, a.arearecno, b.email, coalesce(a.tel1, '') || "
                       "' ' || coalesce(a.tel2, '') AS telephone, a.postcode, e.name AS source FROM company a JOIN contact "
                       "b ON (a.record = b.corecno) LEFT JOIN source e ON (b.sourcerecno = e.record) WHERE "
                       "(a.busirecno = %1 OR a.busirecno2 = %1 OR a.busirecno3 = %1 OR a.busirecno4 = %1 OR "
                       "a.busirecno5 = %1) AND (lower(a.name) LIKE 'global%' ESCAPE '!') AND b.procexp = 1; "
                       "UPDATE company SET selected = 0 WHERE selected IS NULL OR selected <> 0; UPDATE contact SET "
                       "selected = 0, processed = 0 WHERE selected IS NULL OR selected <> 0 OR processed IS NULL OR "
                       "processed <> 0; "
                       "SELECT count(*), sum(CASE WHEN coalesce(email, '') = '' THEN 1 ELSE 0 END), "
                       "sum(CASE WHEN coalesce(hphone, '') = '' THEN 1 ELSE 0 END) FROM t; "
                       "UPDATE company SET selected = 1 WHERE record IN (SELECT corecno FROM t); "
                       "UPDATE contact SET selected = 1 WHERE record IN (SELECT conrecno FROM t); COMMIT; "
                       "SELECT coname, conname, tel1, tel2, fax, hphone, email FROM t ORDER BY coname, conname, "
                       "conrecno LIMIT 40;")
            .arg(b);
    // The whole script is timed each round; a failed run marks the benchmark as skipped with an
    // error.
    for (auto _ : state) {
        if (!zephra::bench::RunSqlite3(file, sql))
            state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_Sqlite3CliSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

// The statements of the search as the sqlite3 baseline runs them, in PostgreSQL's words
// (yes/no values, the plain BEGIN), for psql on the server copy of the register.
void BM_PsqlSearch_Postgres(benchmark::State& state)
{
    // Looked up on the server copy itself, and the store is closed again before the timed loop,
    // leaving the rounds to psql.
    zephra::DataStore store(zephra::bench::SharedServerDataDirectory(), QStringLiteral("benchpsql"));
    store.open();
    const int business = zephra::AdvancedSearch::lookupRecord(store.db(), QStringLiteral("business"), QStringLiteral("Retail"));
    store.close();
    const QString b = QString::number(business);
    const QString sql =
        QStringLiteral("BEGIN; CREATE TEMP TABLE t AS SELECT a.name AS coname, a.record AS corecno, b.name AS "
                       "conname, b.record AS conrecno, a.tel1, a.tel2, a.fax, b.hphone, a.remarks AS coremarks, b.sex, "
                       "b.remarks AS conremarks, b.firstcontact, b.bdate, a.arearecno, b.email, coalesce(a.tel1, '') || "
                       "' ' || coalesce(a.tel2, '') AS telephone, a.postcode, e.name AS source FROM company a JOIN contact "
                       "b ON (a.record = b.corecno) LEFT JOIN source e ON (b.sourcerecno = e.record) WHERE "
                       "(a.busirecno = %1 OR a.busirecno2 = %1 OR a.busirecno3 = %1 OR a.busirecno4 = %1 OR "
                       "a.busirecno5 = %1) AND (lower(a.name) LIKE 'global%' ESCAPE '!') AND b.procexp = TRUE; "
                       "UPDATE company SET selected = FALSE WHERE selected IS NULL OR selected <> FALSE; UPDATE contact SET "
                       "selected = FALSE, processed = FALSE WHERE selected IS NULL OR selected <> FALSE OR processed IS NULL "
                       "OR processed <> FALSE; "
                       "SELECT count(*), sum(CASE WHEN coalesce(email, '') = '' THEN 1 ELSE 0 END), "
                       "sum(CASE WHEN coalesce(hphone, '') = '' THEN 1 ELSE 0 END) FROM t; "
                       "UPDATE company SET selected = TRUE WHERE record IN (SELECT corecno FROM t); "
                       "UPDATE contact SET selected = TRUE WHERE record IN (SELECT conrecno FROM t); COMMIT; "
                       "SELECT coname, conname, tel1, tel2, fax, hphone, email FROM t ORDER BY coname, conname, "
                       "conrecno LIMIT 40;")
            .arg(b);
    // Each round sends the whole script through RunPsql; this benchmark is registered in main only
    // when a server is set up.
    for (auto _ : state) {
        if (!zephra::bench::RunPsql(sql))
            state.SkipWithError("psql failed");
    }
}

// Shared by the local and the server variant: one store registered as current for the whole run,
// one search and one model over it.
void advancedSearchToResult(benchmark::State& state, const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("benchsearch"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    zephra::AdvancedSearch search(store.db());
    zephra::SearchResultModel model(search);
    for (auto _ : state) {
        // The model lets go of the previous round's results before the search runs again.
        model.release();
        const zephra::SearchOutcome out = search.run(benchCriteria());
        model.refresh();
        // Reading the first cell stands for the first result row shown, the end point of the
        // timing.
        benchmark::DoNotOptimize(model.data(model.index(0, 0)));
        // Only the last round's total remains in the counter.
        state.counters["rows"] = out.total;
    }
    // Released and unregistered before the store is destroyed at scope end, so no current store
    // points at a dead object.
    model.release();
    zephra::DataStore::setCurrent(nullptr);
}

void BM_AdvancedSearchToResult(benchmark::State& state)
{
    advancedSearchToResult(state, searchBenchDir());
}
BENCHMARK(BM_AdvancedSearchToResult)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AdvancedSearchToResult_Postgres(benchmark::State& state)
{
    // Registered only when ServerBenchEnabled() holds; runs the same steps on the server copy.
    advancedSearchToResult(state, zephra::bench::SharedServerDataDirectory());
}

void BM_FselectLoadRows(benchmark::State& state)
{
    zephra::DataStore store(searchBenchDir(), QStringLiteral("benchfload"));
    store.open();
    zephra::IndividualSelection job(store.db(), searchBenchDir());
    for (auto _ : state) {
        // Each round loads the rows anew from the same job; the counter keeps the last count.
        const auto rows = job.loadRows();
        state.counters["rows"] = double(rows.size());
    }
}
BENCHMARK(BM_FselectLoadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FselectSelectAllAndProcess(benchmark::State& state)
{
    zephra::DataStore store(searchBenchDir(), QStringLiteral("benchfsel"));
    store.open();
    zephra::IndividualSelection job(store.db(), searchBenchDir());
    // Rows are loaded once, outside the loop; each round only ticks and processes them.
    zephra::TickTableModel model({QStringLiteral("Select"), QStringLiteral("Contact's Name"), QStringLiteral("Company's Name")});
    model.setRows(job.loadRows());
    for (auto _ : state) {
        // Each round starts from a register with nobody selected.
        state.PauseTiming();
        // Untimed reset: the contact flags in the database and the model's ticks both go back to
        // false, so every round does the same full work.
        zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET selected = :f")).bind(QStringLiteral(":f"), false).exec();
        model.setAllTicks(false);
        state.ResumeTiming();
        model.setAllTicks(true); // "Select &All"
        QVector<int> contacts, groups;
        // Ticked rows are split by their group flag into group and contact record lists, the two
        // inputs that process takes.
        for (const auto& r : model.rows())
            (r.group ? groups : contacts).append(r.record);
        const auto out = job.process(contacts, groups);
        // The counters hold the last round's number selected and CSV lines written.
        state.counters["selected"] = out.selected;
        state.counters["csv_lines"] = out.written;
    }
}
BENCHMARK(BM_FselectSelectAllAndProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // A core application is enough here: nothing draws text.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    // The two server benchmarks join only when a PostgreSQL cluster is named; the local ones are
    // registered statically.
    if (zephra::bench::ServerBenchEnabled()) {
        benchmark::RegisterBenchmark("BM_PsqlSearch_Postgres", BM_PsqlSearch_Postgres)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_AdvancedSearchToResult_Postgres", BM_AdvancedSearchToResult_Postgres)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    // Called after all benchmarks, whether or not the server ones ran.
    zephra::bench::DropSharedServerDatabase();
    return 0;
}
