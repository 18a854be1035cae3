// The main window's register on a generated data directory: the first screen after start-up
// or a reload, the count, scrolling to any position (also straight to the end) and the
// incremental search (directly, and typed off the window's thread as the window does), grouping
// on the background path the window takes, side by side with the sqlite3 command-line tool
// running the grid's own statements for the first screen and counting the same groups. Memory of the process is reported with the
// register open. With ZEPHRA_BENCH_PG naming a PostgreSQL cluster, the first screen and count
// run a second time on a copy of the register on that server, beside psql.
//   ZEPHRA_BENCH_DATA=DIR bench_main_grid   (DIR made once by zephra_generate DIR 500000)
//   ZEPHRA_BENCH_PG="host=SOCKETDIR port=N user=postgres" bench_main_grid --benchmark_filter=FirstScreen
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/grid/MainGridModel.h"
#include "core/grid/MainGridQueries.h"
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

// The statements of the grid's first screen, as the program runs them on a data directory:
// each run of the grid's order (companies without contacts, contacts without a name, named
// contacts) for the rows it gives the screen.
QString firstScreenSql(const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("benchfirstsql"));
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
    return statements.join(QStringLiteral("; ")) + QStringLiteral(";");
}

// The grid's first screen beside the sqlite3 shell running the same statements, in pairs.
void BM_GridFirstScreenBesideSqlite3(benchmark::State& state)
{
    const QString dir = dataDir();
    const QString sql = firstScreenSql(dir);
    const QString file = dir + QStringLiteral("/zephra.db");
    zephra::DataStore store(dir, QStringLiteral("benchfirst"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    for (auto _ : state) {
        zephra::bench::AlternatingPairs(
            state, 7,
            [&] {
                MainGridModel model(store);
                setColumns(model);
                model.reload();
                readScreen(model, 0);
                return model.rowCount() > 0;
            },
            [&] { return zephra::bench::RunSqlite3(file, sql); });
    }
    zephra::DataStore::setCurrent(nullptr);
}
BENCHMARK(BM_GridFirstScreenBesideSqlite3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    static const QString sql = firstScreenSql(zephra::bench::SharedServerDataDirectory());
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

// What is typed in a column: names in the name columns, numbers in the phone columns, e-mail
// addresses in the e-mail column (slots of setColumns()).
QStringList typedIn(int slot)
{
    switch (slot) {
    case 2: // contact's hand phone, no index
        return {QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("012"), QStringLiteral("012-"), QStringLiteral("012-9")};
    case 5: // company's fax, no index
        return {QStringLiteral("0"), QStringLiteral("03"), QStringLiteral("03-"), QStringLiteral("03-7"), QStringLiteral("03-77")};
    case 6: // contact's e-mail, no index
        return {QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mar"), QStringLiteral("zq"), QStringLiteral("x")};
    default:
        return {QStringLiteral("R"), QStringLiteral("Ra"), QStringLiteral("Raj"), QStringLiteral("z"), QStringLiteral("zq"),
                QStringLiteral("Mar")};
    }
}

// One key of the incremental search run directly (what a key cost the window before the search
// moved off its thread), in the company (0) and contact (1) columns, which have indexes, and
// in the hand phone (2), fax (5) and e-mail (6) columns, which have none.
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
    const int slot = static_cast<int>(state.range(0));
    const QStringList typed = typedIn(slot);
    int i = 0;
    for (auto _ : state) {
        const int row = model.incrementalSearch(slot, typed.at(i++ % typed.size()));
        benchmark::DoNotOptimize(row);
        readScreen(model, std::max(0, row));
    }
    zephra::bench::NoteLoad(state);
}
BENCHMARK(BM_GridIncrementalSearchKey)
    ->ArgsProduct({{0, 1, 2, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Typing a word in a column as the window does: each key starts a search off the window's
// thread and stops the one before. window_wait_ms is the longest a key held the window (the
// figure that must stay under 100 ms), row_after_last_key_ms how long after the last key its
// row was shown.
void BM_GridTypingOffTheWindowsThread(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench8"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    MainGridModel model(store);
    setColumns(model);
    model.reload();
    model.waitForPageIndex();
    if (state.range(1) == 1)
        model.setGroupField(QStringLiteral("town"));
    const int slot = static_cast<int>(state.range(0));
    const QStringList typed = typedIn(slot).mid(0, 5);
    QString lastFound;
    QObject::connect(&model, &MainGridModel::searchFound, [&](int, const QString& prefix, int row) {
        lastFound = prefix;
        readScreen(model, std::max(0, row));
    });
    std::vector<double> waits, rowMs;
    for (auto _ : state) {
        lastFound.clear();
        double worst = 0;
        QElapsedTimer key;
        for (const QString& prefix : typed) {
            key.start();
            model.searchInBackground(slot, prefix);
            QCoreApplication::processEvents();
            worst = std::max(worst, static_cast<double>(key.nsecsElapsed()) / 1e6);
        }
        while (lastFound != typed.last()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (key.elapsed() > 120000) {
                state.SkipWithError("no row came back");
                break;
            }
        }
        rowMs.push_back(static_cast<double>(key.nsecsElapsed()) / 1e6);
        waits.push_back(worst);
        state.PauseTiming();
        model.joinStoppedJobs();
        state.ResumeTiming();
    }
    state.counters["window_wait_ms"] = *std::max_element(waits.begin(), waits.end());
    state.counters["row_after_last_key_ms"] = zephra::bench::Median(rowMs);
    zephra::bench::NoteLoad(state);
    zephra::DataStore::setCurrent(nullptr);
}
BENCHMARK(BM_GridTypingOffTheWindowsThread)
    ->ArgsProduct({{0, 1, 2, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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

// Grouping as the window does it on a register of 50,000 rows or more: the groups counted in
// the background (the grid stays usable), then shown with the first screen, beside the sqlite3
// shell counting the same groups, in pairs. Four group/ungroup cycles: the memory after
// dropping the grouping (rss_ungrouped_*) comes back to where it was.
void gridGroupInBackground(benchmark::State& state, const QString& field, const QString& baselineSql)
{
    const QString file = dataDir() + QStringLiteral("/zephra.db");
    zephra::DataStore store(dataDir(), QStringLiteral("bench9"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    MainGridModel model(store);
    setColumns(model);
    model.reload();
    model.waitForCount();
    double windowWait = 0;
    double rssGrouped = 0;
    std::vector<double> rssUngrouped;
    const double rssBefore = static_cast<double>(zephra::bench::ResidentKb()) / 1024.0;
    for (auto _ : state) {
        zephra::bench::AlternatingPairs(
            state, 4,
            [&] {
                QElapsedTimer t;
                t.start();
                model.groupInBackground(field);
                windowWait = std::max(windowWait, static_cast<double>(t.nsecsElapsed()) / 1e6);
                while (model.groupingPending())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                readScreen(model, 0);
                return model.groupField() == field;
            },
            [&] { return zephra::bench::RunSqlite3(file, baselineSql); },
            [&] {
                // Not timed: the big groups read in the background, then the grouping dropped.
                model.waitForGroups();
                rssGrouped = std::max(rssGrouped, static_cast<double>(zephra::bench::ResidentKb()) / 1024.0);
                model.setGroupField({});
                model.waitForCount();
                rssUngrouped.push_back(static_cast<double>(zephra::bench::ResidentKb()) / 1024.0);
            });
    }
    state.counters["window_wait_ms"] = windowWait;
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["rss_grouped_MB"] = rssGrouped;
    if (!rssUngrouped.empty()) {
        state.counters["rss_ungrouped_first_MB"] = rssUngrouped.front();
        state.counters["rss_ungrouped_last_MB"] = rssUngrouped.back();
    }
    state.counters["rows"] = model.dataRowCount();
    zephra::DataStore::setCurrent(nullptr);
}

void BM_GridGroupInBackgroundByTown(benchmark::State& state)
{
    gridGroupInBackground(state, QStringLiteral("town"),
                          QStringLiteral("SELECT e.name, count(*) FROM company a LEFT OUTER JOIN contact b ON (a.record = "
                                         "b.corecno) LEFT OUTER JOIN town e ON (a.townrecno = e.record) GROUP BY e.name "
                                         "ORDER BY e.name;"));
}
BENCHMARK(BM_GridGroupInBackgroundByTown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_GridGroupInBackgroundByCompanyName(benchmark::State& state)
{
    gridGroupInBackground(state, QStringLiteral("coname"),
                          QStringLiteral("SELECT a.name, count(*) FROM company a LEFT OUTER JOIN contact b ON (a.record = "
                                         "b.corecno) GROUP BY a.name ORDER BY a.name;"));
}
BENCHMARK(BM_GridGroupInBackgroundByCompanyName)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    zephra::bench::AddLoadContext();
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
