/*
 * Runs on a worker thread over its own connection. It executes each read's statement in turn, with
 * its value range bound, and emits the group's rows packed into 64-bit pairs. A cancel, checked
 * before each statement and once every 4096 rows, ends the job without emitting the group being
 * read or any later one.
 */
#include "core/grid/MainGridGroupReader.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/grid/MainGridQueries.h"
#include "core/base/Text.h"
#include <atomic>

namespace zephra {
namespace {
std::atomic<int> g_groupReaderConnections{0};
} // namespace

MainGridGroupReader::MainGridGroupReader(const QString& dataDir, QVector<Read> reads)
    : m_dataDir(dataDir), m_reads(std::move(reads))
{
}

void MainGridGroupReader::run()
{
    try {
        DataStore store(m_dataDir, L("zephra-groups-") + QString::number(++g_groupReaderConnections));
        store.open();
        for (const Read& read : m_reads) {
            if (isCancelled())
                break;
            SqlQuery q(store.db(), read.sql);
            MainGridQueries::bindGroupValues(q, read.low, read.high);
            q.exec();
            QList<qint64> pairs;
            bool cancelled = false;
            while (q.next()) {
                if ((pairs.size() & 4095) == 0 && isCancelled()) {
                    cancelled = true;
                    break;
                }
                // Company record in the high 32 bits, contact record as an unsigned low 32:
                // company 7 with contact 0 gives 7 << 32.
                pairs.push_back((q.value(0).toLongLong() << 32) | static_cast<quint32>(q.value(1).toInt()));
            }
            if (cancelled)
                break;
            Q_EMIT groupRead(read.group, pairs);
        }
    } catch (const DbError& e) {
        Q_EMIT failed(e.userText());
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zephra
