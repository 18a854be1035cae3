/*
 * Gives tests access to the shared PostgreSQL cluster named by ZEPHRA_TEST_PG and builds SQL that
 * differs between SQLite and PostgreSQL. The environment string is parsed again at each call;
 * adminExec opens, or reuses, one named Qt connection to the "postgres" maintenance database, and
 * createDatabase and dropDatabase go through it. The SQL builders pick their dialect by enabled(),
 * that is by ZEPHRA_TEST_ENGINE, not by whether the cluster is available.
 */
#include "support/TestServer.h"
#include <QCoreApplication>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace zephra::test {
namespace {

QHash<QString, QString> serverParts()
{
    QHash<QString, QString> out;
    // "host=/tmp/pg port=5433 user=u" gives host, port and user entries; a part without '=' or
    // starting with it is dropped, a repeated key keeps its last value, and no value can hold a
    // space.
    for (const QString& part : qEnvironmentVariable("ZEPHRA_TEST_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            out.insert(part.left(eq), part.mid(eq + 1));
    }
    return out;
}

} // namespace

bool TestServer::available()
{
    return !qEnvironmentVariableIsEmpty("ZEPHRA_TEST_PG");
}

bool TestServer::enabled()
{
    return qEnvironmentVariable("ZEPHRA_TEST_ENGINE") == QLatin1String("postgres");
}

bool TestServer::adminExec(const QString& sql, QString* error)
{
    // Throws instead of returning false, so a test that uses the cluster without one configured
    // stops with this message.
    if (!available())
        throw std::runtime_error("ZEPHRA_TEST_PG names no PostgreSQL test cluster: run the tests through ./test.sh");
    const QHash<QString, QString> p = serverParts();
    const QString connection = QStringLiteral("zephra-test-admin");
    // ok lives outside the block so the QSqlDatabase and QSqlQuery handles go out of scope before
    // returning; the connection itself stays registered and open for the next call.
    bool ok = false;
    {
        // database(connection, false) fetches the registered connection without opening it; the
        // host, port and user set below matter only while it is not open yet.
        QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                             : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(p.value(QStringLiteral("host")));
        db.setPort(p.value(QStringLiteral("port")).toInt());
        db.setUserName(p.value(QStringLiteral("user")));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.isOpen() && !db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        // *error is written only on failure and left as it was on success.
        ok = q.exec(sql);
        if (!ok && error)
            *error = q.lastError().text();
    }
    return ok;
}

DatabaseSettings TestServer::createDatabase()
{
    const QHash<QString, QString> p = serverParts();
    // Id128 is 32 hex digits without braces or dashes; the first 16 after "zt_" give a
    // 19-character name that needs no quoting.
    const QString name = QStringLiteral("zt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    QString error;
    if (!adminExec(QStringLiteral("CREATE DATABASE ") + name, &error))
        throw std::runtime_error(("Unable to create a test database: " + error).toStdString());
    DatabaseSettings s;
    s.setServer(p.value(QStringLiteral("host")), p.value(QStringLiteral("port")).toInt(), name,
                p.value(QStringLiteral("user")));
    return s;
}

void TestServer::dropDatabase(const QString& name)
{
    // WITH (FORCE) ends other sessions still on the database; the result is ignored, so a failed
    // drop passes silently.
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
}

QStringList TestServer::faultTriggerSql(const QString& trigger, const QString& event, const QString& table,
                                        const QString& when, const QString& message)
{
    // SQLite takes a single trigger; with trigger t, event INSERT, table items, when "NEW.x = 1"
    // and message boom this gives "CREATE TRIGGER t BEFORE INSERT ON items WHEN NEW.x = 1 BEGIN
    // SELECT RAISE(ABORT, 'boom'); END".
    if (!enabled())
        return {QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3%4 BEGIN SELECT RAISE(ABORT, '%5'); END")
                    .arg(trigger, event, table, when.isEmpty() ? QString() : QStringLiteral(" WHEN ") + when, message)};
    // PostgreSQL needs a function named after the trigger and the trigger that calls it; the
    // message sits inside the single-quoted function body, hence the doubled quotes, and the WHEN
    // condition needs parentheses.
    return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                           "'BEGIN RAISE EXCEPTION ''%2''; END'")
                .arg(trigger, message),
            QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW%4 EXECUTE FUNCTION %1()")
                .arg(trigger, event, table, when.isEmpty() ? QString() : QStringLiteral(" WHEN (") + when + QLatin1Char(')'))};
}

QStringList TestServer::dropFaultTriggerSql(const QString& trigger, const QString& table)
{
    // SQLite drops a trigger by name alone; PostgreSQL needs its table and drops the trigger
    // before the function it depends on.
    if (!enabled())
        return {QStringLiteral("DROP TRIGGER %1").arg(trigger)};
    return {QStringLiteral("DROP TRIGGER %1 ON %2").arg(trigger, table), QStringLiteral("DROP FUNCTION %1()").arg(trigger)};
}

// The object names are fixed, so this can be set up once per database; only the first insert sees
// nextval 1 and ends its own session, and later inserts pass.
QStringList TestServer::endSessionOnceSql(const QString& table)
{
    // A sequence counts outside the transaction, so the rolled-back attempt still counts.
    return {QStringLiteral("CREATE SEQUENCE zt_end_once"),
            QStringLiteral("CREATE FUNCTION zt_end_session() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN IF "
                           "nextval(''zt_end_once'') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
                           "RETURN NEW; END'"),
            QStringLiteral("CREATE TRIGGER zt_end_session BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION "
                           "zt_end_session()")
                .arg(table)};
}

QString TestServer::tempTableCountSql()
{
    return enabled() ? QStringLiteral("SELECT count(*) FROM pg_class WHERE relnamespace = pg_my_temp_schema() AND relkind = 'r'")
                     : QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type = 'table'");
}

QString TestServer::dateOf(const QString& textExpression)
{
    // SQLite keeps the text itself as the date; on PostgreSQL "d.created" becomes "CAST(d.created
    // AS DATE)".
    return enabled() ? QStringLiteral("CAST(") + textExpression + QStringLiteral(" AS DATE)") : textExpression;
}

} // namespace zephra::test
