/*
 * Runs on a worker thread over its own DataStore connection. First it makes a quick count of the
 * three runs from the contact index and emits it at once. It then looks for contacts whose company
 * is missing; when any exist, it counts again through the joins and emits a second, corrected
 * count. When asked, it then walks each run's pages and emits, in batches, the key of each page's
 * last row. Every statement is bounded by a slice of company records or by one page, and a cancel
 * between statements ends run() without the later signals.
 */
#include "core/grid/MainGridCounter.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/grid/MainGridQueries.h"
#include "core/base/Text.h"
#include <QElapsedTimer>
#include <atomic>
#include <functional>

namespace zephra {
namespace {
// Company records counted per statement.
constexpr int kCounterSlice = 40000;
// Numbers each counter's connection, so that jobs running at once open connections under distinct
// names.
std::atomic<int> g_counterConnections{0};
} // namespace

MainGridCounter::MainGridCounter(const QString& dataDir, QVector<int> hiddenCompanies, int pageRows, bool walkPages)
    : m_dataDir(dataDir), m_hidden(std::move(hiddenCompanies)), m_pageRows(pageRows), m_walkPages(walkPages)
{
}

void MainGridCounter::run()
{
    try {
        DataStore store(m_dataDir, L("zephra-grid-") + QString::number(++g_counterConnections));
        store.open();
        QSqlDatabase db = store.db();
        // With no company the range stays at low 0 and high -1, so the slice loop below runs zero
        // times and every sliced count stays 0.
        int low = 0;
        int high = -1;
        {
            SqlQuery range(db, L("SELECT min(record), max(record) FROM company"));
            range.exec();
            // min() on an empty table still gives one row, holding NULL, hence the null test and
            // not next() alone.
            if (range.next() && !range.value(0).isNull()) {
                low = range.value(0).toInt();
                high = range.value(1).toInt();
            }
        }
        // The quick count: every company, and per slice of company records its contacts, named
        // ones and companies with contacts, from the contact index alone. Contacts whose company
        // is missing would make it wrong: they are looked for next, and only when some exist are
        // the rows counted again the long way, through the join.
        qint64 companies = SqlQuery(db, L("SELECT count(*) FROM company")).scalar().toLongLong();
        qint64 all = 0;
        qint64 named = 0;
        qint64 withContacts = 0;
        const QString contactSql =
            L("SELECT count(*), count(name), count(DISTINCT corecno) FROM contact WHERE corecno BETWEEN :lo AND :hi");
        // Runs sql once per slice of company records, binding :lo and :hi, and hands the first
        // result row of each to take. It returns false when cancelled, and every caller then
        // returns at once. For low 1 and high 100000 the slices are 1 to 40000, 40001 to 80000 and
        // 80001 to 100000.
        const auto slices = [&](const QString& sql, const std::function<void(SqlQuery&)>& take) {
            for (qint64 from = low; from <= high; from += kCounterSlice) {
                if (isCancelled())
                    return false;
                // from is 64-bit so that adding a slice near the top of int cannot overflow; the
                // last slice is clipped to high.
                const int to = static_cast<int>(std::min<qint64>(from + kCounterSlice - 1, high));
                SqlQuery q(db, sql);
                q.bind(L(":lo"), static_cast<int>(from)).bind(L(":hi"), to);
                q.exec();
                if (q.next())
                    take(q);
            }
            return true;
        };
        if (!slices(contactSql, [&](SqlQuery& q) {
                all += q.value(0).toLongLong();
                named += q.value(1).toLongLong();
                withContacts += q.value(2).toLongLong();
            }))
            return;
        // Hidden companies without a contact row come off the alone count; with none hidden the
        // statement is not run.
        qint64 hiddenAlone = 0;
        if (!m_hidden.isEmpty()) {
            hiddenAlone = SqlQuery(db, L("SELECT count(*)") + MainGridQueries::runFrom(MainGridQueries::Alone, false) +
                                           L(" WHERE b.record IS NULL AND a.record IN (") +
                                           MainGridQueries::recordList(m_hidden) + L(")"))
                              .scalar()
                              .toLongLong();
        }
        // Companies alone are every company, less those with contacts, less the hidden ones alone;
        // unnamed contacts are all contacts less the named ones. count(DISTINCT corecno) also
        // takes in company records that do not exist, which is why the orphan check follows.
        Q_EMIT counted(companies - withContacts - hiddenAlone, all - named, named);

        qint64 orphans = 0;
        if (!slices(L("SELECT count(*) FROM contact b WHERE b.corecno BETWEEN :lo AND :hi AND NOT EXISTS "
                      "(SELECT 1 FROM company a WHERE a.record = b.corecno)"),
                    [&](SqlQuery& q) { orphans += q.value(0).toLongLong(); }))
            return;
        // The second counted() supersedes the first: the alone rows are counted through the Alone
        // run's own source and filter, and the contacts through the Named run's join, both slice
        // by slice.
        if (orphans > 0) {
            Q_EMIT orphansFound();
            qint64 alone = 0;
            all = 0;
            named = 0;
            const QString aloneSql = L("SELECT count(*)") + MainGridQueries::runFrom(MainGridQueries::Alone, false) +
                                     MainGridQueries::runFilter(MainGridQueries::Alone, m_hidden) +
                                     L(" AND a.record BETWEEN :lo AND :hi");
            if (!slices(aloneSql, [&](SqlQuery& q) { alone += q.value(0).toLongLong(); }) ||
                !slices(L("SELECT count(*), count(b.name)") + MainGridQueries::runFrom(MainGridQueries::Named, false) +
                            L(" WHERE b.corecno BETWEEN :lo AND :hi"),
                        [&](SqlQuery& q) {
                            all += q.value(0).toLongLong();
                            named += q.value(1).toLongLong();
                        }))
                return;
            Q_EMIT counted(alone, all - named, named);
        }

        // The pages' last keys, run by run, handed over a batch at a time.
        for (int r = 0; m_walkPages && r < MainGridQueries::kRuns; ++r) {
            const auto run = static_cast<MainGridQueries::Run>(r);
            const QString first = MainGridQueries::selectKeyAt(run, false, m_hidden);
            const QString next = MainGridQueries::selectKeyAt(run, true, m_hidden);
            GridKey key;
            bool started = false;
            int page = 0;
            int batchStart = 0;
            QStringList names;
            QList<int> records;
            QElapsedTimer sinceSent;
            sinceSent.start();
            for (;;) {
                if (isCancelled())
                    return;
                SqlQuery q(db, started ? next : first);
                if (started)
                    MainGridQueries::bindKey(q, run, key);
                q.bind(L(":offset"), m_pageRows - 1);
                q.exec();
                if (!q.next())
                    break;
                key.record = q.value(0).toInt();
                // Only the named run's key holds a name; the other runs' keys hold the record
                // alone.
                key.name = run == MainGridQueries::Named ? q.value(1).toString() : QString();
                started = true;
                names << key.name;
                records << key.record;
                ++page;
                // A batch goes out at 512 keys or after 100 ms, whichever comes first, so the grid
                // gets keys early without one signal per page. batchStart is the page number of
                // the batch's first key.
                if (records.size() >= 512 || sinceSent.elapsed() > 100) {
                    Q_EMIT pageEnds(r, batchStart, names, records);
                    batchStart = page;
                    names.clear();
                    records.clear();
                    sinceSent.restart();
                }
            }
            // The keys left over after the run's last page still go out.
            if (!records.isEmpty())
                Q_EMIT pageEnds(r, batchStart, names, records);
        }
        // Reached only when every run was walked to its end, since a cancel returns earlier.
        if (m_walkPages)
            Q_EMIT walked();
    } catch (const DbError& e) {
        // Any error ends the job with one failed() and no further signals.
        Q_EMIT failed(e.userText());
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zephra
