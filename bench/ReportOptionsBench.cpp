// Every report kind of the report options written as a PDF file from the whole generated
// register (100,000 companies, about 200,000 contacts, all selected), each beside the same rows
// streamed into a PDF by a plain cairo script (bench/report_cairo_baseline.py, Debian's
// python3-cairo) in the same run, on as many pages. Both run as child processes, so the peak
// memory of each (maxrss of /usr/bin/time) is its own; pairs alternate and the medians are
// reported with the machine's load. The rows of the baseline are read from a file made
// beforehand (its statements are not counted; ours are). The contact list also goes to .xlsx.
// The PDF should stay within 1.5 times the baseline's time and take memory that does not grow
// with the rows.
//   ZEPHRA_BENCH_COMPANIES=n picks another register size; ZEPHRA_BENCH_PAIRS=n (default 1) the
//   number of alternating pairs.
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/reports/ReportExtraction.h"
#include "core/reports/ReportOutput.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

#ifndef ZEPHRA_BENCH_SOURCE_DIR
#define ZEPHRA_BENCH_SOURCE_DIR "."
#endif

namespace {

using zephra::reports::ReportKind;
using zephra::reports::ReportRequest;

double rob_maxRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double rob_load1()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

struct RobCase {
    const char* name;
    ReportRequest request;
};

// Each kind with options that take in as much of the register as it can.
QList<RobCase> robCases()
{
    QList<RobCase> out;
    ReportRequest list;
    out.append({"ContactList", list});
    ReportRequest meetings;
    meetings.kind = ReportKind::MeetingAnalysis;
    meetings.date1 = QDate(2019, 1, 1);
    meetings.date2 = QDate(2026, 12, 31);
    meetings.noContact = false;
    out.append({"MeetingAnalysis", meetings});
    meetings.noContact = true;
    out.append({"MeetingNoContact", meetings});
    ReportRequest provisions = meetings;
    provisions.kind = ReportKind::ReferralProvision;
    out.append({"ReferralProvision", provisions});
    provisions.kind = ReportKind::ReferralReceipt;
    out.append({"ReferralReceipt", provisions});
    ReportRequest yearly;
    yearly.kind = ReportKind::ContactReminder;
    yearly.date1 = QDate(2024, 1, 1);
    yearly.date2 = QDate(2024, 12, 31);
    out.append({"ContactReminder", yearly});
    yearly.kind = ReportKind::BirthdayList;
    out.append({"BirthdayList", yearly});
    return out;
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
        // Every third contact is called on yearly (the reminder list).
        zephra::SqlQuery(store->db(), QStringLiteral("UPDATE contact SET recurcontact = :y WHERE record % 3 = 0"))
            .bind(":y", true)
            .exec();
    }
};

RobRegister& robRegister()
{
    static RobRegister r;
    return r;
}

// The rows of one report, in order, copied into the table "rows" of a file of their own.
qint64 robWriteRows(const ReportRequest& request, const QString& file)
{
    RobRegister& r = robRegister();
    QFile::remove(file);
    zephra::reports::ReportExtraction job(r.store->db(), request);
    const qint64 rows = job.prepare();
    zephra::SqlQuery(r.store->db(), QStringLiteral("ATTACH DATABASE :f AS robrows")).bind(QStringLiteral(":f"), file).exec();
    zephra::SqlQuery copy(r.store->db(), QStringLiteral("CREATE TABLE robrows.rows AS ") + job.finalSql());
    for (const auto& [name, value] : job.finalBinds())
        if (copy.sql().contains(name))
            copy.bind(name, value);
    copy.exec();
    zephra::SqlQuery(r.store->db(), QStringLiteral("DETACH DATABASE robrows")).exec();
    job.finish();
    return rows;
}

struct RobRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system: steadier than the wall time on a loaded machine
    double peakMb = 0;
    QList<QByteArray> output; // the child's stdout words
    QString error;
};

// A child process under /usr/bin/time: its wall time and its own peak memory.
RobRun robTimed(const QString& program, const QStringList& args)
{
    RobRun run;
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M %U %S")} << program << args);
    p.waitForFinished(-1);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    const QList<QByteArray> err = p.readAllStandardError().trimmed().split('\n');
    const QList<QByteArray> figures = err.last().trimmed().split(' ');
    run.peakMb = figures.value(0).toDouble() / 1024.0;
    run.cpuSeconds = figures.value(1).toDouble() + figures.value(2).toDouble();
    run.output = p.readAllStandardOutput().simplified().split(' ');
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        run.error = QString::fromLocal8Bit(err.join('\n'));
    return run;
}

