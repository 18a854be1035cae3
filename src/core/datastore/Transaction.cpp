#include "core/datastore/Transaction.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace zephra {
namespace {
// Transaction depth per connection name. A connection is used by one thread only: the
// window's, or a background job's own.
QHash<QString, int>& depths()
{
    static thread_local QHash<QString, int> d;
    return d;
}

// The connections whose outermost transaction locks nothing.
QSet<QString>& scratchOnly()
{
    static thread_local QSet<QString> s;
    return s;
}

void runPlain(QSqlDatabase& db, const QString& sql)
{
    // Through SqlQuery, so that taking the write lock and committing wait for a busy register.
    SqlQuery q(db, sql);
    q.exec();
}

// Begins the outermost transaction with the register's write lock. Where the lock is a
// statement of its own, a busy register ends the attempt (the failed statement has ended the
// transaction): the transaction is begun again under the same wait, "Please Wait" box and limit.
void beginWrite(QSqlDatabase& db)
{
    const Dialect& dialect = DataStore::dialectFor(db);
    const QString lock = dialect.writeLockSql();
    BusyWait wait;
    for (;;) {
        runPlain(db, dialect.beginWriteSql());
        if (lock.isEmpty())
            return;
        QSqlQuery q(db);
        if (q.exec(lock))
            return;
        const QSqlError error = q.lastError();
        // A connection lost meanwhile is made again (its transaction went with it) and the
        // transaction begun anew.
        if (ConnectionLoss::recover(db, error, lock, false))
            continue;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        if (!wait.retry(error))
            throw DbError::fromSqlError(error, lock);
    }
}
} // namespace

Transaction::Transaction(QSqlDatabase db, Scope scope) : m_db(db)
{
    const QString name = m_db.connectionName();
    int& depth = depths()[name];
    if (depth == 0) {
        if (scope == Scope::ScratchOnly) {
            runPlain(m_db, QStringLiteral("BEGIN"));
            scratchOnly().insert(name);
        } else {
            beginWrite(m_db);
            scratchOnly().remove(name);
        }
    } else if (scope == Scope::Register && scratchOnly().contains(name)) {
        throw DbError(QStringLiteral("A change of the register was begun inside work on scratch tables alone"));
    } else
        runPlain(m_db, QStringLiteral("SAVEPOINT zsp%1").arg(depth));
    m_level = depth++;
}

Transaction::Transaction() : Transaction(DataStore::current().db())
{
}

void Transaction::commit()
{
    if (m_done)
        return;
    if (m_level == 0)
        runPlain(m_db, QStringLiteral("COMMIT"));
    else
        runPlain(m_db, QStringLiteral("RELEASE SAVEPOINT zsp%1").arg(m_level));
    m_done = true;
    depths()[m_db.connectionName()] = m_level;
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    // A connection the server dropped took its transaction with it: nothing to roll back.
    if (!m_db.isOpen()) {
        depths()[m_db.connectionName()] = m_level;
        return;
    }
    QSqlQuery q(m_db);
    if (m_level == 0) {
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT zsp%1").arg(m_level));
        q.exec(QStringLiteral("RELEASE SAVEPOINT zsp%1").arg(m_level));
    }
    depths()[m_db.connectionName()] = m_level;
}

int Transaction::depth(const QSqlDatabase& db)
{
    return depths().value(db.connectionName());
}

} // namespace zephra
