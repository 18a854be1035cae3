// The main window's register on a generated data directory: the first screen after start-up
// or a reload, the count, scrolling to any position (also straight to the end) and the
// incremental search, side by side with the sqlite3 command-line tool fetching the first
// screen of the same ordering from the same file. Memory of the process is reported with the
// register open. With ZEPHRA_BENCH_PG naming a PostgreSQL cluster, the first screen and count
// run a second time on a copy of the register on that server, beside psql.
//   ZEPHRA_BENCH_DATA=DIR bench_main_grid   (DIR made once by zephra_generate DIR 500000)
//   ZEPHRA_BENCH_PG="host=SOCKETDIR port=N user=postgres" bench_main_grid --benchmark_filter=FirstScreen
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/shell/MainGridModel.h"
#include "core/shell/MainGridQueries.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include "core/datastore/SqlQuery.h"
#include <benchmark/benchmark.h>
#include <random>

namespace {

using zephra::MainGridModel;
using zephra::MainGridQueries;

QString dataDir()
{
    return zephra::bench::SharedDataDirectory();
}

constexpr int kScreenRows = 40;

// The process's peak resident memory in MB.
double peakMb()
{
    return static_cast<double>(zephra::bench::PeakResidentKb()) / 1024.0;
}

// The first screen of the grid's ordering (contact name, companies without contacts first).
const char* kFirstScreen =
    "SELECT a.name AS coname, a.record AS corecno, a.tel1, a.tel2, a.fax, a.add1, a.add2, "
    "a.add3, a.email AS coemail, a.website, a.contact AS cocontact, a.postcode, b.salutation, b.designate, b.bdate, "
    "b.sex, b.dphone, b.dfax, b.name AS conname, coalesce(b.record, 0) AS conrecno, b.hphone, b.email, c.name AS "
    "source, b.firstcontact, d.name AS area, e.name AS town, f.name AS businesstype1, g.name AS businesstype2, "
    "h.name AS businesstype3, i.name AS businesstype4, j.name AS businesstype5 FROM company a LEFT OUTER JOIN "
    "contact b ON (a.record = b.corecno) LEFT OUTER JOIN source c ON (b.sourcerecno = c.record) LEFT OUTER JOIN "
    "area d ON (a.arearecno = d.record) LEFT OUTER JOIN town e ON (a.townrecno = e.record) LEFT OUTER JOIN business "
    "f ON (a.busirecno = f.record) LEFT OUTER JOIN business g ON (a.busirecno2 = g.record) LEFT OUTER JOIN business "
    "h ON (a.busirecno3 = h.record) LEFT OUTER JOIN business i ON (a.busirecno4 = i.record) LEFT OUTER JOIN "
    "business j ON (a.busirecno5 = j.record) ORDER BY conname LIMIT 40;";

void setColumns(MainGridModel& model)
{
    QVector<MainGridModel::Slot> slots(MainGridModel::kSlots);
    const char* fields[] = {"coname", "conname", "hphone", "tel1", "tel2", "fax", "email"};
    for (int i = 0; i < 7; ++i)
        slots[i] = {QLatin1String(fields[i]), QLatin1String(fields[i]), Qt::AlignLeft};
    model.setSlots(slots);
}

void readScreen(MainGridModel& model, int top)
{
    for (int r = top; r < top + kScreenRows && r < model.rowCount(); ++r) {
        for (int c = 0; c < 7; ++c)
            benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
}

void BM_Sqlite3CliFirstScreen(benchmark::State& state)
{
    const QString file = dataDir() + QStringLiteral("/zephra.db");
    for (auto _ : state) {
        if (!zephra::bench::RunSqlite3(file, QString::fromLatin1(kFirstScreen)))
            state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_Sqlite3CliFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Start-up or reload: the grid's first screen, then the "Count: " coming in.
void gridFirstScreenAndCount(benchmark::State& state, const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("bench"));
    store.open();
    // As in the program, the process-wide store names the engine of the grid's statements.
    zephra::DataStore::setCurrent(&store);
    double screenMs = 0;
    double countMs = 0;
    for (auto _ : state) {
        MainGridModel model(store);
        setColumns(model);
        QElapsedTimer t;
        t.start();
        model.reload();
        readScreen(model, 0);
        screenMs += static_cast<double>(t.nsecsElapsed()) / 1e6;
        model.waitForCount();
        countMs += static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.counters["rows"] = model.dataRowCount();
        state.counters["rss_MB"] = static_cast<double>(zephra::bench::ResidentKb()) / 1024.0;
    }
    state.counters["first_screen_ms"] = screenMs / static_cast<double>(state.iterations());
    state.counters["count_ms"] = countMs / static_cast<double>(state.iterations());
    zephra::DataStore::setCurrent(nullptr);
}

void BM_GridFirstScreenAndCount(benchmark::State& state)
{
    gridFirstScreenAndCount(state, dataDir());
}
BENCHMARK(BM_GridFirstScreenAndCount)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same on the PostgreSQL copy of the register (ZEPHRA_BENCH_PG), beside psql running the
// statements of the grid's first screen: each run of the grid's order (companies without
// contacts, contacts without a name, named contacts) for the rows it gives the screen.
QString psqlFirstScreenSql()
{
    static QString sql;
    if (!sql.isEmpty())
        return sql;
    zephra::DataStore store(zephra::bench::SharedServerDataDirectory(), QStringLiteral("benchpgsql"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    QStringList statements;
    int rows = 0;
    for (const auto run : {MainGridQueries::Alone, MainGridQueries::Unnamed, MainGridQueries::Named}) {
        if (rows >= kScreenRows)
            break;
        QString statement = MainGridQueries::selectRows(run, false, false, {}, false);
        statement.replace(QStringLiteral(":limit"), QString::number(kScreenRows - rows));
        statement.replace(QStringLiteral(":offset"), QStringLiteral("0"));
        zephra::SqlQuery q(store.db(), statement);
        q.exec();
        while (q.next())
            ++rows;
        statements << statement;
    }
    zephra::DataStore::setCurrent(nullptr);
    sql = statements.join(QStringLiteral("; "));
    return sql;
}

void BM_PsqlFirstScreen_Postgres(benchmark::State& state)
{
    const QString sql = psqlFirstScreenSql();
    for (auto _ : state) {
        if (!zephra::bench::RunPsql(sql))
            state.SkipWithError("psql failed");
    }
}

// What psql costs before any statement: starting, connecting, one trivial query.
void BM_PsqlSelectOne_Postgres(benchmark::State& state)
{
    zephra::bench::SharedServerDataDirectory();
    for (auto _ : state) {
        if (!zephra::bench::RunPsql(QStringLiteral("SELECT 1")))
            state.SkipWithError("psql failed");
    }
}

void BM_GridFirstScreenAndCount_Postgres(benchmark::State& state)
{
    gridFirstScreenAndCount(state, zephra::bench::SharedServerDataDirectory());
}

// Dragging the scroll bar to the end as soon as the count is in, before the page index.
void BM_GridDragToEndRightAfterCount(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench3"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    for (auto _ : state) {
        state.PauseTiming();
        model.reload();
        model.waitForCount();
        state.ResumeTiming();
        readScreen(model, model.rowCount() - kScreenRows);
    }
}
BENCHMARK(BM_GridDragToEndRightAfterCount)->Unit(benchmark::kMillisecond)->Iterations(3);

// One step: a screen at any position (random, the last one included) of the open register.
void BM_GridScrollAnywhere(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench2"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    model.reload();
    model.waitForPageIndex();
    std::mt19937 rng(7);
    int step = 0;
    for (auto _ : state) {
        const int rows = model.rowCount();
        const int top = (step++ % 5 == 0) ? rows - kScreenRows : static_cast<int>(rng() % static_cast<unsigned>(rows));
        readScreen(model, top);
    }
    state.counters["rss_MB"] = static_cast<double>(zephra::bench::ResidentKb()) / 1024.0;
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_GridScrollAnywhere)->Unit(benchmark::kMillisecond)->Iterations(40);

// One key of the incremental search, in the company column (0) and in the contact column (1).
void BM_GridIncrementalSearchKey(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench4"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    model.reload();
    model.waitForPageIndex();
    // Second argument 1: the grid grouped by town.
    if (state.range(1) == 1)
        model.setGroupField(QStringLiteral("town"));
    const QStringList typed = {QStringLiteral("R"), QStringLiteral("Ra"), QStringLiteral("Raj"),
                               QStringLiteral("z"), QStringLiteral("zq"), QStringLiteral("Mar")};
    const int slot = static_cast<int>(state.range(0));
    int i = 0;
    for (auto _ : state) {
        const int row = model.incrementalSearch(slot, typed.at(i++ % typed.size()));
        benchmark::DoNotOptimize(row);
        readScreen(model, std::max(0, row));
    }
}
BENCHMARK(BM_GridIncrementalSearchKey)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(12);

// After a form saved a contact: reload, find the contact's row and show its screen; grouped,
// the groups as last counted show at once and are counted again in the background.
void gridReloadAndLocate(benchmark::State& state, const QString& groupField)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench5"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    const int contacts = zephra::SqlQuery(store.db(), QStringLiteral("SELECT max(record) FROM contact")).scalar().toInt();
    std::mt19937 rng(11);
    // The window has counted its rows long before a form saves.
    const auto settle = [&model, &groupField] {
        if (groupField.isEmpty())
            model.waitForCount();
        else
            model.waitForGroups();
    };
    if (groupField.isEmpty())
        model.reload();
    else
        model.setGroupField(groupField);
    settle();
    for (auto _ : state) {
        const int contact = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, contacts)));
        QElapsedTimer t;
        t.start();
        model.reload();
        const qint64 a = t.nsecsElapsed();
        const int row = model.findContact(contact);
        const qint64 b = t.nsecsElapsed();
        readScreen(model, std::max(0, row - kScreenRows / 2));
        if (qEnvironmentVariableIsSet("ZEPHRA_BENCH_TRACE"))
            fprintf(stderr, "reload %.1f find %.1f screen %.1f ms\n", a / 1e6, (b - a) / 1e6, (t.nsecsElapsed() - b) / 1e6);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

void BM_GridReloadAndLocateContact(benchmark::State& state)
{
    gridReloadAndLocate(state, {});
}
BENCHMARK(BM_GridReloadAndLocateContact)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GridGroupedReloadAndLocateContact(benchmark::State& state)
{
    gridReloadAndLocate(state, QStringLiteral("town"));
}
BENCHMARK(BM_GridGroupedReloadAndLocateContact)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sqlite3 command-line tool counting the rows of each town, the aggregate behind the
// group headers.
void BM_Sqlite3CliGroupCountsByTown(benchmark::State& state)
{
    const QString file = dataDir() + QStringLiteral("/zephra.db");
    const QString sql = QStringLiteral(
        "SELECT e.name, count(*) FROM company a LEFT OUTER JOIN contact b ON (a.record = b.corecno) LEFT OUTER JOIN "
        "town e ON (a.townrecno = e.record) GROUP BY e.name ORDER BY e.name;");
    for (auto _ : state) {
        if (!zephra::bench::RunSqlite3(file, sql))
            state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_Sqlite3CliGroupCountsByTown)->Unit(benchmark::kMillisecond)->Iterations(3);

// Choosing a field to group by: the group headers with their counts and the first screen.
void gridGroupBy(benchmark::State& state, const QString& field)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench6"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    model.reload();
    for (auto _ : state) {
        model.setGroupField(field);
        readScreen(model, 0);
        state.PauseTiming();
        state.counters["rows"] = model.dataRowCount();
        model.setGroupField({});
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMb();
}

void BM_GridGroupByTown(benchmark::State& state)
{
    gridGroupBy(state, QStringLiteral("town"));
}
BENCHMARK(BM_GridGroupByTown)->Unit(benchmark::kMillisecond)->Iterations(3);

// A group per company: the most groups a register has.
void BM_GridGroupByCompanyName(benchmark::State& state)
{
    gridGroupBy(state, QStringLiteral("coname"));
}
BENCHMARK(BM_GridGroupByCompanyName)->Unit(benchmark::kMillisecond)->Iterations(1);

// One step of the grid grouped by town or by company: a screen at any position (the last
// one included), and locating a contact.
void gridGroupedSteps(benchmark::State& state, const QString& field, bool afterGroupsRead = false)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench7"));
    store.open();
    MainGridModel model(store);
    setColumns(model);
    model.setGroupField(field);
    if (afterGroupsRead) {
        QElapsedTimer read;
        read.start();
        if (!model.waitForGroups())
            state.SkipWithError("the big groups were not read");
        state.counters["groups_read_ms"] = static_cast<double>(read.elapsed());
    }
    const int contacts = zephra::SqlQuery(store.db(), QStringLiteral("SELECT max(record) FROM contact")).scalar().toInt();
    std::mt19937 rng(13);
    int step = 0;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int rows = model.rowCount();
        if (step % 3 == 2) {
            const int row = model.findContact(1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, contacts))));
            readScreen(model, std::max(0, row - kScreenRows / 2));
        } else {
            readScreen(model, step % 6 == 0 ? rows - kScreenRows : static_cast<int>(rng() % static_cast<unsigned>(rows)));
        }
        ++step;
        worst = std::max(worst, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    state.counters["worst_ms"] = worst;
    state.counters["peak_MB"] = peakMb();
}

void BM_GridGroupedByTownScrollAndLocate(benchmark::State& state)
{
    gridGroupedSteps(state, QStringLiteral("town"));
}
BENCHMARK(BM_GridGroupedByTownScrollAndLocate)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same once the big groups have been read in the background.
void BM_GridGroupedByTownStepsAfterGroupsRead(benchmark::State& state)
{
    gridGroupedSteps(state, QStringLiteral("town"), true);
}
BENCHMARK(BM_GridGroupedByTownStepsAfterGroupsRead)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_GridGroupedByCompanyScrollAndLocate(benchmark::State& state)
{
    gridGroupedSteps(state, QStringLiteral("coname"));
}
BENCHMARK(BM_GridGroupedByCompanyScrollAndLocate)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (zephra::bench::ServerBenchEnabled()) {
        benchmark::RegisterBenchmark("BM_PsqlSelectOne_Postgres", BM_PsqlSelectOne_Postgres)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_PsqlFirstScreen_Postgres", BM_PsqlFirstScreen_Postgres)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_GridFirstScreenAndCount_Postgres", BM_GridFirstScreenAndCount_Postgres)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    zephra::bench::DropSharedServerDatabase();
    return 0;
}
