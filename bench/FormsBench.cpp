// The forms of the register from the click to their first paint with data, on a large
// generated data directory, beside the sqlite3 shell running the same statements in the
// same run; and the save of a new contact or company beside the save of an existing one.
// ZEPHRA_BENCH_DATA_DIR names a data directory made beforehand with zephra_generate (a large
// one is made once and reused); without it one is generated for the run.
#include "DataGenerator.h"
#include "core/contacts/CompanyStore.h"
#include "core/contacts/ContactStore.h"
#include "core/contacts/GroupContactModel.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "core/grid/MainGridModel.h"
#include "core/startup/StartupSequence.h"
#include "gui/contacts/TfrmAssign.h"
#include "gui/contacts/TfrmChgco.h"
#include "gui/contacts/TfrmCodet.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/contacts/TfrmConbrow.h"
#include "gui/contacts/TfrmHelpform.h"
#include "gui/contacts/TfrmVisitbrow.h"
#include "gui/shell/FrmMain.h"
#include "BenchFigures.h"
#include <QTableView>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

namespace {

// State shared by every benchmark in the process: the data directory, the store made current for
// the forms and queries, and one contact with its company and name that the forms open on. It is
// filled once, by the first call to formsData.
struct FormsBenchData {
    QString dir;
    std::unique_ptr<zephra::DataStore> store;
    int company = 0; // a company in the middle of the name order, with contacts
    int contact = 0;
    QString contactName;
};

// The single static instance. It is kept apart from formsData so that main can reset the store at
// exit without running a start-up.
FormsBenchData& formsStorage()
{
    static FormsBenchData d;
    return d;
}

// On the first call `d.store` is still null. The directory is then chosen (ZEPHRA_BENCH_DATA_DIR
// when set, else the shared generated one), the store is opened and made current, the start-up is
// run, and a contact is picked. Later calls return the same data untouched. A failed start-up ends
// the whole run through qFatal.
FormsBenchData& formsData()
{
    FormsBenchData& d = formsStorage();
    if (!d.store) {
        const QByteArray given = qgetenv("ZEPHRA_BENCH_DATA_DIR");
        d.dir = given.isEmpty() ? zephra::bench::SharedDataDirectory() : QString::fromLocal8Bit(given);
        d.store = std::make_unique<zephra::DataStore>(d.dir);
        // Made current before the start-up and before the query below, which is built without a
        // database handle.
        zephra::DataStore::setCurrent(d.store.get());
        // An ordinary start-up: it also brings an older register's indexes up to date.
        zephra::StartupSequence startup(*d.store, nullptr);
        if (startup.run({QStringLiteral("bench")}) != zephra::StartupSequence::Outcome::Ready)
            qFatal("start-up failed: %s", qPrintable(startup.errorText()));
        // This takes the first contact in name order whose name sorts at or after 'M'. For
        // example, with "Lee", "Mabuza" and "Moyo" it picks "Mabuza"; among equal names, the
        // lowest record wins.
        zephra::SqlQuery mid(QStringLiteral("SELECT b.record, b.corecno, b.name FROM contact b WHERE b.name >= 'M' "
                                            "ORDER BY b.name, b.record LIMIT 1"));
        mid.exec();
        // When no contact matches, company and contact stay 0 and contactName stays empty, so the
        // forms below open on record 0.
        if (mid.next()) {
            d.contact = mid.value(0).toInt();
            d.company = mid.value(1).toInt();
            d.contactName = mid.value(2).toString();
        }
    }
    return d;
}

// processEvents lets the queued show and layout events run. repaint then paints at once rather
// than scheduling it, so the first paint falls inside the timed iteration.
void formsPaint(QWidget& w)
{
    w.show();
    QApplication::processEvents();
    w.repaint();
}

// This is the current resident size after the loop, not the peak, converted from kB (for example,
// 204800 kB gives 200 MB). Every benchmark shares one process, so it includes whatever earlier
// benchmarks left resident.
void formsMemory(benchmark::State& state)
{
    state.counters["rss_MB"] = double(zephra::bench::ResidentKb()) / 1024.0;
}

// Each iteration starts a fresh sqlite3 shell, so the shell's own start-up is part of the baseline
// time. A failure marks the benchmark skipped, but the loop goes on.
void formsShell(benchmark::State& state, const QString& sql)
{
    const QString file = formsData().dir + QStringLiteral("/zephra.db");
    for (auto _ : state) {
        if (!zephra::bench::RunSqlite3(file, sql))
            state.SkipWithError("sqlite3 failed");
    }
}

// Baseline: the statements of the contact form (its row and a page of the company box).
void BM_Sqlite3ShellFormRows(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    // %1 is the contact and %2 its company. The second statement looks up that company's name,
    // then reads up to 100 companies from it onward in name and record order.
    formsShell(state, QStringLiteral("SELECT * FROM contact WHERE record = %1; SELECT record, name FROM company WHERE "
                                     "name >= (SELECT name FROM company WHERE record = %2) ORDER BY name, record LIMIT 100;")
                          .arg(d.contact)
                          .arg(d.company));
}
BENCHMARK(BM_Sqlite3ShellFormRows)->Unit(benchmark::kMillisecond);

void BM_ContactFormChanging(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    for (auto _ : state) {
        // The form lives on the stack of the loop body, so its construction, paint and destruction
        // are all timed.
        zephra::gui::TfrmCondet form(zephra::gui::DetailForm::Changing, false);
        form.setCompany(d.company);
        form.setRecord(d.contact);
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_ContactFormChanging)->Unit(benchmark::kMillisecond);

void BM_ContactFormAdding(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    for (auto _ : state) {
        zephra::gui::TfrmCondet form(zephra::gui::DetailForm::Adding, false);
        form.setCompany(d.company);
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_ContactFormAdding)->Unit(benchmark::kMillisecond);

void BM_ContactQuickEntry(benchmark::State& state)
{
    formsData();
    for (auto _ : state) {
        // No company is set here, unlike the adding benchmark above.
        zephra::gui::TfrmCondet form(zephra::gui::DetailForm::Adding, true);
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_ContactQuickEntry)->Unit(benchmark::kMillisecond);

void BM_CompanyFormChanging(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    for (auto _ : state) {
        zephra::gui::TfrmCodet form(zephra::gui::DetailForm::Changing);
        form.setRecord(d.company);
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_CompanyFormChanging)->Unit(benchmark::kMillisecond);

void BM_ChangeContactCompany(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    for (auto _ : state) {
        zephra::gui::TfrmChgco form(d.contact);
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_ChangeContactCompany)->Unit(benchmark::kMillisecond);

void BM_ContactLookupList(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    // Set once before the loop, so every form made in it sees the same text.
    zephra::AppState::instance().lookupText = d.contactName;
    for (auto _ : state) {
        zephra::gui::TfrmHelpform form;
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_ContactLookupList)->Unit(benchmark::kMillisecond);

void BM_CompanyBrowser(benchmark::State& state)
{
    formsData();
    for (auto _ : state) {
        zephra::gui::TfrmConbrow form;
        formsPaint(form);
    }
    formsMemory(state);
}
// The iteration count is fixed rather than left to the library.
BENCHMARK(BM_CompanyBrowser)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MeetingBrowser(benchmark::State& state)
{
    formsData();
    for (auto _ : state) {
        zephra::gui::TfrmVisitbrow form;
        formsPaint(form);
    }
    formsMemory(state);
}
BENCHMARK(BM_MeetingBrowser)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GroupMembers(benchmark::State& state)
{
    formsData();
    // The lowest group record. "group" is quoted because it is an SQL keyword. With no groups,
    // min() gives NULL and toInt() gives 0.
    const int group = zephra::SqlQuery(QStringLiteral("SELECT min(record) FROM \"group\"")).scalar().toInt();
    double countMs = 0;
    for (auto _ : state) {
        QElapsedTimer opened;
        opened.start();
        auto form = std::make_unique<zephra::gui::TfrmAssign>(group);
        formsPaint(*form);
        // A big group's count comes in from the background after the form shows.
        state.PauseTiming();
        // A negative count means it has not arrived yet. The wait runs with timing paused, so the
        // iteration time covers only opening and painting, while `opened` keeps running and
        // measures the time until the count is in.
        while (form->model()->memberCount() < 0) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
        // This keeps the slowest of the iterations: for example, 40 ms and then 55 ms give 55.
        countMs = std::max(countMs, static_cast<double>(opened.elapsed()));
        // Destroyed while timing is still paused, so tearing down the form is not timed here.
        form.reset();
        state.ResumeTiming();
    }
    state.counters["count_in_ms"] = countMs;
    formsMemory(state);
}
BENCHMARK(BM_GroupMembers)->Unit(benchmark::kMillisecond)->Iterations(2);

// Typing a name in the group members form and scrolling on by a page.
void BM_GroupMembersLocate(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    const int group = zephra::SqlQuery(QStringLiteral("SELECT min(record) FROM \"group\"")).scalar().toInt();
    // The form is opened and painted once, outside the loop. Only the locate and the next page are
    // timed.
    zephra::gui::TfrmAssign form(group);
    formsPaint(form);
    zephra::GroupContactModel* model = form.model();
    for (auto _ : state) {
        if (model->startAt(d.contactName) < 0)
            state.SkipWithError("name not found");
        // fetchMore with an empty index loads the page that follows the located name.
        model->fetchMore({});
    }
    formsMemory(state);
}
BENCHMARK(BM_GroupMembersLocate)->Unit(benchmark::kMillisecond);

// Launch to first screen: the ordinary start-up of the data directory, the main window made,
// shown and activated, and its grid painted with the first rows, as a user starting the
// program waits for it (the process start and the login box aside).
void BM_MainWindowLaunchToFirstScreen(benchmark::State& state)
{
    FormsBenchData& d = formsData();
    // Kept so the shared store can be made current again after each launch, because the benchmarks
    // that follow still use it.
    zephra::DataStore* previous = d.store.get();
    for (auto _ : state) {
        // A second store on the same directory, under its own connection name, as a fresh launch
        // would open.
        zephra::DataStore store(d.dir, QStringLiteral("benchlaunch"));
        zephra::DataStore::setCurrent(&store);
        {
            zephra::StartupSequence startup(store, nullptr);
            if (startup.run({QStringLiteral("bench")}) != zephra::StartupSequence::Outcome::Ready) {
                state.SkipWithError("start-up failed");
                break;
            }
            zephra::gui::FrmMain main;
            main.show();
            if (!main.firstActivation()) {
                state.SkipWithError("the main window did not open");
                break;
            }
            QApplication::processEvents();
            main.grid()->viewport()->repaint();
            // Reading the row count and closing the window are kept out of the time.
            state.PauseTiming();
            state.counters["rows_shown"] = main.gridModel() ? main.gridModel()->rowCount() : 0;
            main.closeWithoutConfirm();
            state.ResumeTiming();
        }
        // Closing the store and restoring the shared one are not part of the launch either.
        state.PauseTiming();
        store.close();
        zephra::DataStore::setCurrent(previous);
        state.ResumeTiming();
    }
    zephra::bench::NoteLoad(state);
    formsMemory(state);
}
BENCHMARK(BM_MainWindowLaunchToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

// Saves: a new row against the same row saved again.
QVariantMap formsContactRow(int company, int record)
{
    // Fields for a contact saved under the given company. With a positive record the row names an
    // existing contact; with 0 it has no record key.
    QVariantMap row{{QStringLiteral("corecno"), company}, {QStringLiteral("name"), QStringLiteral("Bench Contact")},
                    {QStringLiteral("sex"), QStringLiteral("F")}, {QStringLiteral("email"), QStringLiteral("b@example.com")}};
    if (record > 0)
        row.insert(QStringLiteral("record"), record);
    return row;
}

void BM_SaveExistingContact(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    // Saved once as a new contact before the loop. Each iteration then saves the same record
    // again, and it is removed after the loop, untimed.
    const int record = zephra::ContactStore::save(formsContactRow(d.company, 0), {QStringLiteral("Birthday")});
    for (auto _ : state)
        zephra::ContactStore::save(formsContactRow(d.company, record), {QStringLiteral("Birthday")});
    zephra::ContactStore::remove(record);
}
BENCHMARK(BM_SaveExistingContact)->Unit(benchmark::kMillisecond);

void BM_SaveNewContact(benchmark::State& state)
{
    const FormsBenchData& d = formsData();
    QList<int> added;
    // Each iteration adds one more contact. The records are collected and removed after the loop,
    // outside the timing, so the register does not keep them.
    for (auto _ : state)
        added << zephra::ContactStore::save(formsContactRow(d.company, 0), {QStringLiteral("Birthday")});
    for (int r : added)
        zephra::ContactStore::remove(r);
}
BENCHMARK(BM_SaveNewContact)->Unit(benchmark::kMillisecond);

QVariantMap formsCompanyRow(int record)
{
    QVariantMap row{{QStringLiteral("name"), QStringLiteral("Bench Company")}, {QStringLiteral("tel1"), QStringLiteral("03-1234")}};
    if (record > 0)
        row.insert(QStringLiteral("record"), record);
    return row;
}

void BM_SaveExistingCompany(benchmark::State& state)
{
    formsData();
    // The same pattern as the existing-contact benchmark above, for a company row.
    const int record = zephra::CompanyStore::save(formsCompanyRow(0));
    for (auto _ : state)
        zephra::CompanyStore::save(formsCompanyRow(record));
    zephra::CompanyStore::remove(record);
}
BENCHMARK(BM_SaveExistingCompany)->Unit(benchmark::kMillisecond);

void BM_SaveNewCompany(benchmark::State& state)
{
    formsData();
    QList<int> added;
    for (auto _ : state)
        added << zephra::CompanyStore::save(formsCompanyRow(0));
    for (int r : added)
        zephra::CompanyStore::remove(r);
}
BENCHMARK(BM_SaveNewCompany)->Unit(benchmark::kMillisecond);

} // namespace

// Messages with either of the two texts are dropped; all others go to Qt's default output.
void formsQuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The offscreen platform's notes on window hints say nothing about the forms.
    if (text.contains(QLatin1String("propagateSizeHints")) || text.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    qt_message_output(type, context, text);
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(formsQuietMessages);
    // Set only when the caller has not chosen a platform, so the forms can be shown and painted
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zephra::bench::AddLoadContext();
    benchmark::RunSpecifiedBenchmarks();
    // Closed while the SQL drivers are still there: at exit they may be gone first.
    formsStorage().store.reset();
    // Cleared after the store is destroyed, so nothing points at it during the rest of shutdown.
    zephra::DataStore::setCurrent(nullptr);
    return 0;
}
