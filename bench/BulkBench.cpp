// The bulk jobs of a whole register, each on the SQLite file beside the sqlite3 command-line tool
// running the same statements, and, with ZEPHRA_BENCH_PG naming a PostgreSQL cluster, on a copy
// of the register on that server beside psql running them there:
//   search  the advanced search of everything (every contact who agreed to exports), extracted:
//           the result table filled, the flags reset and set, the first rows read;
//   export  every contact selected, every field ticked, to CSV (the baselines write the same
//           join as CSV: `sqlite3 -csv`, psql's COPY ... TO STDOUT);
//   dupcheck the duplicate check (handphone, e-mail, domain) with its results replaced (the
//           baselines group the same keys in SQL and replace the same results table).
// The goal on the server: each job within twice the same job on the file and within twice psql.
//   ZEPHRA_BENCH_COMPANIES (default 100000) sizes the register; ZEPHRA_BENCH_DATA names an
//   already generated data directory instead.
//   ZEPHRA_BENCH_PG="host=SOCKETDIR port=N user=postgres" bench_bulk
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/PostgresDialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/exports/ExportJob.h"
#include "core/selection/AdvancedSearch.h"
#include "core/selection/SearchResultModel.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

namespace {

using zephra::bench::RunPsql;
using zephra::bench::RunSqlite3;

QString bulkFileDir()
{
    return zephra::bench::SharedDataDirectory();
}

QString bulkServerDir()
{
    return zephra::bench::SharedServerDataDirectory();
}

QString bulkSqliteFile()
{
    return bulkFileDir() + QStringLiteral("/zephra.db");
}

// Yes and no as each engine writes them in a statement.
struct BulkWords {
    const char* yes;
    const char* no;
    const char* begin;
    const char* domain; // the part after '@' of d.email
};
const BulkWords kSqliteWords{"1", "0", "BEGIN IMMEDIATE", "substr(email, instr(email, '@') + 1)"};
const BulkWords kServerWords{"TRUE", "FALSE", "BEGIN", "split_part(email, '@', 2)"};

// Everybody selected, outside the time measured.
void bulkSelectEverybody(const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("bulk-select"));
    store.open();
    zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET selected = :b")).bind(QStringLiteral(":b"), true).exec();
    zephra::SqlQuery(store.db(), QStringLiteral("UPDATE company SET selected = :b")).bind(QStringLiteral(":b"), true).exec();
}

// --- search of everything --------------------------------------------------------------------

// The search's own statements, in the engine's form (its scratch table's indexes and statistics,
// its test for a record not found).
QString bulkSearchSql(const BulkWords& w, const zephra::Dialect& d)
{
    QString scratch;
    for (const char* column : {"corecno", "conrecno"}) {
        const QString index = d.scratchIndexSql(QStringLiteral("t"), QLatin1String(column));
        if (!index.isEmpty())
            scratch += index + QStringLiteral("; ");
    }
    const QString statistics = d.statisticsSql({{QStringLiteral("t"), {QStringLiteral("corecno"), QStringLiteral("conrecno")}}});
    if (!statistics.isEmpty())
        scratch += statistics + QStringLiteral("; ");
    return QStringLiteral("%1; CREATE TEMP TABLE t AS SELECT a.name AS coname, a.record AS corecno, b.name AS conname, "
                          "b.record AS conrecno, a.tel1, a.tel2, a.fax, b.hphone, a.remarks AS coremarks, b.sex, "
                          "b.remarks AS conremarks, b.firstcontact, b.bdate, a.arearecno, b.email, coalesce(a.tel1, '') "
                          "|| ' ' || coalesce(a.tel2, '') AS telephone, a.postcode, e.name AS source FROM company a JOIN "
                          "contact b ON (a.record = b.corecno) LEFT JOIN source e ON (b.sourcerecno = e.record) WHERE "
                          "b.procexp = %2; %4"
                          "UPDATE company SET selected = %3 WHERE (selected IS NULL OR selected <> %3) AND %5; "
                          "UPDATE contact SET selected = %3, processed = %3 WHERE (selected IS NULL OR selected <> %3 OR "
                          "processed IS NULL OR processed <> %3) AND %6; "
                          "SELECT count(*), sum(CASE WHEN coalesce(email, '') = '' THEN 1 ELSE 0 END), "
                          "sum(CASE WHEN coalesce(hphone, '') = '' THEN 1 ELSE 0 END) FROM t; "
                          "UPDATE company SET selected = %2 WHERE (selected IS NULL OR selected <> %2) AND record IN "
                          "(SELECT corecno FROM t); "
                          "UPDATE contact SET selected = %2, processed = %3 WHERE (selected IS NULL OR selected <> %2 OR "
                          "processed IS NULL OR processed <> %3) AND record IN (SELECT conrecno FROM t); COMMIT; "
                          "SELECT coname, conname, tel1, tel2, fax, hphone, email FROM t ORDER BY coname, conname, "
                          "conrecno LIMIT 40;")
        .arg(QLatin1String(w.begin), QLatin1String(w.yes), QLatin1String(w.no), scratch,
             d.notInSql(QStringLiteral("company.record"), QStringLiteral("t"), QStringLiteral("corecno")),
             d.notInSql(QStringLiteral("contact.record"), QStringLiteral("t"), QStringLiteral("conrecno")));
}

