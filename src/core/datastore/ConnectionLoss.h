#pragma once
#include <QSqlDatabase>
#include <QString>

class QSqlError;

namespace zephra {

// What happens when a database server drops a connection (a restart, a network cut). Every
// statement on a watched connection goes through here (SqlQuery): a lost connection is made
// again, waiting while the server is away (in the window's busy box, with Cancel), the
// session's settings and temporary tables are put back, and a statement that only reads runs
// again. A change that was cut off is never repeated: it is reported as not saved, and so is
// every further statement of its transaction. A SQLite file has no connection to lose:
// nothing here applies to it.
class ConnectionLoss {
public:
    // A server connection just opened, to be looked after from now on.
    static void watch(const QSqlDatabase& db);
    // A connection closed on purpose.
    static void forget(const QString& connectionName);

    // Before a statement runs: a connection found lost earlier is made again first. Throws
    // DbError (Reason::ConnectionLost) when it cannot be, or while the transaction the loss
    // ended is still open. Returns the connection's generation (0 when it is not watched).
    static int beforeStatement(QSqlDatabase db, const QString& sql);
    // After a statement failed with `error`. False: the connection is sound and the error is
    // the statement's own. True: the connection was lost and has been made again, and the
    // statement may run again (it was only being prepared, or it reads outside a transaction
    // and reads no temporary table). Otherwise throws DbError (Reason::ConnectionLost).
    static bool recover(QSqlDatabase db, const QSqlError& error, const QString& sql, bool preparing);
    // Counts how often the connection was made again: a statement prepared on an earlier
    // connection is prepared again before it runs.
    static int generation(const QSqlDatabase& db);

    // True when `error` on `db` means the connection to the server is gone.
    static bool isLoss(QSqlDatabase db, const QSqlError& error);
    // True when `sql` only reads (or starts a transaction, or sets the session), so running it
    // again changes nothing it did not change the first time.
    static bool isRepeatable(const QString& sql);

    // How long the window's thread and a program without a window wait for the server
    // (60 s unless changed; tests shorten it). A window's background job tries only briefly
    // and fails with the message: the window's own wait brings the connection back.
    static void setWaitLimitMs(int ms);
    static int waitLimitMs();
    static QString nothingSavedText();
};

} // namespace zephra
