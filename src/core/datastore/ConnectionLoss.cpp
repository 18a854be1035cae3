#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SessionTables.h"
#include "core/datastore/Transaction.h"
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace zephra {
namespace {

struct LossState {
    int generation = 1;
    bool lost = false;            // found lost and not made again yet
    bool transactionLost = false; // the loss ended a transaction that is still open here
    int waiting = 0;              // a wait for the server is under way on this connection
};

QMutex g_lossLock;
QHash<QString, LossState> g_lossStates; // watched connections, by name
std::atomic<int> g_lossWaitLimitMs{60000};
// A window's background job tries this long, then fails: the window brings the server back.
constexpr int kLossBackgroundLimitMs = 2000;
constexpr int kLossRetryMs = 500;

bool lossState(const QString& connection, LossState* out)
{
    QMutexLocker lock(&g_lossLock);
    const auto it = g_lossStates.constFind(connection);
    if (it == g_lossStates.constEnd())
        return false;
    *out = it.value();
    return true;
}

template <typename Change>
void lossChange(const QString& connection, Change change)
{
    QMutexLocker lock(&g_lossLock);
    const auto it = g_lossStates.find(connection);
    if (it != g_lossStates.end())
        change(it.value());
}

// SQLSTATEs of a connection that is gone (connection exceptions, the server shutting down),
// or none at all: a failure of the client library itself.
bool lossCode(const QString& code)
{
    return code.isEmpty() || code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") ||
           code == QLatin1String("57P02") || code == QLatin1String("57P03");
}

// Qt's driver says on stderr, for every statement still prepared on a dropped connection,
// that it cannot free it there. The server freed them with the session: after a loss that
// is expected and no message of the program.
QtMessageHandler g_lossPreviousHandler = nullptr;

void lossMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("Unable to free statement:")))
        return;
    if (g_lossPreviousHandler)
        g_lossPreviousHandler(type, context, text);
}

void lossQuietDriver()
{
    static std::once_flag once;
    std::call_once(once, [] { g_lossPreviousHandler = qInstallMessageHandler(lossMessages); });
}

QString lossServerText(const QSqlDatabase& db)
{
    return QStringLiteral("the database \"%1\" on the PostgreSQL server %2:%3")
        .arg(db.databaseName(), db.hostName(), QString::number(db.port()));
}

QString lossStoppedText()
{
    return QStringLiteral("the work was stopped before it was done. Start it again.");
}

// The end of the message for a change cut off by a loss.
QString lossNotSavedText()
{
    return QStringLiteral("nothing was saved.");
}

QString lossCapitalised(const QString& text)
{
    return text.isEmpty() ? text : text.front().toUpper() + text.mid(1);
}

// A statement that starts a transaction: repeatable, as nothing of it ran yet.
bool lossStarts(const QString& sql)
{
    return sql.trimmed().startsWith(QLatin1String("BEGIN"), Qt::CaseInsensitive);
}

// What became of a statement the loss stopped, as the end of its message: anything in a
// transaction (which the loss ended) or any other change was not saved; work on temporary
// tables lost their rows; a read, a statement only being prepared, or one that makes or drops
// a temporary table (the new session has its own) may run again ("").
QString lossOutcome(const QSqlDatabase& db, const QString& sql, bool inTransaction, bool preparing)
{
    if (inTransaction)
        return lossNotSavedText();
    if (SessionTables::onlyTouchesSession(db, sql))
        return {};
    if (SessionTables::mentioned(db, sql))
        return lossStoppedText();
    if (!(preparing || ConnectionLoss::isRepeatable(sql)))
        return lossNotSavedText();
    return {};
}

