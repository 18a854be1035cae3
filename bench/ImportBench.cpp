// The address-book import on a generated register: a 200,000-row CSV (accents, quoted
// multi-line streets, companies partly already in the register) read, staged and merged,
// side by side with the sqlite3 command-line tool's ".import" of the same file into a plain
// table, and with the fair baseline: the shell's ".import" into a staging table followed by the
// same merge statements (the companies and contacts added are printed for both). Peak memory (maxrss) is reported before and after the import, and the longest wait
// between two progress signals (the window takes a Cancel click only at one).
// BM_CsvLongRecord reads a file holding one record of 1 to 4 MB (the reader's cap is 4 MiB) beside
// libcsv alone over the same bytes: the time per megabyte stays flat as the record grows.
#include "BenchFigures.h"
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/imports/ImportColumns.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportJob.h"
#include <QCoreApplication>
#include <QMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csv.h>
#include <memory>
#include <random>
#include <sys/resource.h>

namespace {

// An unset or empty variable gives the fallback, but set text that isn't a number gives 0 through
// toInt. For example, "abc" yields 0, not the fallback.
int envInt(const char* name, int fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toInt();
}

// Sums user and system CPU time of the child processes that have ended and been waited for. The
// total grows over the life of the process, so callers take the difference around a run. For
// example, 1 s 250000 µs of user time and 500000 µs of system time give 1000 + 750 = 1750 ms.
double childCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The same sum for this process across all its threads, so work done on any thread during the job
// is counted.
double selfCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Peak resident set size as getrusage reports it (kilobytes on Linux). It is a high-water mark
// that never falls, so a later reading is never below an earlier one.
long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The work directory: a temporary one, or ZEPHRA_BENCH_CACHE_DIR where the generated register
// and file are kept between runs (regenerated when either is missing).
struct ImportBenchDir {
    // The temporary directory is removed when the object is destroyed, and it is used only when no
    // cache directory is set.
    QTemporaryDir temp;
    // Read once, when the static object is first built, so changing the variable later in the run
    // has no effect.
    QString cached = QString::fromLocal8Bit(qgetenv("ZEPHRA_BENCH_CACHE_DIR"));
    QString filePath(const QString& name) const
    {
        return cached.isEmpty() ? temp.filePath(name) : QDir(cached).filePath(name);
    }
};

// A function-local static built on first call. When a cache directory is set, mkpath runs on each
// call, so the directory exists before any file path from it is used.
ImportBenchDir& workDir()
{
    static ImportBenchDir dir;
    if (!dir.cached.isEmpty())
        QDir().mkpath(dir.cached);
    return dir;
}

// The generated register (kept as a pristine copy) and the CSV file.
struct ImportBenchData {
    // Path of the untouched copy of the generated database file; each run copies from it and never
    // writes to it.
    QString pristine;
    QString csv;
    // Number of data rows written to the CSV file; the rows_per_s counters multiply it by the
    // iterations.
    int rows = 0;
};

// Built once by the lambda on first use. Each benchmark calls it before its timed loop, so
// generation is never timed.
const ImportBenchData& benchData()
{
    static ImportBenchData data = [] {
        ImportBenchData d;
        d.pristine = workDir().filePath(QStringLiteral("pristine.db"));
        d.csv = workDir().filePath(QStringLiteral("contacts.csv"));
        d.rows = envInt("ZEPHRA_BENCH_IMPORT_ROWS", 200000);
        // Files are reused only when a cache directory is set and both files exist there. A
        // temporary directory is new in each process, so it always regenerates.
        if (!workDir().cached.isEmpty() && QFile::exists(d.pristine) && QFile::exists(d.csv))
            return d;
        // The register is generated in its own subdirectory, and only its database file is copied
        // out as the pristine copy.
        const QString regDir = workDir().filePath(QStringLiteral("register"));
        QDir().mkpath(regDir);
        zephra::bench::GeneratorOptions o;
        o.companies = envInt("ZEPHRA_BENCH_COMPANIES", 100000);
        zephra::bench::GenerateDataDirectory(regDir, o);
        QStringList existing;
        {
            zephra::DataStore store(regDir, QStringLiteral("benchread"));
            store.open();
            // Up to 20000 existing company names in record order. One row in three takes one of
            // them, so the import meets companies already in the register.
            zephra::SqlQuery q(store.db(), QStringLiteral("SELECT name FROM company ORDER BY record LIMIT 20000"));
            q.exec();
            while (q.next())
                existing << q.value(0).toString();
        }
        // QFile::copy does not overwrite an existing file, so any old copy is removed first.
        QFile::remove(d.pristine);
        QFile::copy(QDir(regDir).filePath(zephra::DataStore::fileName()), d.pristine);

        QFile out(d.csv);
        out.open(QIODevice::WriteOnly);
        // Twelve quoted headings with CRLF line ends, the same column count as each record written
        // below.
        out.write("\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Company\",\"Job Title\",\"Business Street\","
                  "\"Business Postal Code\",\"Business Phone\",\"Business Fax\",\"Mobile Phone\",\"E-mail Address\"\r\n");
        // The fixed seed makes the file byte-for-byte the same on every generation.
        std::mt19937 rng(42);
        const char* first[] = {"Renée", "Jürgen", "Zoë", "Ana", "Søren", "François", "Łukasz", "Ömer", "Tom", "Mary"};
        const char* last[] = {"Dubois", "Weiß", "Müller", "López", "Ågren", "Nuñez", "O'Brien", "Smith", "Čapek", "Lee"};
        const char* titles[] = {"Mr.", "Ms.", "Dr.", "", "Mrs."};
        QByteArray buf;
        for (int i = 0; i < d.rows; ++i) {
            // Rows with i % 3 == 0 take an existing name when any were read. The others get a
            // generated name shared by four consecutive values of i/4. For example, rows 4, 5 and
            // 7 share the name ending in 1, while row 6 takes an existing name.
            const QString company = (i % 3 == 0 && !existing.isEmpty())
                                        ? existing.at(int(rng() % existing.size()))
                                        : QStringLiteral("Société Générale d'Études %1").arg(i / 4);
            QByteArray co = company.toUtf8();
            // Doubles each quote so the company name stays one CSV field.
            co.replace("\"", "\"\"");
            // The street field holds two CRLFs inside its quotes, so one record spans three
            // physical lines. The row number is appended to the last name and the phones, so each
            // contact in a company is distinct. The postcode 10000 + i % 89999 lies in
            // 10000..99998.
            buf += "\"" + QByteArray(titles[rng() % 5]) + "\",\"" + first[rng() % 10] + "\",\"\",\"" + last[rng() % 10] +
                   " " + QByteArray::number(i) + "\",\"" + co + "\",\"Directrice, ventes\",\"" +
                   QByteArray::number(i % 900 + 1) + " Straße der Einheit\r\nGebäude " + QByteArray::number(i % 7) +
                   "\r\nEtage 3\",\"" + QByteArray::number(10000 + i % 89999) + "\",\"+49 30 " +
                   QByteArray::number(i) + "\",\"+49 31 " + QByteArray::number(i) + "\",\"+49 170 " +
                   QByteArray::number(i) + "\",\"p" + QByteArray::number(i) + "@example.de\"\r\n";
            // The buffer is written out each time it passes 1 MiB, which bounds memory while
            // 200,000 rows are built.
            if (buf.size() > (1 << 20)) {
                out.write(buf);
                buf.clear();
            }
        }
        // Writes the last partial buffer, which holds fewer rows than the flush size.
        out.write(buf);
        return d;
    }();
    return data;
}

// Deletes and recreates the named directory, then copies the pristine database into it, so each
// timed run starts from the same register. Callers that share a name wipe each other's previous
// copy.
QString freshRegister(const QString& name = QStringLiteral("run"))
{
    const QString dir = workDir().filePath(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile::copy(benchData().pristine, QDir(dir).filePath(zephra::DataStore::fileName()));
    return dir;
}

// Times the shell loading the CSV into a new table with no merge. The register copy is made while
// timing is paused.
void BM_SqliteShellImport(benchmark::State& state)
{
    const ImportBenchData& d = benchData();
    const double cpuBefore = childCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        const QString db = freshRegister() + QStringLiteral("/zephra.db");
        state.ResumeTiming();
        QProcess p;
        // The shell runs each argument after the database as a command, in order: CSV mode first,
        // then the import. The target table doesn't exist, so the shell takes the heading row as
        // its column names.
        p.start(QStringLiteral("sqlite3"), {db, QStringLiteral(".mode csv"),
                                             QStringLiteral(".import ") + d.csv + QStringLiteral(" plainimport")});
        // A timeout of -1 waits as long as the shell takes.
        p.waitForFinished(-1);
        // A non-zero exit code marks the benchmark skipped, with the shell's error output as the
        // reason.
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
    // The shell runs as a child process: its own CPU time (user + system), comparable under load.
    state.counters["cpu_ms"] = childCpuMs() - cpuBefore;
    zephra::bench::NoteLoad(state);
    // A rate counter divides rows times iterations by the elapsed time. For example, one iteration
    // of 200000 rows taking 2 s reports 100000 per second.
    state.counters["rows_per_s"] = benchmark::Counter(double(d.rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
// One iteration each, since every run needs a fresh register copy; real time is used because the
// work happens in a child process.
BENCHMARK(BM_SqliteShellImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The fair baseline: the sqlite3 shell's ".import" of the file into a staging table, then the
// same merge the program runs (salutations, companies found or added, contacts added) in one
// transaction.
QString shellMergeScript(const QString& csv)
{
    // .bail on makes the shell stop at the first failing statement with a non-zero exit. The raw
    // table has twelve columns matching the headings, and --skip 1 drops the heading row.
    QStringList sql;
    sql << QStringLiteral(".bail on")
        << QStringLiteral("CREATE TEMP TABLE raw (title, first, middle, last, company, job, street, postcode, phone, "
                          "fax, mobile, email);")
        << QStringLiteral(".import --csv --skip 1 --schema temp '%1' raw").arg(csv)
        << QStringLiteral("BEGIN IMMEDIATE;")
        << QStringLiteral("CREATE TEMP TABLE stage (seq INTEGER PRIMARY KEY, line INTEGER, coname TEXT, add1 TEXT, "
                          "add2 TEXT, add3 TEXT, tel1 TEXT, fax TEXT, coemail TEXT, cocontact TEXT, postcode TEXT, "
                          "conname TEXT, shortname TEXT, designate TEXT, hphone TEXT, email TEXT, salut TEXT, corecno "
                          "INTEGER, newcompany INTEGER, newcontact INTEGER);");
    // The rows are staged as they come (the name composed, no cutting or splitting of the
    // street, which the program does while reading): the stricter baseline.
    sql << QStringLiteral("INSERT INTO stage (seq, line, coname, add1, tel1, fax, coemail, cocontact, postcode, "
                          "conname, designate, hphone, email, salut) SELECT rowid - 1, rowid + 1, CASE WHEN company = '' "
                          "THEN full ELSE company END, street, phone, fax, email, full, postcode, full, job, mobile, email, "
                          "CASE WHEN title = '' THEN 'Mr.' ELSE title END FROM (SELECT rowid, *, trim(replace(first || "
                          "' ' || middle || ' ' || last, '  ', ' ')) AS full FROM raw WHERE first <> '');");
    // Gives each staged row the lowest record of a company with the same name. It runs once before
    // companies are added, to find existing ones, and once after, limited to rows still unmatched,
    // to pick up the companies just added.
    const QString findCompany =
        QStringLiteral("UPDATE stage SET corecno = (SELECT min(c.record) FROM company c WHERE c.name = stage.coname)");
    // The remaining statements run in order: each new salutation is added once, in order of first
    // use; the first row of each unmatched company name is flagged and added with record numbers
    // max + ROW_NUMBER; contacts are deduplicated by company and name in the same way; a final
    // SELECT prints the literal added followed by the two counts, which the callers split on
    // commas.
    sql << QStringLiteral("INSERT INTO salute (name) SELECT s.salut FROM stage s WHERE s.salut <> '' AND NOT EXISTS "
                          "(SELECT 1 FROM salute x WHERE x.name = s.salut) GROUP BY s.salut ORDER BY min(s.seq);")
        << findCompany + QLatin1Char(';')
        << QStringLiteral("UPDATE stage SET newcompany = 1 WHERE seq IN (SELECT min(s.seq) FROM stage s WHERE s.corecno "
                          "IS NULL GROUP BY s.coname);")
        << QStringLiteral("INSERT INTO company (record, name, add1, add2, add3, tel1, fax, email, contact, postcode, "
                          "impsrce, selected) SELECT (SELECT coalesce(max(record), 0) FROM company) + ROW_NUMBER() OVER "
                          "(ORDER BY s.seq), s.coname, NULLIF(s.add1, ''), NULLIF(s.add2, ''), NULLIF(s.add3, ''), "
                          "NULLIF(s.tel1, ''), NULLIF(s.fax, ''), NULLIF(s.coemail, ''), NULLIF(s.cocontact, ''), "
                          "NULLIF(s.postcode, ''), 'BENCH', 0 FROM stage s WHERE s.newcompany = 1;")
        << findCompany + QStringLiteral(" WHERE corecno IS NULL;")
        << QStringLiteral("UPDATE stage SET newcontact = 1 WHERE seq IN (SELECT min(s.seq) FROM stage s WHERE s.conname "
                          "<> '' AND NOT EXISTS (SELECT 1 FROM contact k WHERE k.corecno = s.corecno AND k.name = "
                          "s.conname) GROUP BY s.corecno, s.conname);")
        << QStringLiteral("INSERT INTO contact (record, corecno, name, shortname, designate, hphone, email, firstcontact, "
                          "sex, impsrce, salutation, saluterecno, source, sourcerecno, selected) SELECT (SELECT "
                          "coalesce(max(record), 0) FROM contact) + ROW_NUMBER() OVER (ORDER BY s.seq), s.corecno, "
                          "s.conname, NULLIF(s.shortname, ''), NULLIF(s.designate, ''), NULLIF(s.hphone, ''), "
                          "NULLIF(s.email, ''), date('now'), 'M', 'BENCH', NULLIF(s.salut, ''), COALESCE((SELECT "
                          "min(x.record) FROM salute x WHERE x.name = s.salut), 0), 'BENCH', 0, 0 FROM stage s WHERE "
                          "s.newcontact = 1;")
        << QStringLiteral("SELECT 'added', (SELECT count(*) FROM stage WHERE newcompany = 1), (SELECT count(*) FROM "
                          "stage WHERE newcontact = 1);")
        << QStringLiteral("COMMIT;");
    // Joined one statement per line with a closing newline, so .read sees every line complete.
    return sql.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void BM_SqliteShellImportAndMerge(benchmark::State& state)
{
    const ImportBenchData& d = benchData();
    // The script is written once, before the timed loop, to a file that .read loads.
    const QString script = workDir().filePath(QStringLiteral("merge.sql"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(shellMergeScript(d.csv).toUtf8());
    }
    const double cpuBefore = childCpuMs();
    QList<QByteArray> added;
    for (auto _ : state) {
        state.PauseTiming();
        const QString db = freshRegister() + QStringLiteral("/zephra.db");
        state.ResumeTiming();
        QProcess p;
        // -csv makes the shell print the final SELECT comma-separated, which the split below
        // relies on.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), db, QStringLiteral(".read ") + script});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
        // Only the last iteration's output is kept. A successful run splits into three fields: the
        // literal added, the companies count and the contacts count.
        added = p.readAllStandardOutput().trimmed().split(',');
    }
    state.counters["cpu_ms"] = childCpuMs() - cpuBefore;
    // The counters are set only when exactly three fields came back; otherwise they are left out.
    if (added.size() == 3) {
        state.counters["companies_added"] = added.at(1).toDouble();
        state.counters["contacts_added"] = added.at(2).toDouble();
    }
    zephra::bench::NoteLoad(state);
    state.counters["rows_per_s"] = benchmark::Counter(double(d.rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteShellImportAndMerge)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Setup runs untimed for each iteration: a fresh register, an open store made current, and a
// column mapping proposed from the heading row.
void BM_AddressBookImport(benchmark::State& state)
{
    const ImportBenchData& d = benchData();
    const long rssBefore = maxRssKb();
    int companies = 0, contacts = 0;
    double cpuMs = 0;
    double longestWaitMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dir = freshRegister();
        auto store = std::make_unique<zephra::DataStore>(dir, QStringLiteral("benchimport"));
        store->open();
        // The store is made current before the job runs and cleared before the store is reset, so
        // the current store never refers to a destroyed one.
        zephra::DataStore::setCurrent(store.get());
        QList<zephra::ImportListEntry> list;
        // This reader reads only the heading line; the timed reader below opens the file anew.
        zephra::ImportCsvReader head(d.csv);
        QStringList headings;
        head.open();
        head.readFields(headings);
        list = zephra::ImportColumns::proposeFromHeadings(headings);
        state.ResumeTiming();
        zephra::ImportCsvReader reader(d.csv);
        reader.setColumns(zephra::ImportColumns::columnsOf(list));
        zephra::ImportJob job(*store, reader, {QStringLiteral("BENCH"), true});
        QElapsedTimer sinceLast;
        // Tracks the longest gap between successive progress signals. The first signal only starts
        // the timer. The Completed signal is kept out of the maximum but still restarts the timer.
        QObject::connect(&job, &zephra::LongJob::progress, [&](qint64, qint64, const QString& text) {
            if (sinceLast.isValid() && text != QLatin1String("Completed"))
                longestWaitMs = std::max(longestWaitMs, double(sinceLast.elapsed()));
            sinceLast.start();
        });
        // CPU time is taken around run() alone, but over all threads of the process.
        const double before = selfCpuMs();
        const zephra::ImportJob::Summary s = job.run();
        cpuMs += selfCpuMs() - before;
        if (!s.ok)
            state.SkipWithError(s.fault.toUtf8().constData());
        // The counts of the last iteration are the ones reported.
        companies = s.merged.companiesAdded;
        contacts = s.merged.contactsAdded;
        // Closing and releasing the store is paused so teardown isn't timed.
        state.PauseTiming();
        zephra::DataStore::setCurrent(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(d.rows) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = cpuMs; // user + system, comparable under load
    state.counters["companies_added"] = companies;
    state.counters["contacts_added"] = contacts;
    // Read after benchData(), so the generation peak is already included; the after figure rises
    // only if the import needs more than that.
    state.counters["maxrss_before_kb"] = double(rssBefore);
    state.counters["maxrss_after_kb"] = double(maxRssKb());
    state.counters["longest_wait_ms"] = longestWaitMs;
    zephra::bench::NoteLoad(state);
}
BENCHMARK(BM_AddressBookImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The import beside the fair baseline in alternating pairs (medians of wall clock and CPU time,
// and their ratios): each side on its own fresh copy of the register, copied untimed.
void BM_ImportBesideShellMerge(benchmark::State& state)
{
    const ImportBenchData& d = benchData();
    const QString script = workDir().filePath(QStringLiteral("merge.sql"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(shellMergeScript(d.csv).toUtf8());
    }
    // The heading and column mapping are worked out once and shared by every round of the paired
    // runs.
    QStringList headings;
    zephra::ImportCsvReader head(d.csv);
    head.open();
    head.readFields(headings);
    const QList<zephra::ImportListEntry> list = zephra::ImportColumns::proposeFromHeadings(headings);
    // Both directories are replaced before each pair by prepare, under separate names so the two
    // sides never share a file.
    QString oursDir = freshRegister(QStringLiteral("ours"));
    QString shellDir;
    int companies = 0, contacts = 0;
    QList<QByteArray> added;
    // Opens its own store for each call and destroys it on return. It reports s.ok as the success
    // flag and keeps the last counts.
    auto ours = [&] {
        zephra::DataStore store(oursDir, QStringLiteral("benchpair"));
        store.open();
        zephra::DataStore::setCurrent(&store);
        zephra::ImportCsvReader reader(d.csv);
        reader.setColumns(zephra::ImportColumns::columnsOf(list));
        zephra::ImportJob job(store, reader, {QStringLiteral("BENCH"), true});
        const zephra::ImportJob::Summary s = job.run();
        zephra::DataStore::setCurrent(nullptr);
        companies = s.merged.companiesAdded;
        contacts = s.merged.contactsAdded;
        return s.ok;
    };
    // Success needs both a normal exit and exit code 0, so a crash with a stray code still counts
    // as a failure.
    auto shell = [&] {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), shellDir + QStringLiteral("/zephra.db"),
                                             QStringLiteral(".read ") + script});
        p.waitForFinished(-1);
        added = p.readAllStandardOutput().trimmed().split(',');
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    auto prepare = [&] {
        oursDir = freshRegister(QStringLiteral("ours"));
        shellDir = freshRegister(QStringLiteral("shell"));
    };
    for (auto _ : state)
        zephra::bench::AlternatingPairs(state, envInt("ZEPHRA_BENCH_ROUNDS", 3), ours, shell, prepare);
    state.counters["companies_added"] = companies;
    state.counters["contacts_added"] = contacts;
    if (added.size() == 3) {
        state.counters["baseline_companies_added"] = added.at(1).toDouble();
        state.counters["baseline_contacts_added"] = added.at(2).toDouble();
    }
}
BENCHMARK(BM_ImportBesideShellMerge)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A file of a heading, one record with a quoted street of `bytes` bytes and a few ordinary rows.
QString longRecordFile(qint64 bytes)
{
    // Paths are cached per size within the process. A cached directory's file from an earlier
    // process is rewritten on first use.
    static QMap<qint64, QString> made;
    if (made.contains(bytes))
        return made.value(bytes);
    const QString path = workDir().filePath(QStringLiteral("long-%1.csv").arg(bytes));
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("First Name,Last Name,Street,E-mail Address\r\nAnn,Lee,\"");
    // The quoted street has a comma every 81 bytes from offset 80 (80, 161, 242, …), so 1,000,000
    // bytes hold 12345 commas that must not split the field.
    QByteArray street(int(bytes), 'x');
    for (qint64 i = 80; i < bytes; i += 81)
        street[int(i)] = ',';
    out.write(street);
    out.write("\",ann@example.com\r\n");
    // 100 short rows follow, so reading has to carry on normally after the long record.
    for (int i = 0; i < 100; ++i)
        out.write("Ben,Ode" + QByteArray::number(i) + ",1 Main St,ben@example.com\r\n");
    made.insert(bytes, path);
    return path;
}

void BM_CsvLongRecord(benchmark::State& state)
{
    // range(0) is the size given by Arg, so the file is built once per size.
    const QString path = longRecordFile(state.range(0));
    for (auto _ : state) {
        zephra::ImportCsvReader reader(path);
        reader.open();
        QStringList fields;
        qint64 rows = 0;
        while (reader.readFields(fields))
            ++rows;
        // Any fault, such as a record over the reader's cap, skips the benchmark with the reader's
        // message.
        if (!reader.faultText().isEmpty())
            state.SkipWithError(reader.faultText().toUtf8().constData());
        benchmark::DoNotOptimize(rows);
    }
    // Bytes processed are the whole file size per iteration, slightly more than the Arg because of
    // the heading and short rows, so the report shows throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
    state.counters["maxrss_kb"] = double(maxRssKb());
}
// The largest size, 4,000,000, is below 4 MiB (4,194,304 bytes).
BENCHMARK(BM_CsvLongRecord)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

// The same file through libcsv alone, as it comes (its field buffer grows 128 bytes at a time).
void BM_CsvLongRecordLibcsvAlone(benchmark::State& state)
{
    const QString path = longRecordFile(state.range(0));
    for (auto _ : state) {
        csv_parser p;
        // The parser is set up anew in each iteration, and CSV_STRICT makes it reject malformed
        // quoting.
        csv_init(&p, CSV_STRICT);
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        size_t fields = 0;
        // A lambda without captures converts to the plain function pointer libcsv expects. It
        // counts fields through the data pointer; no end-of-row callback is given.
        auto onField = [](void*, size_t, void* n) { ++*static_cast<size_t*>(n); };
        while (!in.atEnd()) {
            // Reads in 64 KiB pieces, so the long field spans many csv_parse calls and libcsv
            // carries it across them.
            const QByteArray piece = in.read(1 << 16);
            csv_parse(&p, piece.constData(), size_t(piece.size()), onField, nullptr, &fields);
        }
        // csv_fini ends any last field without a trailing line end, and csv_free releases the
        // parser's buffer.
        csv_fini(&p, onField, nullptr, &fields);
        csv_free(&p);
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}
BENCHMARK(BM_CsvLongRecordLibcsvAlone)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The Qt application exists before the benchmark library takes its own options out of argc and
    // argv.
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    // Each benchmark makes its files before its timed loop, and only when it runs.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
