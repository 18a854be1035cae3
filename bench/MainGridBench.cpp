// The main window's register on a generated data directory: the first display (snapshot of
// the company x contact join, row order, first page) and a reload, side by side with the
// sqlite3 command-line tool running the same join on the same file; then scrolling through
// pages and incremental search. Memory of the process is reported after the load.
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/shell/MainGridModel.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QString dataDir()
{
    return zephra::bench::SharedDataDirectory();
}

const char* kJoin =
    "CREATE TEMP TABLE snap AS SELECT a.name AS coname, a.record AS corecno, a.tel1, a.tel2, a.fax, a.add1, a.add2, "
    "a.add3, a.email AS coemail, a.website, a.contact AS cocontact, a.postcode, b.salutation, b.designate, b.bdate, "
    "b.sex, b.dphone, b.dfax, b.name AS conname, coalesce(b.record, 0) AS conrecno, b.hphone, b.email, c.name AS "
    "source, b.firstcontact, d.name AS area, e.name AS town, f.name AS businesstype1, g.name AS businesstype2, "
    "h.name AS businesstype3, i.name AS businesstype4, j.name AS businesstype5, 'a' || CAST(a.record AS VARCHAR(10)) "
    "|| 'b' || CAST(coalesce(b.record, 0) AS VARCHAR(10)) AS cRecord FROM company a LEFT OUTER JOIN contact b ON "
    "(a.record = b.corecno) LEFT OUTER JOIN source c ON (b.sourcerecno = c.record) LEFT OUTER JOIN area d ON "
    "(a.arearecno = d.record) LEFT OUTER JOIN town e ON (a.townrecno = e.record) LEFT OUTER JOIN business f ON "
    "(a.busirecno = f.record) LEFT OUTER JOIN business g ON (a.busirecno2 = g.record) LEFT OUTER JOIN business h ON "
    "(a.busirecno3 = h.record) LEFT OUTER JOIN business i ON (a.busirecno4 = i.record) LEFT OUTER JOIN business j ON "
    "(a.busirecno5 = j.record) ORDER BY conname;";

void BM_Sqlite3CliJoin(benchmark::State& state)
{
    const QString file = dataDir() + QStringLiteral("/zephra.db");
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, QString::fromLatin1(kJoin)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
}
BENCHMARK(BM_Sqlite3CliJoin)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridFirstDisplayAndReload(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench"));
    store.open();
    for (auto _ : state) {
        zephra::MainGridModel model(store);
        model.reload();                                       // first display
        benchmark::DoNotOptimize(model.data(model.index(0, 0))); // first page
        model.reload();                                       // a reload
        benchmark::DoNotOptimize(model.data(model.index(0, 0)));
        state.counters["rows"] = model.dataRowCount();
        state.counters["rss_MB"] = static_cast<double>(zephra::bench::ResidentKb()) / 1024.0;
    }
}
BENCHMARK(BM_GridFirstDisplayAndReload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridScrollAndSearch(benchmark::State& state)
{
    zephra::DataStore store(dataDir(), QStringLiteral("bench2"));
    store.open();
    zephra::MainGridModel model(store);
    model.reload();
    QVector<zephra::MainGridModel::Slot> slots(zephra::MainGridModel::kSlots);
    slots[0] = {QStringLiteral("coname"), QStringLiteral("Company"), Qt::AlignLeft};
    slots[1] = {QStringLiteral("conname"), QStringLiteral("Contact"), Qt::AlignLeft};
    model.setSlots(slots);
    int row = 0;
    for (auto _ : state) {
        // One screen of 40 rows, 1,000 rows further each time; then one search.
        for (int r = row; r < row + 40 && r < model.rowCount(); ++r)
            benchmark::DoNotOptimize(model.data(model.index(r, 1)));
        row = (row + 1000) % std::max(1, model.rowCount());
        benchmark::DoNotOptimize(model.incrementalSearch(1, QStringLiteral("Ra"), 0));
    }
    state.counters["rss_MB"] = static_cast<double>(zephra::bench::ResidentKb()) / 1024.0;
}
BENCHMARK(BM_GridScrollAndSearch)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
