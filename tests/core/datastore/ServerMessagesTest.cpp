// What a user reads when a database server refuses or fails: the server's own sentence, the
// server and database named where it helps.
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/startup/StartupSequence.h"
#include "support/TestServer.h"
#include <QSqlError>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestServer;

// Both the bare conversion and a DbError built from the same QSqlError must give the sentence in
// shown, so the two paths cannot drift apart.
TEST(ServerMessages, TheServersAndTheClientLibrarysTextReadsAsSentences)
{
    const struct {
        const char* databaseText;
        const char* driverText;
        const char* code;
        // From the cases: the ERROR prefix, the LINE and caret lines and the trailing code in
        // parentheses are dropped. Tab-continued lines join with a full stop and a blank. The
        // driver's wording is left out for the server's texts, while other text gets the driver
        // text appended after a blank.
        const char* shown;
    } cases[] = {
        {"ERROR:  permission denied for schema public\nLINE 1: CREATE TABLE \"area\" (\"record\" BIGINT)\n"
         "                     ^\n(42501)",
         "QPSQL: Unable to create query", "42501", "permission denied for schema public"},
        // The client library's own lines go on after a tab: no wide indent in a message box.
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server running on that host "
         "and accepting TCP/IP connections?\n",
         "QPSQL: Unable to connect", "",
         "connection to server at \"127.0.0.1\", port 1 failed: Connection refused. Is the server running on that host "
         "and accepting TCP/IP connections?"},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n\tbefore "
         "or while processing the request.\n()",
         "QPSQL: Unable to prepare statement", "",
         "server closed the connection unexpectedly. This probably means the server terminated abnormally before or "
         "while processing the request."},
        {"ERROR:  duplicate key value violates unique constraint \"k\"\nDETAIL:  Key (a)=(1) already exists.\n(23505)",
         "QPSQL: Unable to create query", "23505",
         "duplicate key value violates unique constraint \"k\"\nDETAIL: Key (a)=(1) already exists."},
        // Any other engine's text stays as it is.
        {"no such table: x", "Unable to execute statement", "1", "no such table: x Unable to execute statement"},
    };
    for (const auto& c : cases) {
        // QSqlError takes the driver text first and the database text second. The type is the same
        // in every case, so only the texts and the code tell the cases apart.
        const QSqlError error(QString::fromUtf8(c.driverText), QString::fromUtf8(c.databaseText),
                              QSqlError::StatementError, QString::fromUtf8(c.code));
        // Streaming the database text names the failing case in the test output.
        EXPECT_EQ(DbError::serverText(error), QString::fromUtf8(c.shown)) << c.databaseText;
        EXPECT_EQ(DbError::fromSqlError(error).userText(), QString::fromUtf8(c.shown)) << c.databaseText;
    }
}

TEST(ServerMessages, ARoleWithoutTheRightToCreateTablesIsToldWhichRoleDatabaseAndServer)
{
    ZEPHRA_REQUIRE_TEST_SERVER();
    // A random suffix of twelve hex digits keeps this role apart from those of other runs. Id128
    // gives the UUID without braces or dashes, so the name stays a plain identifier.
    const QString role = QStringLiteral("zt_clerk_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    ASSERT_TRUE(TestServer::adminExec(QStringLiteral("CREATE ROLE ") + role + QStringLiteral(" LOGIN")));
    DatabaseSettings server = TestServer::createDatabase();
    // The database belongs to another role: this one may connect, but not create tables.
    server.setServer(server.host(), server.port(), server.databaseName(), role);
    // The text is copied out of the block so the startup and the store, and their connection, are
    // gone before the database is dropped.
    QString text;
    {
        QTemporaryDir data;
        // The settings are written into the temporary data directory, and DataStore is then opened
        // on that directory.
        DatabaseSettings::write(data.path(), server);
        DataStore store(data.path(), QStringLiteral("no-create-rights"));
        StartupSequence startup(store, nullptr);
        // Stopped is the outcome expected when the server refuses; failureText turns it into the
        // message a user reads.
        const StartupSequence::Outcome outcome = startup.run({QStringLiteral("zephra")});
        EXPECT_EQ(outcome, StartupSequence::Outcome::Stopped);
        text = startup.failureText(outcome);
    }
    // Cleanup comes before the final check, so a mismatch does not leave the database and role
    // behind.
    TestServer::dropDatabase(server.databaseName());
    TestServer::adminExec(QStringLiteral("DROP ROLE ") + role);
    // %1 appears twice, so arg fills in the role both in the opening and in the createdb advice;
    // the server's own sentence sits in parentheses.
    EXPECT_EQ(text, QStringLiteral("The role \"%1\" may not do this in the database \"%2\" on the PostgreSQL server %3:%4 "
                                   "(permission denied for schema public).\nThe owner of the database can grant the "
                                   "right, or create the database with this role as its owner (createdb --owner=%1).")
                        .arg(role, server.databaseName(), server.host(), QString::number(server.port())));
}
