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
    if (!available())
        throw std::runtime_error("ZEPHRA_TEST_PG names no PostgreSQL test cluster: run the tests through ./test.sh");
    const QHash<QString, QString> p = serverParts();
    const QString connection = QStringLiteral("zephra-test-admin");
    bool ok = false;
    {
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
        ok = q.exec(sql);
        if (!ok && error)
            *error = q.lastError().text();
    }
    return ok;
}

DatabaseSettings TestServer::createDatabase()
{
    const QHash<QString, QString> p = serverParts();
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
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
}

QStringList TestServer::failDeletesSql(const QString& table, const QString& trigger)
{
    if (!enabled())
        return {QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                    .arg(trigger, table)};
    return {QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                           "'BEGIN RAISE EXCEPTION ''disk I/O error''; END'")
                .arg(trigger),
            QStringLiteral("CREATE TRIGGER %1 BEFORE DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()").arg(trigger, table)};
}

QStringList TestServer::stopFailingDeletesSql(const QString& table, const QString& trigger)
{
    if (!enabled())
        return {QStringLiteral("DROP TRIGGER %1").arg(trigger)};
    return {QStringLiteral("DROP TRIGGER %1 ON %2").arg(trigger, table), QStringLiteral("DROP FUNCTION %1()").arg(trigger)};
}

QString TestServer::dateOf(const QString& textExpression)
{
    return enabled() ? QStringLiteral("CAST(") + textExpression + QStringLiteral(" AS DATE)") : textExpression;
}

} // namespace zephra::test