zephra::SearchCriteria bulkEverything()
{
    zephra::SearchCriteria c = zephra::SearchCriteria::defaults();
    c.extract = true;
    c.clearPrev = true;
    return c;
}

void bulkSearch(benchmark::State& state, const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("bulk-search"));
    store.open();
    zephra::DataStore::setCurrent(&store);
    {
        zephra::AdvancedSearch search(store.db());
        zephra::SearchResultModel model(search);
        for (auto _ : state) {
            // Each round starts from nobody selected, as the baselines' first round does.
            state.PauseTiming();
            model.release();
            zephra::SqlQuery(store.db(), QStringLiteral("UPDATE contact SET selected = :f, processed = :f"))
                .bind(QStringLiteral(":f"), false)
                .exec();
            state.ResumeTiming();
            const zephra::SearchOutcome out = search.run(bulkEverything());
            model.refresh();
            benchmark::DoNotOptimize(model.data(model.index(0, 0)));
            state.counters["rows"] = double(out.total);
        }
        model.release();
    }
    zephra::DataStore::setCurrent(nullptr);
}

void bulkSearchBaseline(benchmark::State& state, bool server)
{
    if (server)
        bulkServerDir(); // the server's copy of the register, made on first use
    const QString sql = server ? bulkSearchSql(kServerWords, zephra::PostgresDialect())
                               : bulkSearchSql(kSqliteWords, zephra::SqliteDialect());
    const QString reset = server ? QStringLiteral("UPDATE contact SET selected = FALSE, processed = FALSE")
                                 : QStringLiteral("UPDATE contact SET selected = 0, processed = 0");
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = server ? RunPsql(reset) : RunSqlite3(bulkSqliteFile(), reset);
        state.ResumeTiming();
        if (!ready || !(server ? RunPsql(sql) : RunSqlite3(bulkSqliteFile(), sql))) {
            state.SkipWithError("the baseline failed");
            break;
        }
    }
}

void BM_Bulk_Search_Sqlite3(benchmark::State& state)
{
    bulkSearchBaseline(state, false);
}
void BM_Bulk_Search_File(benchmark::State& state)
{
    bulkSearch(state, bulkFileDir());
}
void BM_Bulk_Search_Psql(benchmark::State& state)
{
    bulkSearchBaseline(state, true);
}
void BM_Bulk_Search_Server(benchmark::State& state)
{
    bulkSearch(state, bulkServerDir());
}

// --- export to CSV ---------------------------------------------------------------------------

QList<zephra::ExportField> bulkAllFields(const QString& dir)
{
    zephra::DataStore store(dir, QStringLiteral("bulk-fields"));
    store.open();
    QList<zephra::ExportField> fields = zephra::ExportField::load(store.db());
    for (auto& f : fields)
        f.ticked = true;
    return fields;
}

QString bulkJoinSql(const QString& dir, const BulkWords& w)
{
    QStringList cols;
    for (const auto& f : bulkAllFields(dir))
        cols << zephra::ExportField::sourceExpression(f.name) + QStringLiteral(" AS ") + f.name;
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM company a LEFT OUTER JOIN business b ON (a.busirecno = b.record)"
                          " LEFT OUTER JOIN town c ON (a.townrecno = c.record)"
                          " JOIN contact d ON (a.record = d.corecno)"
                          " LEFT OUTER JOIN area e ON (a.arearecno = e.record)"
                          " LEFT OUTER JOIN source f ON (d.sourcerecno = f.record)"
                          " WHERE a.selected = %1 AND d.selected = %1 ORDER BY d.record")
               .arg(QLatin1String(w.yes));
}

void bulkExport(benchmark::State& state, const QString& dir)
{
    bulkSelectEverybody(dir);
    zephra::ExportRequest r;
    r.fields = bulkAllFields(dir);
    r.format = zephra::ExportFormat::Comma;
    r.fileName = QStringLiteral("BULK.TXT");
    qint64 rows = 0;
    for (auto _ : state) {
        zephra::ExportJob job(dir, r);
        if (job.run() != zephra::ExportJob::Outcome::Exported)
            state.SkipWithError(job.errorText().toUtf8().constData());
        rows = job.rowsWritten();
    }
    state.counters["rows"] = double(rows);
}

