#include "core/datastore/Transaction.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include <QHash>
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

void runPlain(QSqlDatabase& db, const QString& sql)
{
    // Through SqlQuery, so that taking the write lock and committing wait for a busy register.
    SqlQuery q(db, sql);
    q.exec();
}
} // namespace

Transaction::Transaction(QSqlDatabase db) : m_db(db)
{
    int& depth = depths()[m_db.connectionName()];
    if (depth == 0)
        runPlain(m_db, DataStore::dialectFor(m_db).beginWriteSql());
    else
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
