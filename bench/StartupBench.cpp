// Start-up on a generated data directory whose stamp matches: the cost of an ordinary start.
// It must not grow with the register: compare the small and the large data directory.
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/startup/StartupSequence.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

QString directoryFor(int companies)
{
    // One generated directory per company count, made on first request and kept until the process
    // ends; for 1,000 and 100,000 companies each is generated once, before its timed loop.
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& d = dirs[companies];
    if (!d) {
        d = std::make_unique<QTemporaryDir>();
        zephra::bench::GeneratorOptions o;
        o.companies = companies;
        zephra::bench::GenerateDataDirectory(d->path(), o);
    }
    return d->path();
}

void BM_OrdinaryStartup(benchmark::State& state)
{
    const QString dir = directoryFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each round builds a fresh store, runs the start-up sequence and unregisters the store
        // before it goes out of scope.
        zephra::DataStore store(dir);
        zephra::DataStore::setCurrent(&store);
        zephra::StartupSequence s(store, nullptr);
        // A start that needed a rebuild or did not end Ready is not the ordinary path, so the
        // round's figure would not compare.
        if (s.run({QStringLiteral("bench")}) != zephra::StartupSequence::Outcome::Ready || s.rebuilt())
            state.SkipWithError("start-up did not take the ordinary path");
        zephra::DataStore::setCurrent(nullptr);
    }
}
// Two sizes side by side: their times should be close if start-up does not grow with the register.
BENCHMARK(BM_OrdinaryStartup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Generate(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir d;
        zephra::bench::GeneratorOptions o;
        o.companies = static_cast<int>(state.range(0));
        zephra::bench::GenerateDataDirectory(d.path(), o);
    }
}
BENCHMARK(BM_Generate)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
