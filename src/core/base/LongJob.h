#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <new>

namespace zephra {

// Something that stops the work in progress at once when its job is cancelled (the statement a
// database server is running). stopNow() may run on any thread and in a signal handler.
class CancelHook {
public:
    virtual ~CancelHook() = default;
    virtual void stopNow() noexcept = 0;
};

// Base of every long job of the core (search, sending, import, export, backup, duplicate
// check, report extraction). A job reports its progress through signals and checks the
// cancel flag between rows; the dialogs and the command-line companion drive the same jobs.
// cancel() may be called from any thread; the job stops at its next check and reports it.
class LongJob : public QObject {
    Q_OBJECT
public:
    explicit LongJob(QObject* parent = nullptr) : QObject(parent) {}

    void cancel()
    {
        m_cancelled.store(true);
        ++m_hookUsers;
        if (CancelHook* hook = m_hook.load())
            hook->stopNow();
        --m_hookUsers;
    }
    // While attached, cancel() also calls the hook. Detaching waits for a cancel() that is
    // calling it, so the hook may go once detached.
    void attachCancelHook(CancelHook* hook) { m_hook.store(hook); }
    void detachCancelHook()
    {
        m_hook.store(nullptr);
        while (m_hookUsers.load() > 0) {
        }
    }
    bool isCancelled() const { return m_cancelled.load() || (m_follow && m_follow->isCancelled()); }
    // A job run inside another one stops when the outer job is cancelled too.
    void followCancelOf(const LongJob* outer) { m_follow = outer; }
    void resetCancel() { m_cancelled.store(false); }

    // What a user is told when a job stopped on an exception other than a data-store error
    // (no exception leaves a job: it ends the run with this as its fault).
    static QString failureText(const std::exception& e)
    {
        if (dynamic_cast<const std::bad_alloc*>(&e))
            return QStringLiteral("There is not enough memory to finish this work.");
        return QStringLiteral("The work stopped on an unexpected error: ") + QString::fromLocal8Bit(e.what());
    }

Q_SIGNALS:
    // done of total steps (total 0 when unknown); text is the status line to show.
    void progress(qint64 done, qint64 total, const QString& text);
    // One line for the job's log or status box.
    void logLine(const QString& line);

protected:
    // Emits progress at most every `every` steps (and always for the last one).
    void report(qint64 done, qint64 total, const QString& text, qint64 every = 1)
    {
        if (every <= 1 || done % every == 0 || done == total)
            Q_EMIT progress(done, total, text);
    }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<CancelHook*> m_hook{nullptr};
    std::atomic<int> m_hookUsers{0};
    const LongJob* m_follow = nullptr;
};

} // namespace zephra
