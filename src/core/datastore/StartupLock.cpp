/*
 * Takes the dialect's start-up lock when the dialect has lock SQL and releases it on destruction;
 * with an empty statement nothing is taken or released.
 */
#include "core/datastore/StartupLock.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"

namespace zephra {

StartupLock::StartupLock(DataStore& store) : m_store(store)
{
    const QString sql = m_store.dialect().startupLockSql();
    if (!sql.isEmpty())
        SqlQuery(m_store.db(), sql).exec();
    // Set only after the lock statement succeeded: if exec throws, construction fails and no
    // unlock runs.
    m_held = !sql.isEmpty();
}

StartupLock::~StartupLock()
{
    if (!m_held)
        return;
    try {
        SqlQuery(m_store.db(), m_store.dialect().startupUnlockSql()).exec();
    } catch (const DbError&) {
        // the server frees the lock with the connection anyway
    }
}

} // namespace zephra
