#pragma once
#include <QSqlDatabase>

namespace zephra {

// RAII write transaction. The outermost one takes the register's write lock at once (BEGIN
// IMMEDIATE on SQLite, a transaction-level advisory lock on a server), so one workstation
// writes at a time; waiting for it goes through BusyWait. Nested ones become savepoints. Not
// committed means rolled back.
class Transaction {
public:
    // What an outermost transaction locks: the register, or nothing, for work on the
    // connection's own TEMP tables alone (a file read into a staging table), which other
    // workstations need not wait for. A transaction inside one of the latter cannot write the
    // register.
    enum class Scope { Register, ScratchOnly };

    explicit Transaction(QSqlDatabase db, Scope scope = Scope::Register);
    Transaction(); // on the process-wide data store
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // How many transactions (the outermost and its savepoints) are open on the connection.
    static int depth(const QSqlDatabase& db);

private:
    QSqlDatabase m_db;
    int m_level = 0;
    bool m_done = false;
};

} // namespace zephra
