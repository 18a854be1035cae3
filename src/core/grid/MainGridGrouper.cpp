/*
 * Runs MainGridGroupSet::count on a worker thread over its own connection and keeps the result
 * inside the job, for the grid to take once it is signalled.
 */
#include "core/grid/MainGridGrouper.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/base/Text.h"
#include <atomic>

namespace zephra {
namespace {
std::atomic<int> g_grouperConnections{0};
} // namespace

MainGridGrouper::MainGridGrouper(const QString& dataDir, QString field, QVector<int> hiddenCompanies)
    : m_dataDir(dataDir), m_field(std::move(field)), m_hidden(std::move(hiddenCompanies))
{
}

void MainGridGrouper::run()
{
    try {
        DataStore store(m_dataDir, L("zephra-grouper-") + QString::number(++g_grouperConnections));
        store.open();
        m_result = MainGridGroupSet::count(store.db(), store.dialect(), m_field, m_hidden);
        // A cancelled job keeps its result but signals nothing, so a superseded count is never
        // applied.
        if (!isCancelled())
            Q_EMIT counted();
    } catch (const DbError& e) {
        Q_EMIT failed(e.userText());
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zephra