double robMedian(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void robPdfBeside(benchmark::State& state, int index)
{
    RobRegister& r = robRegister();
    const RobCase c = robCases().at(index);
    const QString rowsFile = QDir(r.dir.path()).filePath(QStringLiteral("rows-%1.db").arg(QLatin1String(c.name)));
    const qint64 rows = robWriteRows(c.request, rowsFile);
    const int pairs = std::max(1, qEnvironmentVariableIntValue("ZEPHRA_BENCH_PAIRS"));
    const QString ours = QDir(r.dir.path()).filePath(QStringLiteral("ours.pdf"));
    const QString theirs = QDir(r.dir.path()).filePath(QStringLiteral("cairo.pdf"));
    const QString script = QStringLiteral(ZEPHRA_BENCH_SOURCE_DIR "/report_cairo_baseline.py");
    QList<double> ourTimes, baseTimes, ourPeaks, basePeaks, ourCpu, baseCpu;
    double pages = 0, loadBefore = rob_load1(), loadAfter = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            const RobRun mine = robTimed(QCoreApplication::applicationFilePath(),
                                         {QStringLiteral("--rob-pdf"), r.dir.path(), QString::number(index), ours});
            if (!mine.error.isEmpty()) {
                state.SkipWithError(mine.error.toUtf8().constData());
                return;
            }
            pages = mine.output.value(1).toDouble();
            const RobRun base = robTimed(QStringLiteral("/usr/bin/python3"),
                                         {script, rowsFile, theirs, QString::number(std::max(1.0, pages))});
            if (!base.error.isEmpty()) {
                state.SkipWithError(base.error.toUtf8().constData());
                return;
            }
            ourTimes << mine.seconds;
            ourCpu << mine.cpuSeconds;
            baseCpu << base.cpuSeconds;
            ourPeaks << mine.peakMb;
            baseTimes << base.seconds;
            basePeaks << base.peakMb;
        }
        state.SetIterationTime(robMedian(ourTimes));
    }
    loadAfter = rob_load1();
    const double t = robMedian(ourTimes), b = robMedian(baseTimes);
    state.counters["rows"] = double(rows);
    state.counters["pages"] = pages;
    state.counters["s"] = t;
    state.counters["pagesPerS"] = t > 0 ? pages / t : 0;
    state.counters["peakMB"] = robMedian(ourPeaks);
    state.counters["cairoS"] = b;
    state.counters["cairoPagesPerS"] = b > 0 ? pages / b : 0;
    state.counters["cairoPeakMB"] = robMedian(basePeaks);
    state.counters["ratio"] = b > 0 ? t / b : 0;
    state.counters["cpuS"] = robMedian(ourCpu);
    state.counters["cairoCpuS"] = robMedian(baseCpu);
    state.counters["load1Before"] = loadBefore;
    state.counters["load1After"] = loadAfter;
    std::fprintf(stderr,
                 "%s: %lld rows, %.0f pages: %.1f s (%.0f pages/s, %.1f s CPU), peak %.0f MB; cairo %.1f s (%.0f pages/s, "
                 "%.1f s CPU), peak %.0f MB; %.2fx the baseline's time, %.2fx its CPU; load %.2f -> %.2f on %d cores\n",
                 c.name, static_cast<long long>(rows), pages, t, t > 0 ? pages / t : 0, robMedian(ourCpu), robMedian(ourPeaks), b,
                 b > 0 ? pages / b : 0, robMedian(baseCpu), robMedian(basePeaks), b > 0 ? t / b : 0,
                 robMedian(baseCpu) > 0 ? robMedian(ourCpu) / robMedian(baseCpu) : 0, loadBefore, loadAfter,
                 QThread::idealThreadCount());
}

// The contact list of the whole register to .xlsx (in this process: peak memory so far).
void BM_ContactListToXlsx(benchmark::State& state)
{
    RobRegister& r = robRegister();
    const QString out = QDir(r.dir.path()).filePath(QStringLiteral("CONTACT.XLSX"));
    const double load = rob_load1();
    zephra::reports::ReportOutcome o;
    for (auto _ : state) {
        zephra::reports::ReportExtraction job(r.store->db(), ReportRequest{});
        o = zephra::reports::ReportOutput::toXlsx(job, out);
    }
    if (!o.ok())
        state.SkipWithError(o.error.toUtf8().constData());
    state.counters["rows"] = double(o.rows);
    state.counters["fileMB"] = double(QFileInfo(out).size()) / 1048576.0;
    state.counters["maxrssMB"] = rob_maxRssMb();
    state.counters["load1Before"] = load;
    state.counters["load1After"] = rob_load1();
}

// The child: one kind to PDF; prints "rows pages".
int robChild(const QString& dir, int index, const QString& out)
{
    zephra::DataStore store(dir, QStringLiteral("rob-child"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    zephra::reports::ReportExtraction job(store.db(), robCases().at(index).request);
    const zephra::reports::ReportOutcome o = zephra::reports::ReportOutput::toPdf(job, dir, out);
    zephra::DataStore::setCurrent(nullptr);
    if (!o.ok() && o.status != zephra::reports::ReportOutcome::Status::NoData) {
        std::fprintf(stderr, "%s\n", o.error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%lld %d\n", static_cast<long long>(o.rows), o.pages);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--rob-pdf") == 0)
        return robChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    const QList<RobCase> cases = robCases();
    for (int i = 0; i < cases.size(); ++i)
        benchmark::RegisterBenchmark((std::string(cases[i].name) + "ToPdfBesideCairo").c_str(),
                                     [i](benchmark::State& s) { robPdfBeside(s, i); })
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1);
    benchmark::RegisterBenchmark("ContactListToXlsx", BM_ContactListToXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
