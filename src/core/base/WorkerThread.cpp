/*
 * Runs a function on a new thread while the calling thread keeps handling its events in a local
 * loop, then rethrows on the caller any exception the function raised.
 */
#include "core/base/WorkerThread.h"
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace zephra {

void RunOnWorkerThread(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued, so a thread that finishes before exec() still posts the quit, and the loop handles
    // it once it starts.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // Makes sure the thread has fully ended before the QThread is deleted.
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace zephra
