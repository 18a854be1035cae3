// The duplicate check of a whole register (handphone, e-mail and domain duplicates and the role
// words, its results replaced), then every result row read in the order of the results window
// and written out, as `zephra-cli dupcheck` does; beside one sqlite3 script that gives the
// identical rows (checked after every pair) and writes them in the same order.
// Both run as child processes, in alternating pairs: the medians of the wall-clock times, of the
// CPU times and of the peak resident memory of each (the child's own, from wait4) are reported
// with the load.
//   ZEPHRA_BENCH_COMPANIES sizes the register (default 100000, about 200,000 contacts;
//   500000 gives about a million); ZEPHRA_BENCH_DATA names an already generated data directory
//   instead; ZEPHRA_BENCH_ROUNDS sets the pairs (default 3).
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/maintenance/DuplicateResults.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QStringList kDupInclude{QStringLiteral("info"), QStringLiteral("webmaster"), QStringLiteral("support"),
                              QStringLiteral("sales")};
const QStringList kDupExclude{QStringLiteral("gmail.com"), QStringLiteral("yahoo.com"), QStringLiteral("hotmail.com"),
                              QStringLiteral("outlook.com")};

// The child's part: the check, then every row streamed to standard output.
int dupRunCheck(const QString& dir)
{
    zephra::DuplicateCheck(dir, kDupInclude, kDupExclude).run();
    zephra::DataStore store(dir, QStringLiteral("dupbench-read"));
    store.open();
    zephra::DuplicateResults::forEachListedLine(store.db(), [](const QString& text) {
        const QByteArray line = text.toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fputc('\n', stdout);
    });
    return 0;
}

// The same rows by the engine's own functions alone: keys in a scratch table, one grouping per
// reason over the contacts no earlier reason reported, the results replaced, then read in the
// window's order. The generated register's fields are ASCII, where lower() and trim() read as
// the program does, and its handphones hold only digits and hyphens.
QString dupBaselineSql()
{
    QString includeText;
    for (const QString& w : kDupInclude)
        includeText += w + QLatin1Char('_');
    QStringList excluded;
    for (const QString& d : kDupExclude)
        excluded << QStringLiteral("('%1')").arg(d);
    const QString step = QStringLiteral(
        "CREATE TEMP TABLE g%1 AS SELECT %2 AS k FROM w WHERE %2 <> '' %4 GROUP BY %2 HAVING count(*) > 1; "
        "INSERT INTO r SELECT %1, record, email1, email2, '%3', %2 FROM w WHERE %2 IN (SELECT k FROM g%1); "
        "DELETE FROM w WHERE %2 IN (SELECT k FROM g%1); ");
    return QStringLiteral("CREATE TEMP TABLE x (k TEXT); INSERT INTO x VALUES %1; "
                          "CREATE TEMP TABLE w AS SELECT record, hkey, lower(e) AS ekey, email1, email2, lower(email2) AS "
                          "dkey FROM (SELECT record, hkey, e, substr(CASE WHEN at > 0 THEN substr(e, 1, at - 1) ELSE e END, "
                          "1, 30) AS email1, CASE WHEN at > 0 THEN substr(e, at + 1, 30) ELSE '' END AS email2 FROM ("
                          "SELECT record, hkey, e, instr(e, '@') AS at FROM (SELECT record, replace(coalesce(hphone, ''), "
                          "'-', '') AS hkey, trim(coalesce(email, '')) AS e FROM contact WHERE hphone <> '' OR email <> "
                          "''))); "
                          "CREATE TEMP TABLE r (step INTEGER, conrecno INTEGER, email1 TEXT, email2 TEXT, reason TEXT, "
                          "dupkey TEXT); ")
               .arg(excluded.join(QStringLiteral(", "))) +
           step.arg(QStringLiteral("1"), QStringLiteral("hkey"), zephra::DuplicateCheck::reasonHphone(), QString()) +
           step.arg(QStringLiteral("2"), QStringLiteral("ekey"), zephra::DuplicateCheck::reasonEmail(), QString()) +
           step.arg(QStringLiteral("3"), QStringLiteral("dkey"), zephra::DuplicateCheck::reasonDomain(),
                    QStringLiteral("AND dkey NOT IN (SELECT k FROM x)")) +
           QStringLiteral("INSERT INTO r SELECT 4, record, email1, email2, '%1', '' FROM w WHERE email1 <> '' AND "
                          "instr('%2', lower(email1)) > 0; "
                          "BEGIN IMMEDIATE; DELETE FROM spamchek; INSERT INTO spamchek (conrecno, email1, email2, reason, "
                          "dupkey) SELECT conrecno, email1, email2, reason, dupkey FROM r ORDER BY step, conrecno; COMMIT; "
                          "SELECT c.reason, c.dupkey, b.name, a.name, b.hphone, b.email FROM spamchek c LEFT JOIN contact b "
                          "ON b.record = c.conrecno LEFT JOIN company a ON a.record = b.corecno ORDER BY CASE c.reason "
                          "WHEN '%3' THEN 1 WHEN '%4' THEN 2 WHEN '%5' THEN 3 WHEN '%1' THEN 4 ELSE 0 END, c.dupkey, "
                          "b.name IS NOT NULL, coalesce(b.name, ''), c.record;")
               .arg(zephra::DuplicateCheck::reasonIncluded(), includeText, zephra::DuplicateCheck::reasonHphone(),
                    zephra::DuplicateCheck::reasonEmail(), zephra::DuplicateCheck::reasonDomain());
}

