#pragma once
#include <QSqlDatabase>

namespace zephra {

// RAII write transaction. The outermost one takes the database's write lock at once
// (BEGIN IMMEDIATE on SQLite); nested ones become savepoints. Not committed means rolled back.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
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