// One attempt: a connection of its own asks first whether the server answers again, and only
// then is the session's connection opened anew (a failed open would leave it refusing every
// statement until the next attempt).
bool lossReopen(QSqlDatabase db, QString& reason)
{
    const QString probeName = db.connectionName() + QStringLiteral("-probe");
    bool answers = false;
    {
        QSqlDatabase probe = QSqlDatabase::cloneDatabase(db, probeName);
        answers = probe.open();
        if (!answers)
            reason = DbError::serverText(probe.lastError());
        probe.close();
    }
    QSqlDatabase::removeDatabase(probeName);
    if (!answers)
        return false;
    db.close();
    if (!db.open()) {
        reason = DbError::serverText(db.lastError());
        return false;
    }
    try {
        DataStore::startServerSession(db);
    } catch (const DbError& e) {
        reason = e.message();
        db.close();
        return false;
    }
    SessionTables::recreate(db);
    return true;
}

// Makes the connection again, waiting while the server is away; throws when the user cancels
// or the time is up. `outcome` ends the message then ("" for a read that simply failed).
void lossReconnect(QSqlDatabase db, const QString& outcome)
{
    const QString name = db.connectionName();
    lossQuietDriver();
    lossChange(name, [](LossState& s) { ++s.waiting; });
    struct Done {
        QString name;
        BusyWaitHandler* shown = nullptr;
        ~Done()
        {
            if (shown)
                shown->finished();
            lossChange(name, [](LossState& s) { --s.waiting; });
        }
    } done{name};

    BusyWaitHandler* handler = BusyWait::handlerOfThisThread();
    const bool background = !handler && BusyWait::handler();
    const int limit = background ? std::min(kLossBackgroundLimitMs, g_lossWaitLimitMs.load()) : g_lossWaitLimitMs.load();
    QElapsedTimer timer;
    timer.start();
    QString reason;
    for (;;) {
        if (lossReopen(db, reason)) {
            lossChange(name, [](LossState& s) {
                s.lost = false;
                ++s.generation;
            });
            return;
        }
        bool cancelled = false;
        QElapsedTimer pause;
        pause.start();
        while (!cancelled && pause.elapsed() < kLossRetryMs && timer.elapsed() < limit) {
            if (handler) {
                done.shown = handler;
                cancelled = !handler->waitingForServer(static_cast<int>(timer.elapsed()));
            } else {
                QThread::msleep(50);
            }
        }
        if (!cancelled && timer.elapsed() < limit)
            continue;
        QString text = DbError::connectionLostMessage() + QStringLiteral(" (") + lossServerText(db) + QLatin1Char(')');
        if (cancelled)
            text += QStringLiteral(" and waiting for it to answer again was cancelled.");
        else {
            const int seconds = (limit + 999) / 1000;
            text += QStringLiteral(" and it did not answer again within %1 second%2: %3")
                        .arg(QString::number(seconds), seconds == 1 ? QString() : QStringLiteral("s"), reason);
        }
        if (!outcome.isEmpty())
            text += QLatin1Char('\n') + lossCapitalised(outcome);
        throw DbError(text, {}, DbError::Reason::ConnectionLost);
    }
}

} // namespace

void ConnectionLoss::watch(const QSqlDatabase& db)
{
    QMutexLocker lock(&g_lossLock);
    // Opened again after a loss: statements prepared before are still prepared anew.
    const auto it = g_lossStates.constFind(db.connectionName());
    LossState fresh;
    if (it != g_lossStates.constEnd())
        fresh.generation = it->generation + 1;
    g_lossStates.insert(db.connectionName(), fresh);
}

void ConnectionLoss::forget(const QString& connectionName)
{
    {
        QMutexLocker lock(&g_lossLock);
        g_lossStates.remove(connectionName);
    }
    SessionTables::forget(connectionName);
}