struct DupChildRun {
    bool ok = false;
    double ms = 0;
    double cpuMs = 0;
    double peakMb = 0;
};

// Runs a program with its standard output thrown away; its wall-clock time and peak memory.
DupChildRun dupRunChild(const QStringList& args)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    DupChildRun run;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A digest of the results table, row by row in order.
QByteArray dupResultsDigest(const QString& dir, int& rows)
{
    zephra::DataStore store(dir, QStringLiteral("dupbench-digest"));
    store.open();
    zephra::SqlQuery q(store.db(), QStringLiteral("SELECT conrecno, email1, email2, reason, dupkey FROM spamchek "
                                                  "ORDER BY record"));
    q.exec();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    rows = 0;
    while (q.next()) {
        ++rows;
        for (int c = 0; c < 5; ++c)
            hash.addData(q.value(c).toString().toUtf8() + '\x1f');
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result();
}

void BM_Dupcheck_Register(benchmark::State& state)
{
    const QString dir = zephra::bench::SharedDataDirectory();
    const QString self = QCoreApplication::applicationFilePath();
    const QString sql = dupBaselineSql();
    const int rounds = qEnvironmentVariableIsSet("ZEPHRA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("ZEPHRA_BENCH_ROUNDS")
                                                                        : 3;
    for (auto _ : state) {
        std::vector<double> oursMs, baseMs, oursCpu, baseCpu, oursMb, baseMb;
        bool identical = true;
        int rows = 0;
        for (int i = 0; i < rounds; ++i) {
            const DupChildRun ours = dupRunChild({self, QStringLiteral("--run-check"), dir});
            int ourRows = 0;
            const QByteArray ourDigest = dupResultsDigest(dir, ourRows);
            const DupChildRun base =
                dupRunChild({QStringLiteral("/usr/bin/sqlite3"), QStringLiteral("-batch"), QStringLiteral("-tabs"), dir + QStringLiteral("/zephra.db"), sql});
            const QByteArray baseDigest = dupResultsDigest(dir, rows);
            if (!ours.ok || !base.ok) {
                state.SkipWithError(ours.ok ? "the sqlite3 script failed" : "our check failed");
                return;
            }
            identical = identical && ourRows == rows && ourDigest == baseDigest;
            oursMs.push_back(ours.ms);
            baseMs.push_back(base.ms);
            oursCpu.push_back(ours.cpuMs);
            baseCpu.push_back(base.cpuMs);
            oursMb.push_back(ours.peakMb);
            baseMb.push_back(base.peakMb);
        }
        using zephra::bench::Median;
        state.counters["rows"] = rows;
        state.counters["rows_identical"] = identical ? 1 : 0;
        state.counters["ours_ms"] = Median(oursMs);
        state.counters["sqlite3_ms"] = Median(baseMs);
        state.counters["ratio"] = Median(baseMs) > 0 ? Median(oursMs) / Median(baseMs) : 0;
        state.counters["ours_cpu_ms"] = Median(oursCpu);
        state.counters["sqlite3_cpu_ms"] = Median(baseCpu);
        state.counters["cpu_ratio"] = Median(baseCpu) > 0 ? Median(oursCpu) / Median(baseCpu) : 0;
        state.counters["ours_peak_mb"] = Median(oursMb);
        state.counters["sqlite3_peak_mb"] = Median(baseMb);
        state.counters["rounds"] = rounds;
        zephra::bench::NoteLoad(state);
        if (!identical)
            state.SkipWithError("the sqlite3 script's rows differ from the check's");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--run-check") == 0)
        return dupRunCheck(QString::fromLocal8Bit(argv[2]));
    // The baseline script, for running it by hand: sqlite3 -batch -tabs FILE "$(bench_dupcheck --baseline-sql)"
    if (argc == 2 && qstrcmp(argv[1], "--baseline-sql") == 0) {
        std::puts(dupBaselineSql().toUtf8().constData());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RegisterBenchmark("BM_Dupcheck_Register", BM_Dupcheck_Register)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
