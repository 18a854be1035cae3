#pragma once
#include "core/datastore/DatabaseSettings.h"
#include <QString>

namespace zephra::test {

// The throw-away PostgreSQL cluster ./test.sh starts (ZEPHRA_TEST_PG="host=SOCKETDIR port=N
// user=U"). With ZEPHRA_TEST_ENGINE=postgres every TestDataDir names a fresh database on it
// instead of keeping a SQLite file, so the same tests run on both engines.
class TestServer {
public:
    // The cluster is configured (ZEPHRA_TEST_PG is set).
    static bool available();
    // Test data directories use the server (ZEPHRA_TEST_ENGINE=postgres).
    static bool enabled();
    // Makes an empty database with a name of its own; returns the settings that name it.
    static DatabaseSettings createDatabase();
    // Drops a database made by createDatabase, whoever is still connected to it.
    static void dropDatabase(const QString& name);
    // Statements that make a row change ("INSERT", "UPDATE" or "DELETE") on a table fail with `message`
    // (when `when`, a condition on NEW or OLD, holds; always when empty), on the engine the test
    // data directories use; dropFaultTriggerSql takes the fault away again.
    static QStringList faultTriggerSql(const QString& trigger, const QString& event, const QString& table,
                                       const QString& when, const QString& message);
    static QStringList dropFaultTriggerSql(const QString& trigger, const QString& table);
    // Statements after which the server ends the session that first inserts a row into `table`,
    // once: a connection lost in the middle of a transaction (PostgreSQL only).
    static QStringList endSessionOnceSql(const QString& table);
    // A statement counting this connection's temporary tables.
    static QString tempTableCountSql();
    // A text expression ('YYYY-MM-DD') as a date value of the test engine.
    static QString dateOf(const QString& textExpression);
    // Runs one statement on the maintenance database; returns false with the reason on failure.
    static bool adminExec(const QString& sql, QString* error = nullptr);
};

} // namespace zephra::test

// In a test of the SQLite file's own mechanics (its write lock, its damaged pages): the test
// says so and is skipped when the data directories name the server.
#define ZEPHRA_SQLITE_FILE_ONLY()                                                                            \
    if (zephra::test::TestServer::enabled())                                                                 \
    GTEST_SKIP() << "about the SQLite file itself"

// In a test that needs the cluster whatever the engine of the data directories: without
// ZEPHRA_TEST_PG the test fails, saying so, rather than passing unseen.
#define ZEPHRA_REQUIRE_TEST_SERVER()                                                                         \
    ASSERT_TRUE(zephra::test::TestServer::available())                                                       \
        << "ZEPHRA_TEST_PG names no PostgreSQL test cluster: run the tests through ./test.sh, or start one "  \
           "with \"source scripts/pg-cluster.sh; pg_cluster_start DIR\""

// In a test of a server's own mechanics (a connection the server drops): the test runs when
// the data directories name the server and is skipped on the file, where nothing of it applies.
#define ZEPHRA_SERVER_ONLY()                                                                                 \
    if (!zephra::test::TestServer::enabled())                                                                \
    GTEST_SKIP() << "about the database server itself"
