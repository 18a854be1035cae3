/*
 * Runs off the UI on its own database connection and counts three kinds of row: companies with no
 * contact, contacts with no name, and named contacts. It scans company records in slices of
 * kCounterSlice. It then walks each run's pages and sends the last key of every page in batches.
 * Between steps it checks isCancelled() and stops without a final signal. Results leave only
 * through the counted, pageEnds, walked and failed signals.
 */
#include "core/shell/MainGridCounter.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/shell/MainGridQueries.h"
#include "core/shell/Text.h"
#include <QElapsedTimer>
#include <atomic>

namespace zephra {
namespace {
// Company records counted per statement.
constexpr int kCounterSlice = 40000;
// Each run gets a distinct connection name from this counter, so counters running at once never
// share a connection.
std::atomic<int> g_counterConnections{0};
} // namespace

MainGridCounter::MainGridCounter(const QString& dataDir, QVector<int> hiddenCompanies, int pageRows)
    : m_dataDir(dataDir), m_hidden(std::move(hiddenCompanies)), m_pageRows(pageRows)
{
}

void MainGridCounter::run()
{
    try {
        DataStore store(m_dataDir, L("zephra-grid-") + QString::number(++g_counterConnections));
        store.open();
        QSqlDatabase db = store.db();
        int low = 0;
        // With high at -1 and low at 0, the slice loop is skipped when the company table is empty
        // (min returns NULL).
        int high = -1;
        {
            SqlQuery range(db, L("SELECT min(record), max(record) FROM company"));
            range.exec();
            if (range.next() && !range.value(0).isNull()) {
                low = range.value(0).toInt();
                high = range.value(1).toInt();
            }
        }
        qint64 alone = 0;
        qint64 all = 0;
        qint64 named = 0;
        // Hidden companies are excluded only from the alone count; the contact count ignores them.
        const QString aloneSql = L("SELECT count(*)") + MainGridQueries::runFrom(MainGridQueries::Alone, false) +
                                 MainGridQueries::runFilter(MainGridQueries::Alone, m_hidden) +
                                 L(" AND a.record BETWEEN :lo AND :hi");
        // count(*) counts every contact in the slice and count(b.name) only the non-NULL names, so
        // unnamed contacts are all - named.
        const QString contactSql = L("SELECT count(*), count(b.name)") +
                                   MainGridQueries::runFrom(MainGridQueries::Named, false) +
                                   L(" WHERE b.corecno BETWEEN :lo AND :hi");
        // The loop variable is qint64 so that from + kCounterSlice cannot overflow int. With low 1
        // and high 100000, the slices are 1–40000, 40001–80000 and 80001–100000.
        for (qint64 from = low; from <= high; from += kCounterSlice) {
            if (isCancelled())
                return;
            const int to = static_cast<int>(std::min<qint64>(from + kCounterSlice - 1, high));
            SqlQuery a(db, aloneSql);
            a.bind(L(":lo"), static_cast<int>(from)).bind(L(":hi"), to);
            alone += a.scalar().toLongLong();
            SqlQuery c(db, contactSql);
            c.bind(L(":lo"), static_cast<int>(from)).bind(L(":hi"), to);
            c.exec();
            if (c.next()) {
                all += c.value(0).toLongLong();
                named += c.value(1).toLongLong();
            }
            // Progress is the number of record positions passed out of the whole record span.
            report(from - low, high - low + 1, L("Counting"));
        }
        Q_EMIT counted(alone, all - named, named);

        // The pages' last keys, run by run, handed over a batch at a time.
        for (int r = 0; r < MainGridQueries::kRuns; ++r) {
            const auto run = static_cast<MainGridQueries::Run>(r);
            // The first query has no key condition. Each next query takes rows strictly after the
            // previous page's last key.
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
                // An offset of pageRows - 1 returns the last row of each page: with 50 rows per
                // page, the 50th row, then the 50th after that key. A final page shorter than
                // pageRows yields no row, so the walk stops without a key for it.
                q.bind(L(":offset"), m_pageRows - 1);
                q.exec();
                if (!q.next())
                    break;
                key.record = q.value(0).toInt();
                // Only the Named run's key has a name. Its key query selects b.record then b.name.
                key.name = run == MainGridQueries::Named ? q.value(1).toString() : QString();
                started = true;
                names << key.name;
                records << key.record;
                ++page;
                // A batch goes out after 512 keys or after 100 ms since the last send. batchStart
                // is the page number of the batch's first key.
                if (records.size() >= 512 || sinceSent.elapsed() > 100) {
                    Q_EMIT pageEnds(r, batchStart, names, records);
                    batchStart = page;
                    names.clear();
                    records.clear();
                    sinceSent.restart();
                }
            }
            // Sends the keys left over after the last full batch.
            if (!records.isEmpty())
                Q_EMIT pageEnds(r, batchStart, names, records);
        }
        Q_EMIT walked();
    } catch (const DbError& e) {
        Q_EMIT failed(e.userText());
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zephra