void BM_Bulk_Export_Sqlite3(benchmark::State& state)
{
    const QString dir = bulkFileDir();
    bulkSelectEverybody(dir);
    const QByteArray script = ".mode csv\n.output " + QFile::encodeName(dir + QStringLiteral("/SHELL.CSV")) + "\n" +
                              bulkJoinSql(dir, kSqliteWords).toUtf8() + ";\n";
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/sqlite3"), {bulkSqliteFile()});
        p.write(script);
        p.closeWriteChannel();
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
}
void BM_Bulk_Export_File(benchmark::State& state)
{
    bulkExport(state, bulkFileDir());
}
void BM_Bulk_Export_Psql(benchmark::State& state)
{
    const QString dir = bulkServerDir();
    bulkSelectEverybody(dir);
    const QString sql = QStringLiteral("COPY (") + bulkJoinSql(dir, kServerWords) + QStringLiteral(") TO STDOUT WITH CSV");
    for (auto _ : state) {
        if (!RunPsql(sql))
            state.SkipWithError("psql failed");
    }
}
void BM_Bulk_Export_Server(benchmark::State& state)
{
    bulkExport(state, bulkServerDir());
}

// --- duplicate check -------------------------------------------------------------------------

QString bulkDupcheckSql(const BulkWords& w)
{
    // The keys of each reason grouped over the contacts not reported by an earlier reason, then
    // the results table replaced.
    const QString group = QStringLiteral(
        "INSERT INTO r SELECT record, %1 FROM w WHERE %2 IN (SELECT %2 FROM w WHERE %2 <> '' GROUP BY %2 HAVING count(*) > 1); "
        "DELETE FROM w WHERE record IN (SELECT record FROM r); ");
    return QStringLiteral("CREATE TEMP TABLE w AS SELECT record, hphone AS hkey, lower(trim(email)) AS ekey, "
                          "lower(substr(%1, 1, 30)) AS dkey FROM contact WHERE hphone <> '' OR email <> ''; "
                          "CREATE TEMP TABLE r (record INTEGER, step INTEGER); ")
               .arg(QLatin1String(w.domain)) +
           group.arg(QStringLiteral("1"), QStringLiteral("hkey")) + group.arg(QStringLiteral("2"), QStringLiteral("ekey")) +
           group.arg(QStringLiteral("3"), QStringLiteral("dkey")) + QLatin1String(w.begin) +
           QStringLiteral("; DELETE FROM spamchek; INSERT INTO spamchek (conrecno, email1, email2, reason, dupkey) "
                          "SELECT r.record, '', '', 'baseline', '' FROM r ORDER BY step, record; COMMIT;");
}

void bulkDupcheck(benchmark::State& state, const QString& dir)
{
    for (auto _ : state) {
        const int rows = zephra::DuplicateCheck(dir, {}, {}).run();
        state.counters["rows"] = rows;
    }
}

void BM_Bulk_Dupcheck_Sqlite3(benchmark::State& state)
{
    const QString sql = bulkDupcheckSql(kSqliteWords);
    for (auto _ : state) {
        if (!RunSqlite3(bulkSqliteFile(), sql))
            state.SkipWithError("sqlite3 failed");
    }
}
void BM_Bulk_Dupcheck_File(benchmark::State& state)
{
    bulkDupcheck(state, bulkFileDir());
}
void BM_Bulk_Dupcheck_Psql(benchmark::State& state)
{
    bulkServerDir();
    const QString sql = bulkDupcheckSql(kServerWords);
    for (auto _ : state) {
        if (!RunPsql(sql))
            state.SkipWithError("psql failed");
    }
}
void BM_Bulk_Dupcheck_Server(benchmark::State& state)
{
    bulkDupcheck(state, bulkServerDir());
}

void bulkRegister(const char* name, void (*fn)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each job's pair side by side: the baseline first, then the program.
    const bool server = zephra::bench::ServerBenchEnabled();
    bulkRegister("BM_Bulk_Search_Sqlite3", BM_Bulk_Search_Sqlite3);
    bulkRegister("BM_Bulk_Search_File", BM_Bulk_Search_File);
    if (server) {
        bulkRegister("BM_Bulk_Search_Psql", BM_Bulk_Search_Psql);
        bulkRegister("BM_Bulk_Search_Server", BM_Bulk_Search_Server);
    }
    bulkRegister("BM_Bulk_Export_Sqlite3", BM_Bulk_Export_Sqlite3);
    bulkRegister("BM_Bulk_Export_File", BM_Bulk_Export_File);
    if (server) {
        bulkRegister("BM_Bulk_Export_Psql", BM_Bulk_Export_Psql);
        bulkRegister("BM_Bulk_Export_Server", BM_Bulk_Export_Server);
    }
    bulkRegister("BM_Bulk_Dupcheck_Sqlite3", BM_Bulk_Dupcheck_Sqlite3);
    bulkRegister("BM_Bulk_Dupcheck_File", BM_Bulk_Dupcheck_File);
    if (server) {
        bulkRegister("BM_Bulk_Dupcheck_Psql", BM_Bulk_Dupcheck_Psql);
        bulkRegister("BM_Bulk_Dupcheck_Server", BM_Bulk_Dupcheck_Server);
    }
    benchmark::RunSpecifiedBenchmarks();
    zephra::bench::DropSharedServerDatabase();
    return 0;
}
