#pragma once
#include <QSqlDatabase>

namespace zephra {

// RAII write transaction. The outermost one takes the register's write lock at once (BEGIN
// IMMEDIATE on SQLite, a transaction-level advisory lock on a server), so one workstation
// writes at a time; waiting for it goes through BusyWait. Nested ones become savepoints. Not
// committed means rolled back.
class Transaction {
public:
    // True while a transaction is open on the connection.
    static bool isOpen(const QString& connectionName);

    explicit Transaction(QSqlDatabase db);
    Transaction(); // on the process-wide data store
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    QSqlDatabase m_db;
    int m_level = 0;
    bool m_done = false;
};

} // namespace zephra
