// The export of a whole generated register (every contact selected, every field ticked) to
// CSV, DBF and XLSX, beside the sqlite3 command-line tool writing the same join to CSV in the
// same run. The export's CSV should stay within twice the tool's time, and its memory must not
// grow with the rows: the resident size is sampled at a tenth of the rows and at the end.
//   ZEPHRA_BENCH_COMPANIES (default 100000) sizes the register; ZEPHRA_BENCH_DATA names an
//   already generated data directory to use instead.
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/exports/ExportJob.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

QString xbenchDataDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = QString::fromLocal8Bit(qgetenv("ZEPHRA_BENCH_DATA"));
    if (path.isEmpty()) {
        dir = std::make_unique<QTemporaryDir>();
        const QByteArray env = qgetenv("ZEPHRA_BENCH_COMPANIES");
        zephra::bench::GeneratorOptions o;
        o.companies = env.isEmpty() ? 100000 : env.toInt();
        zephra::bench::GenerateDataDirectory(dir->path(), o);
        path = dir->path();
    }
    // Everybody selected.
    zephra::DataStore store(path, QStringLiteral("xbench-select"));
    store.open();
    zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET selected = :b")).bind(QStringLiteral(":b"), QVariant(true)).exec();
    zephra::SqlQuery(store.db(), QStringLiteral("UPDATE company SET selected = :b")).bind(QStringLiteral(":b"), QVariant(true)).exec();
    return path;
}

double xbenchMaxRssMb(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The fields in table order, all ticked.
QList<zephra::ExportField> xbenchAllFields()
{
    zephra::DataStore store(xbenchDataDir(), QStringLiteral("xbench-fields"));
    store.open();
    QList<zephra::ExportField> fields = zephra::ExportField::load(store.db());
    for (auto& f : fields)
        f.ticked = true;
    return fields;
}

// The same columns and join as the export, for the command-line tool.
QString xbenchJoinSql()
{
    QStringList cols;
    for (const auto& f : xbenchAllFields())
        cols << zephra::ExportField::sourceExpression(f.name) + QStringLiteral(" AS ") + f.name;
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM company a LEFT OUTER JOIN business b ON (a.busirecno = b.record)"
                          " LEFT OUTER JOIN town c ON (a.townrecno = c.record)"
                          " JOIN contact d ON (a.record = d.corecno)"
                          " LEFT OUTER JOIN area e ON (a.arearecno = e.record)"
                          " LEFT OUTER JOIN source f ON (d.sourcerecno = f.record)"
                          " WHERE a.selected = 1 AND d.selected = 1;\n");
}

void BM_Sqlite3CliCsv(benchmark::State& state)
{
    const QString dir = xbenchDataDir();
    const QString out = dir + QStringLiteral("/SHELL.CSV");
    const QByteArray script = ".mode csv\n.output " + QFile::encodeName(out) + "\n" + xbenchJoinSql().toUtf8();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/sqlite3"), {dir + QStringLiteral("/zephra.db")});
        p.write(script);
        p.closeWriteChannel();
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
    state.counters["file_MB"] = double(QFileInfo(out).size()) / 1048576.0;
    state.counters["maxrss_MB"] = xbenchMaxRssMb(RUSAGE_CHILDREN);
}

void BM_Export(benchmark::State& state, zephra::ExportFormat format, const char* fileName)
{
    const QString dir = xbenchDataDir();
    zephra::ExportRequest r;
    r.fields = xbenchAllFields();
    r.format = format;
    r.fileName = QString::fromLatin1(fileName);
    qint64 rows = 0;
    double tenth = 0, end = 0;
    for (auto _ : state) {
        zephra::ExportJob job(dir, r);
        tenth = 0;
        QObject::connect(&job, &zephra::LongJob::progress, &job, [&](qint64 done, qint64 total, const QString&) {
            if (tenth == 0 && total > 0 && done >= total / 10)
                tenth = double(zephra::bench::ResidentKb()) / 1024.0;
            if (total > 0 && done == total)
                end = double(zephra::bench::ResidentKb()) / 1024.0;
        });
        if (job.run() != zephra::ExportJob::Outcome::Exported)
            state.SkipWithError(job.errorText().toUtf8().constData());
        rows = job.rowsWritten();
    }
    state.counters["rows"] = double(rows);
    state.counters["rss_at_10pct_MB"] = tenth;
    state.counters["rss_at_end_MB"] = end;
    state.counters["maxrss_MB"] = xbenchMaxRssMb(RUSAGE_SELF);
    state.counters["file_MB"] = double(QFileInfo(dir + QLatin1Char('/') + QString::fromLatin1(fileName)).size()) / 1048576.0;
}

BENCHMARK(BM_Sqlite3CliCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, Csv, zephra::ExportFormat::Comma, "ADEXPORT.TXT")
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, Dbf, zephra::ExportFormat::XBase, "ADEXPORT.DBF")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, Xlsx, zephra::ExportFormat::Excel, "ADEXPORT.XLSX")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
