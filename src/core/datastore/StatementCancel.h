#pragma once
#include "core/base/LongJob.h"
#include <QSqlDatabase>

namespace zephra {

// For the life of a job's work on a connection: cancelling the job also stops the statement the
// connection is running on a database server at that moment (the server is asked to cancel it
// over a connection of its own), so that neither the user's Cancel nor Ctrl+C waits for a long
// statement to end on its own. Nothing on SQLite, whose jobs stop between their statements.
// Made on the thread that runs the job's statements.
class StatementCancel final : public CancelHook {
public:
    StatementCancel(LongJob& job, const QSqlDatabase& db);
    ~StatementCancel() override;
    StatementCancel(const StatementCancel&) = delete;
    StatementCancel& operator=(const StatementCancel&) = delete;

    void stopNow() noexcept override;

private:
    LongJob& m_job;
    void* m_cancel = nullptr; // the server's cancel handle (PGcancel)
};

} // namespace zephra
