/*
 * Keeps three process-wide values as file statics: the busy handler, the thread that installed it,
 * and the wait limit. Each BusyWait object times the retries of one statement. retry starts the
 * clock at the first busy error and answers true until the limit passes. On the handler's own
 * thread it hands control to the handler; elsewhere it sleeps 20 ms. The destructor tells the
 * handler the wait ended only when the handler was shown.
 */
#include "core/datastore/BusyWait.h"
#include "core/datastore/DbError.h"
#include <QThread>
#include <atomic>

namespace zephra {
namespace {
BusyWaitHandler* g_busyHandler = nullptr;
QThread* g_busyHandlerThread = nullptr;
std::atomic<int> g_busyLimitMs{30000};
} // namespace

BusyWait::~BusyWait()
{
    if (m_shown && g_busyHandler)
        g_busyHandler->finished();
}

bool BusyWait::isBusy(const QSqlError& error)
{
    return DbError::reasonOf(error) == DbError::Reason::Busy;
}

bool BusyWait::retry(const QSqlError& error)
{
    if (!isBusy(error))
        return false;
    // The clock starts at the first busy error, not at construction, so a statement that never
    // meets a busy register is never timed.
    if (!m_timer.isValid())
        m_timer.start();
    const int elapsed = static_cast<int>(m_timer.elapsed());
    if (elapsed >= g_busyLimitMs.load())
        return false;
    if (g_busyHandler && QThread::currentThread() == g_busyHandlerThread) {
        m_shown = true;
        return g_busyHandler->waiting(elapsed);
    }
    // Threads without the handler poll quietly, still bounded by the same limit.
    QThread::msleep(20);
    return true;
}

void BusyWait::setHandler(BusyWaitHandler* handler)
{
    g_busyHandler = handler;
    // Clearing the handler clears its thread too, so handlerOfThisThread returns null on every
    // thread.
    g_busyHandlerThread = handler ? QThread::currentThread() : nullptr;
}

BusyWaitHandler* BusyWait::handler()
{
    return g_busyHandler;
}

BusyWaitHandler* BusyWait::handlerOfThisThread()
{
    return QThread::currentThread() == g_busyHandlerThread ? g_busyHandler : nullptr;
}

void BusyWait::setLimitMs(int ms)
{
    g_busyLimitMs.store(ms);
}

int BusyWait::limitMs()
{
    return g_busyLimitMs.load();
}

} // namespace zephra
