/*
 * Runs the statements the grid built for one incremental search on a connection of its own and
 * keeps what they find for the grid to read back. run() opens the store, hooks a stop check so
 * cancelling interrupts a running statement, then hands the connection to runOn(), which picks the
 * ungrouped or grouped pass. Ungrouped keeps the smallest key of the first run that has a match;
 * grouped keeps up to kGroupedRows rows of one grouped result. The found fields are only
 * meaningful once finished() has been emitted.
 */
#include "core/grid/MainGridSearcher.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Text.h"
#include <atomic>

namespace zephra {
namespace {

// Counter that gives each searcher's connection a distinct name; the first one opened gets number
// 1.
std::atomic<int> g_searcherConnections{0};

// Called by the engine while a statement runs; a nonzero return asks it to stop the statement once
// the job is cancelled.
int searcherStopCheck(void* job)
{
    return static_cast<const LongJob*>(job)->isCancelled() ? 1 : 0;
}

void searcherExec(SqlQuery& q, const MainGridSearcher::Statement& s)
{
    for (const auto& b : s.binds)
        q.bind(b.first, b.second);
    q.exec();
}

} // namespace

MainGridSearcher::MainGridSearcher(const QString& dataDir, QVector<Statement> statements, bool grouped)
    : m_dataDir(dataDir), m_statements(std::move(statements)), m_grouped(grouped)
{
}

void MainGridSearcher::run()
{
    try {
        DataStore store(m_dataDir, L("zephra-search-") + QString::number(++g_searcherConnections));
        store.open();
        store.dialect().stopStatementsWhen(store.db(), searcherStopCheck, static_cast<LongJob*>(this));
        runOn(store.db());
        // Unregisters the stop check after the statements have run, since it holds a pointer to
        // this job.
        store.dialect().stopStatementsWhen(store.db(), nullptr, nullptr);
        if (!isCancelled())
            Q_EMIT finished();
    } catch (const DbError& e) {
        // A statement stopped by a newer search is no failure.
        if (!isCancelled())
            Q_EMIT failed(e.userText());
    } catch (const std::exception& e) {
        if (!isCancelled())
            Q_EMIT failed(QString::fromLocal8Bit(e.what()));
    }
}

void MainGridSearcher::runOn(QSqlDatabase db)
{
    if (m_grouped)
        runGrouped(db);
    else
        runUngrouped(db);
}

void MainGridSearcher::runUngrouped(QSqlDatabase db)
{
    // The first run holding a match, and the first match in its order.
    for (int r = 0; r < MainGridQueries::kRuns && !m_found; ++r) {
        const auto run = static_cast<MainGridQueries::Run>(r);
        bool settled = false;
        for (const Statement& s : m_statements) {
            if (s.run != r || settled || isCancelled())
                continue;
            SqlQuery q(db, s.sql);
            searcherExec(q, s);
            while (q.next()) {
                const GridKey key = MainGridQueries::keyOfQuery(run, q);
                // A run can have one statement per spelling, each giving its own first row; the
                // byte-lesser key wins, so of "Smith" and "smith" the first one is kept.
                if (!m_found || MainGridQueries::less(run, key, m_key))
                    m_key = key;
                m_found = true;
                m_run = run;
                // A walk reads every row it returns and compares each one; once a walk has
                // matched, settled skips the run's remaining statements. Any other statement is
                // LIMIT 1, so its first row is all it has.
                settled = s.walk;
                if (!s.walk)
                    break;
            }
        }
    }
}

void MainGridSearcher::runGrouped(QSqlDatabase db)
{
    for (const Statement& s : m_statements) {
        SqlQuery q(db, s.sql);
        searcherExec(q, s);
        while (q.next() && !isCancelled()) {
            // Checked before adding, so at most kGroupedRows rows are kept, and m_more is set only
            // when a further row exists; the return skips any later statements.
            if (m_rows.size() == kGroupedRows) {
                m_more = true;
                return;
            }
            m_rows.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2)});
        }
    }
}

} // namespace zephra
