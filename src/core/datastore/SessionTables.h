#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zephra {

// The temporary tables a server connection holds (a search's results, a job's scratch
// tables). They live only as long as the server's session: when the connection is made again
// after a loss they are made again, empty, so the statements that use them still find them.
// Kept per connection name; safe to use from any thread.
class SessionTables {
public:
    // Notes a statement that ran on the connection: a temporary table it made or dropped.
    static void noteStatement(const QSqlDatabase& db, const QString& sql);
    // Makes the connection's temporary tables again (empty) on a connection made anew.
    static void recreate(QSqlDatabase db);
    // True when `sql` names one of the connection's temporary tables, whose rows a lost
    // session took with it.
    static bool mentioned(const QSqlDatabase& db, const QString& sql);
    // True when `sql` makes a temporary table, or drops or empties one of the connection's: it
    // touches nothing that outlives the session, so it may simply run again on a new one.
    static bool onlyTouchesSession(const QSqlDatabase& db, const QString& sql);
    // The connection's temporary tables, by name.
    static QStringList names(const QSqlDatabase& db);
    // Forgets the tables of a connection that is closed.
    static void forget(const QString& connectionName);
};

} // namespace zephra
