#pragma once
#include <QElapsedTimer>
#include <QSqlError>

class QThread;

namespace zephra {

// What the window shows while a statement waits for a register another workstation is
// writing. waiting() is called about every tenth of a second with the time waited so far;
// it returns false when the user cancels. finished() ends the wait (shown or not).
class BusyWaitHandler {
public:
    virtual ~BusyWaitHandler() = default;
    virtual bool waiting(int elapsedMs) = 0;
    // The same while the database server cannot be reached (its connection was lost).
    virtual bool waitingForServer(int elapsedMs) { return waiting(elapsedMs); }
    virtual void finished() = 0;
};

// One wait for a busy register, used by every statement (SqlQuery) and so by every
// transaction. The engine itself waits only briefly per attempt; the loop here retries until
// the statement runs, the user cancels or the time limit passes. The handler is called only
// on the thread that installed it; other threads wait quietly up to the limit.
class BusyWait {
public:
    BusyWait() = default;
    ~BusyWait();
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    // True when the error means the register is busy and the statement should be tried again.
    bool retry(const QSqlError& error);

    static bool isBusy(const QSqlError& error);
    static void setHandler(BusyWaitHandler* handler);
    static BusyWaitHandler* handler();
    // The handler when the calling thread installed it; null on any other thread.
    static BusyWaitHandler* handlerOfThisThread();
    // How long a statement waits at most (30 s unless changed; tests shorten it).
    static void setLimitMs(int ms);
    static int limitMs();
    // The engine's own wait per attempt, set on each connection.
    static int attemptMs() { return 100; }

private:
    QElapsedTimer m_timer;
    bool m_shown = false;
};

} // namespace zephra
