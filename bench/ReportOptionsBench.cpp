// The contact list of the whole generated register (100,000 companies, about 200,000 contacts,
// all selected) written as a PDF and as an .xlsx file through the report options' output path,
// beside the same rows written as CSV by the sqlite3 shell in the same run. Peak memory
// (maxrss) is reported after each step: the spreadsheet streams, so it should stay flat.
//   ZEPHRA_BENCH_COMPANIES=n picks another register size.
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/reports/ReportExtraction.h"
#include "core/reports/ReportOutput.h"
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

double rob_maxRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

struct RobRegister {
    QTemporaryDir dir;
    std::unique_ptr<zephra::DataStore> store;
    int contacts = 0;
    RobRegister()
    {
        zephra::bench::GeneratorOptions o;
        o.companies = qEnvironmentVariableIntValue("ZEPHRA_BENCH_COMPANIES");
        if (o.companies <= 0)
            o.companies = 100000;
        contacts = zephra::bench::GenerateDataDirectory(dir.path(), o).contacts;
        store = std::make_unique<zephra::DataStore>(dir.path());
        store->open();
        zephra::DataStore::setCurrent(store.get());
        zephra::SqlQuery(store->db(), QStringLiteral("UPDATE contact SET selected = :y")).bind(":y", true).exec();
        zephra::SqlQuery(store->db(), QStringLiteral("UPDATE company SET selected = :y")).bind(":y", true).exec();
    }
};

RobRegister& robRegister()
{
    static RobRegister r;
    return r;
}

void robReport(benchmark::State& state, const zephra::reports::ReportOutcome& o, const QString& path)
{
    if (!o.ok())
        state.SkipWithError(o.error.toUtf8().constData());
    state.counters["rows"] = double(o.rows);
    state.counters["pages"] = o.pages;
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1048576.0;
    state.counters["maxrssMB"] = rob_maxRssMb();
}

// Baseline: the contact list's rows written by the sqlite3 shell as CSV.
void BM_Sqlite3ShellCsv(benchmark::State& state)
{
    RobRegister& r = robRegister();
    zephra::reports::ReportExtraction job(r.store->db(), zephra::reports::ReportRequest{});
    job.prepare();
    QString sql = job.finalSql();
    sql.replace(QStringLiteral(":bTrue"), QStringLiteral("1"));
    job.finish();
    const QString out = QDir(r.dir.path()).filePath(QStringLiteral("contact.csv"));
    double shellKb = 0, shellCpu = 0;
    for (auto _ : state) {
        // /usr/bin/time reports the shell's own peak memory (a forked child's rusage would
        // start from this process's).
        QProcess p;
        p.start(QStringLiteral("/usr/bin/time"),
                {QStringLiteral("-f"), QStringLiteral("%M %U %S"), QStringLiteral("/usr/bin/sqlite3"),
                 QDir(r.dir.path()).filePath(QStringLiteral("zephra.db")), QStringLiteral(".mode csv"),
                 QStringLiteral(".headers on"), QStringLiteral(".output ") + out, sql});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
        const QList<QByteArray> lines = p.readAllStandardError().trimmed().split('\n');
        const QList<QByteArray> figures = lines.isEmpty() ? QList<QByteArray>() : lines.last().split(' ');
        shellKb = figures.value(0).toDouble();
        shellCpu = figures.value(1).toDouble() + figures.value(2).toDouble();
    }
    state.counters["fileMB"] = double(QFileInfo(out).size()) / 1048576.0;
    state.counters["shellMaxrssMB"] = shellKb / 1024.0;
    state.counters["shellCpuS"] = shellCpu; // the shell's own CPU time (the CPU column is this process's)
    state.counters["maxrssMB"] = rob_maxRssMb();
}
BENCHMARK(BM_Sqlite3ShellCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

// The contact list of the whole register through one of the report options' file outputs.
template <typename Output>
void robContactList(benchmark::State& state, const char* fileName, Output output)
{
    RobRegister& r = robRegister();
    const QString out = QDir(r.dir.path()).filePath(QString::fromLatin1(fileName));
    zephra::reports::ReportOutcome o;
    for (auto _ : state) {
        zephra::reports::ReportExtraction job(r.store->db(), zephra::reports::ReportRequest{});
        o = output(job, r.dir.path(), out);
    }
    robReport(state, o, out);
}

void BM_ContactListToXlsx(benchmark::State& state)
{
    robContactList(state, "CONTACT.XLSX", [](zephra::reports::ReportExtraction& job, const QString&, const QString& out) {
        return zephra::reports::ReportOutput::toXlsx(job, out);
    });
}
BENCHMARK(BM_ContactListToXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ContactListToPdf(benchmark::State& state)
{
    robContactList(state, "CONTACT.PDF", [](zephra::reports::ReportExtraction& job, const QString& dir, const QString& out) {
        return zephra::reports::ReportOutput::toPdf(job, dir, out);
    });
}
BENCHMARK(BM_ContactListToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
