// A contact list of about 2,000 pages rendered to PDF by the report engine, against QPdfWriter
// drawing the same number of text items without the engine. The engine should stay within
// twice the plain drawing time.
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Target page count; the rows are trimmed so the cut report comes out near this many pages, not
// exactly on it, and the counters report the cut run's own page count.
constexpr int rbenchPages = 2000;

// The detailed contact list of the generated register (every contact), cut to 2,000 pages.
struct RbenchFixture {
    QTemporaryDir dir;
    zephra::reports::ReportTemplate tpl;
    QList<QVariantMap> rows;
    zephra::reports::ReportParams params;
    // Text items over all pages of the cut report, summed once in the constructor; the plain
    // baseline spreads about the same count over the same pages.
    int textItems = 0;
    int pages = 0;

    RbenchFixture()
    {
        zephra::bench::GeneratorOptions o;
        o.companies = 6000;
        zephra::bench::GenerateDataDirectory(dir.path(), o);
        zephra::DataStore store(dir.path());
        store.open();
        QSqlQuery q(store.db());
        q.exec(QStringLiteral(
            "select a.name as coname, a.add1 as coadd1, a.add2 as coadd2, a.add3 as coadd3, a.tel1 as cotel1, a.tel2 as cotel2, "
            "a.fax as cofax, a.email as coemail, a.remarks as coremarks, a.website as cowebsite, a.contact as cocontact, "
            "a.postcode as copostcode, c.name as cotown, b.name as businame, d.name as cnname, d.salutation as cnsalute, "
            "d.shortname as cnshtname, d.designate as cndesignat, d.hphone as cnhphone, d.email as cnemail, "
            "d.remarks as cnremarks, d.bdate as cnbdate, d.sex, d.record as cnrecord, e.name as areaname, "
            "d.dphone as cndphone, d.dfax as cndfax, f.name as cnsource from company a "
            "left outer join business b on (a.busirecno=b.record) left outer join town c on (a.townrecno=c.record) "
            "join contact d on (a.record=d.corecno) left outer join area e on (a.arearecno=e.record) "
            "left outer join source f on (d.sourcerecno=f.record) order by a.name, d.name"));
        rows = zephra::reports::ReportEngine::rowsOf(q);
        // Drops the query's hold on the connection before the store closes it.
        q = QSqlQuery();
        store.close();
        QString error;
        zephra::reports::TemplateXml::read(zephra::reports::ReportTemplates::builtIn(QStringLiteral("repList.rtm")), tpl,
                                           &error);
        params.title = QStringLiteral("Detailed Contact List For Business Type: All, Special Occasion: All");
        params.companyName = QStringLiteral("Benchmark Company");
        // Cut the rows to the number that fills the wanted pages.
        const auto doc = zephra::reports::ReportEngine(tpl, rows, params).run();
        // Worked example: if the full list gives 120,000 rows on 4,000 pages, rowsPerPage is 30,
        // so the first 60,000 rows are kept; with fewer rows than the product, all rows stay.
        const double rowsPerPage = double(rows.size()) / double(doc.pages.size());
        rows = rows.mid(0, std::min<qsizetype>(rows.size(), qsizetype(rowsPerPage * rbenchPages)));
        const auto cut = zephra::reports::ReportEngine(tpl, rows, params).run();
        pages = int(cut.pages.size());
        for (const auto& p : cut.pages)
            textItems += int(p.texts().size());
    }
};

RbenchFixture& rbenchFixture()
{
    // Built on first call and then shared by all three benchmarks, so generation and the two
    // preparation runs fall before the first timed loop and are never timed.
    static RbenchFixture f;
    return f;
}

void BM_ReportEngineToPdf(benchmark::State& state)
{
    RbenchFixture& f = rbenchFixture();
    QTemporaryDir out;
    for (auto _ : state) {
        // Each iteration times the layout and the PDF writing together; every iteration overwrites
        // the same file in the one temporary directory.
        const auto doc = zephra::reports::ReportEngine(f.tpl, f.rows, f.params).run();
        zephra::reports::ReportPainter::writePdf(doc, out.filePath(QStringLiteral("list.pdf")));
    }
    state.counters["pages"] = f.pages;
    state.counters["textItems"] = f.textItems;
}
BENCHMARK(BM_ReportEngineToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times the layout run alone, so its difference from the PDF benchmark is the cost of writing.
void BM_ReportEngineLayoutOnly(benchmark::State& state)
{
    RbenchFixture& f = rbenchFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(zephra::reports::ReportEngine(f.tpl, f.rows, f.params).run());
    state.counters["pages"] = f.pages;
}
BENCHMARK(BM_ReportEngineLayoutOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same number of texts from the same rows, drawn straight onto QPdfWriter pages.
void BM_PlainPdfWriterText(benchmark::State& state)
{
    RbenchFixture& f = rbenchFixture();
    QTemporaryDir out;
    // Integer division: 90,001 texts over 2,000 pages gives 45 per page, so the reported count can
    // fall a little below the engine's.
    const int perPage = f.textItems / std::max(1, f.pages);
    QStringList texts;
    // Every non-empty field value of every row, in each map's key order; the loop below cycles
    // through them with t modulo their count.
    for (const QVariantMap& row : f.rows)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!it.value().toString().isEmpty()) // the engine prints no empty texts either
                texts << it.value().toString();
    for (auto _ : state) {
        QPdfWriter writer(out.filePath(QStringLiteral("plain.pdf")));
        // At 1200 dpi, letter size and no margins, the positions below are millimetres from the
        // page corner times dpmm, about 47.24 dots per mm.
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(8);
        p.setFont(font);
        const double dpmm = 1200 / 25.4;
        int t = 0;
        for (int page = 0; page < f.pages; ++page) {
            if (page > 0)
                writer.newPage();
            for (int i = 0; i < perPage; ++i, ++t)
                p.drawText(QPointF((6.35 + (i % 3) * 70) * dpmm, (10 + (i / 3) * 4.2) * dpmm), texts[t % texts.size()]);
        }
    }
    state.counters["pages"] = f.pages;
    state.counters["textItems"] = perPage * f.pages;
}
BENCHMARK(BM_PlainPdfWriterText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Without a display the offscreen platform is chosen, since QPdfWriter and fonts need the
    // QGuiApplication made next, before any benchmark runs.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
