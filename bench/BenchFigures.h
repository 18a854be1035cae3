#pragma once
// What every benchmark writes beside its times: the machine's load (the machine may be shared,
// so a figure is read beside the load it was taken under), CPU times of this process and of
// the child processes that ran a baseline, and medians of alternating pairs (ours, then the
// baseline, then ours ...), so that a change of load meanwhile falls on both sides alike.
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace zephra::bench {

// The load averages of /proc/loadavg (1, 5 and 15 minutes).
inline QString MachineLoadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

inline double MachineLoad1()
{
    return MachineLoadText().section(QLatin1Char(' '), 0, 0).toDouble();
}

// Adds the load at the start of the run to the output's context; each benchmark adds the load
// it ran under as its "load1" counter (NoteLoad).
inline void AddLoadContext()
{
    benchmark::AddCustomContext("load_average_at_start", MachineLoadText().toStdString());
}

inline void NoteLoad(benchmark::State& state)
{
    state.counters["load1"] = MachineLoad1();
}

// CPU time (user + system) in ms of this process, threads included, and of the child
// processes waited for.
inline double SelfCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

inline double ChildCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `ours` and `baseline` alternately `rounds` times (the baseline in child processes) and
// writes the medians: ours_ms, baseline_ms, ratio (wall clock), and the same in CPU time
// (ours_cpu_ms, baseline_cpu_ms, cpu_ratio), with the load. Each function returns false on failure.
// `afterOurs`, when given, runs untimed after each of our runs (putting things back).
inline void AlternatingPairs(benchmark::State& state, int rounds, const std::function<bool()>& ours,
                             const std::function<bool()>& baseline, const std::function<void()>& afterOurs = {})
{
    std::vector<double> oursMs, baseMs, oursCpu, baseCpu;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        const double selfBefore = SelfCpuMs();
        t.start();
        if (!ours()) {
            state.SkipWithError("our run failed");
            return;
        }
        oursMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        oursCpu.push_back(SelfCpuMs() - selfBefore);
        if (afterOurs)
            afterOurs();
        const double childBefore = ChildCpuMs();
        t.restart();
        if (!baseline()) {
            state.SkipWithError("the baseline failed");
            return;
        }
        baseMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        baseCpu.push_back(ChildCpuMs() - childBefore);
    }
    state.counters["ours_ms"] = Median(oursMs);
    state.counters["baseline_ms"] = Median(baseMs);
    state.counters["ratio"] = Median(baseMs) > 0 ? Median(oursMs) / Median(baseMs) : 0;
    state.counters["ours_cpu_ms"] = Median(oursCpu);
    state.counters["baseline_cpu_ms"] = Median(baseCpu);
    state.counters["cpu_ratio"] = Median(baseCpu) > 0 ? Median(oursCpu) / Median(baseCpu) : 0;
    state.counters["rounds"] = rounds;
    NoteLoad(state);
}

} // namespace zephra::bench
