// The backup of a generated register beside the sqlite3 shell's ".backup" of the same file
// followed by "zip -6" of the copy (what a careful user would do by hand), in alternating
// pairs; also the longest wait between two progress signals while the archive is written
// (how long the dialog shows no sign of life) and the archives' sizes.
//   ZEPHRA_BENCH_DATA=DIR bench_backup   (DIR made once by zephra_generate DIR 100000)
//   ZEPHRA_BENCH_ROUNDS=N (3 by default)
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DbError.h"
#include "core/maintenance/BackupJob.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

bool backupBenchRun(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_BackupBesideSqlite3BackupAndZip(benchmark::State& state)
{
    const QString dir = zephra::bench::SharedDataDirectory();
    const QString db = QDir(dir).filePath(QStringLiteral("zephra.db"));
    QTemporaryDir out;
    const QString ours = out.filePath(QStringLiteral("ours.zip"));
    const QString snapshot = out.filePath(QStringLiteral("zephra.db"));
    const QString theirs = out.filePath(QStringLiteral("baseline.zip"));
    const int rounds = qEnvironmentVariableIsSet("ZEPHRA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("ZEPHRA_BENCH_ROUNDS") : 3;
    double longestGapMs = 0;
    int steps = 0;
    for (auto _ : state) {
        zephra::bench::AlternatingPairs(
            state, rounds,
            [&] {
                zephra::BackupJob job(dir, ours);
                QElapsedTimer gap;
                QObject::connect(&job, &zephra::LongJob::progress, [&](qint64 done, qint64 total, const QString&) {
                    if (total != 1000)
                        return;
                    if (gap.isValid())
                        longestGapMs = std::max(longestGapMs, static_cast<double>(gap.elapsed()));
                    gap.start();
                    if (done < 1000)
                        ++steps;
                });
                try {
                    job.run();
                } catch (const zephra::DbError&) {
                    return false;
                }
                return true;
            },
            [&] {
                QFile::remove(snapshot);
                QFile::remove(theirs);
                return backupBenchRun(QStringLiteral("sqlite3"), {db, QStringLiteral(".backup '%1'").arg(snapshot)}) &&
                       backupBenchRun(QStringLiteral("zip"), {QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"),
                                                              theirs, snapshot});
            });
    }
    state.counters["db_MB"] = static_cast<double>(QFileInfo(db).size()) / 1048576.0;
    state.counters["ours_zip_MB"] = static_cast<double>(QFileInfo(ours).size()) / 1048576.0;
    state.counters["baseline_zip_MB"] = static_cast<double>(QFileInfo(theirs).size()) / 1048576.0;
    state.counters["longest_progress_gap_ms"] = longestGapMs;
    state.counters["progress_steps_per_run"] = rounds > 0 ? steps / rounds : 0;
}
BENCHMARK(BM_BackupBesideSqlite3BackupAndZip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
