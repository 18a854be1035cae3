#include "core/datastore/StatementCancel.h"
#include <QSqlDriver>
#include <libpq-fe.h>

namespace zephra {

StatementCancel::StatementCancel(LongJob& job, const QSqlDatabase& db) : m_job(job)
{
    const QSqlDriver* driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The driver's handle names the type by its struct: "pg_conn*" (PGconn is its typedef).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return;
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    if (!conn)
        return;
    m_cancel = PQgetCancel(conn);
    if (m_cancel)
        m_job.attachCancelHook(this);
}

StatementCancel::~StatementCancel()
{
    if (!m_cancel)
        return;
    m_job.detachCancelHook();
    PQfreeCancel(static_cast<PGcancel*>(m_cancel));
}

void StatementCancel::stopNow() noexcept
{
    // PQcancel is safe on any thread and in a signal handler; a cancel that arrives when no
    // statement runs is ignored by the server.
    char error[256];
    PQcancel(static_cast<PGcancel*>(m_cancel), error, int(sizeof error));
}

} // namespace zephra