int ConnectionLoss::beforeStatement(QSqlDatabase db, const QString& sql)
{
    const QString name = db.connectionName();
    LossState s;
    if (!lossState(name, &s))
        return 0;
    if (!s.transactionLost && !s.lost && db.isOpen())
        return s.generation;
    const bool inTransaction = Transaction::depth(db) > 0;
    if (s.transactionLost) {
        if (inTransaction)
            throw DbError(nothingSavedText(), sql, DbError::Reason::ConnectionLost);
        lossChange(name, [](LossState& state) { state.transactionLost = false; });
    }
    if (!s.lost && db.isOpen())
        return s.generation;
    // Found lost by an earlier statement (or by Qt's driver): made again before this one runs.
    lossChange(name, [inTransaction](LossState& state) {
        state.lost = true;
        state.transactionLost = state.transactionLost || inTransaction;
    });
    const QString outcome = lossOutcome(db, sql, inTransaction, false);
    if (inTransaction || s.waiting > 0)
        throw DbError(DbError::connectionLostMessage() + QStringLiteral("; ") +
                          (outcome.isEmpty() ? lossStoppedText() : outcome),
                      sql, DbError::Reason::ConnectionLost);
    // Nothing of this statement has run yet: once the connection is back it runs as usual.
    lossReconnect(db, outcome.isEmpty() && lossStarts(sql) ? lossNotSavedText() : outcome);
    LossState now;
    lossState(name, &now);
    return now.generation;
}

bool ConnectionLoss::recover(QSqlDatabase db, const QSqlError& error, const QString& sql, bool preparing)
{
    const QString name = db.connectionName();
    LossState s;
    if (!lossState(name, &s) || !isLoss(db, error))
        return false;
    const bool inTransaction = Transaction::depth(db) > 0;
    lossChange(name, [inTransaction](LossState& state) {
        state.lost = true;
        state.transactionLost = state.transactionLost || inTransaction;
    });
    const QString outcome = lossOutcome(db, sql, inTransaction, preparing);
    // A statement run while the window waits for the server (a repaint) waits for nothing.
    if (s.waiting > 0)
        throw DbError(DbError::connectionLostMessage() + QStringLiteral("; ") +
                          (outcome.isEmpty() ? lossStoppedText() : outcome),
                      sql, DbError::Reason::ConnectionLost);
    // A transaction that was about to start runs again once the connection is back; a wait
    // given up says that nothing was saved.
    lossReconnect(db, outcome.isEmpty() && lossStarts(sql) ? lossNotSavedText() : outcome);
    if (!outcome.isEmpty())
        throw DbError(DbError::connectionLostMessage() + QStringLiteral("; ") + outcome, sql,
                      DbError::Reason::ConnectionLost);
    return true;
}

int ConnectionLoss::generation(const QSqlDatabase& db)
{
    LossState s;
    return lossState(db.connectionName(), &s) ? s.generation : 0;
}

bool ConnectionLoss::isLoss(QSqlDatabase db, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (!lossCode(code))
        return false; // the server answered: the error is the statement's own
    if (!code.isEmpty() || !db.isOpen())
        return true;
    // No code: the client library failed by itself. The connection is gone when the server
    // no longer answers either.
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1")) && lossCode(probe.lastError().nativeErrorCode());
}

bool ConnectionLoss::isRepeatable(const QString& sql)
{
    const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    static const QStringList reads = {QStringLiteral("SELECT"), QStringLiteral("VALUES"), QStringLiteral("SHOW"),
                                      QStringLiteral("SET"), QStringLiteral("BEGIN")};
    if (reads.contains(head))
        return true;
    static const QRegularExpression change(QStringLiteral("\\b(INSERT|UPDATE|DELETE)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    return head == QLatin1String("WITH") && !change.match(sql).hasMatch();
}

void ConnectionLoss::setWaitLimitMs(int ms)
{
    g_lossWaitLimitMs.store(ms);
}

int ConnectionLoss::waitLimitMs()
{
    return g_lossWaitLimitMs.load();
}

QString ConnectionLoss::nothingSavedText()
{
    return DbError::connectionLostMessage() + QStringLiteral("; ") + lossNotSavedText();
}

} // namespace zephra
