#include "core/datastore/DataStore.h"
#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/DbError.h"
#include "core/datastore/PostgresDialect.h"
#include "core/datastore/SqlQuery.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTimeZone>

namespace zephra {
namespace {
DataStore* g_current = nullptr;
} // namespace

DataStore::DataStore(const QString& dataDir, const QString& connectionName)
    : m_dataDir(QDir(dataDir).absolutePath()), m_connectionName(connectionName)
{
    try {
        m_settings = DatabaseSettings::load(m_dataDir);
    } catch (const DbError& e) {
        // Reported by open(), where every caller already expects the register's trouble.
        m_settingsError = e.message();
    }
    m_dialect = makeDialect(m_settings);
}

DataStore::DataStore(const DatabaseSettings& settings, const QString& connectionName)
    : m_settings(settings), m_connectionName(connectionName), m_dialect(makeDialect(settings))
{
}

std::unique_ptr<Dialect> DataStore::makeDialect(const DatabaseSettings& settings)
{
    if (settings.isServer())
        return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}

DataStore::~DataStore()
{
    close();
    if (g_current == this)
        g_current = nullptr;
}

void DataStore::open()
{
    if (isOpen())
        return;
    if (!m_settingsError.isEmpty())
        throw DbError(m_settingsError, {}, DbError::Reason::Other);
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
    if (m_settings.isServer()) {
        openServer(db);
        return;
    }
    db.setDatabaseName(databasePath());
    m_dialect->configureConnection(db);
    const bool fresh = !databaseFileExists();
    if (!db.open())
        throw DbError::fromSqlError(db.lastError());
    // A new database is shared by the users of one group, never readable by everyone.
    if (fresh)
        RestrictDataFile(databasePath());
    m_dialect->connectionOpened(db);
    // Fails here, rather than at the first real statement, when the file is not a database.
    SqlQuery probe(db, m_dialect->openProbeSql());
    probe.exec();
}

void DataStore::openServer(QSqlDatabase& db)
{
    if (!db.isValid())
        throw DbError(QStringLiteral("The PostgreSQL driver of Qt (QPSQL) is not installed: install the package "
                                     "libqt6sql6-psql."),
                      {}, DbError::Reason::Other);
    db.setHostName(m_settings.host());
    db.setPort(m_settings.port());
    db.setDatabaseName(m_settings.databaseName());
    if (!m_settings.user().isEmpty())
        db.setUserName(m_settings.user());
    QString password;
    try {
        password = DatabaseSettings::serverPassword();
    } catch (const std::exception& e) {
        throw DbError(QString::fromUtf8(e.what()), {}, DbError::Reason::Other);
    }
    if (!password.isEmpty())
        db.setPassword(password);
    QString options = m_settings.options();
    options.replace(QLatin1Char(' '), QLatin1Char(';'));
    db.setConnectOptions(options);
    m_dialect->configureConnection(db);
    if (!db.open()) {
        const QString reason = DbError::serverText(db.lastError());
        db = QSqlDatabase(); // the last handle on the connection goes before the connection
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DbError(QStringLiteral("Unable to connect to the database \"%1\" on the PostgreSQL server %2:\n%3")
                          .arg(m_settings.databaseName(), m_settings.serverText(), reason),
                      {}, DbError::Reason::Other);
    }
    startServerSession(db);
    ConnectionLoss::watch(db);
    SqlQuery probe(db, m_dialect->openProbeSql());
    probe.exec();
}

void DataStore::startServerSession(QSqlDatabase db)
{
    // Dates and times come back in the one form the program reads, whatever the server's
    // default; the server's notices and warnings (a table to drop that is not there, a connection
    // the server is ending) are not the user's business.
    for (const QString& setting : {QStringLiteral("SET DateStyle = 'ISO, YMD'"), QStringLiteral("SET client_encoding = 'UTF8'"),
                                   QStringLiteral("SET client_min_messages = error")}) {
        QSqlQuery set(db);
        if (!set.exec(setting))
            throw DbError::fromSqlError(set.lastError(), setting);
    }
    // Times go to the server as UTC instants and are kept as the wall-clock time of the
    // session's zone: the workstation's own, whatever zone the server is set to. A zone the
    // server does not know leaves the server's own.
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z0-9_+\\-]+(/[A-Za-z0-9_+\\-]+)*$"));
    if (zoneName.match(zone).hasMatch())
        QSqlQuery(db).exec(QStringLiteral("SET TimeZone = '%1'").arg(zone));
    // A statement still running when this program ends without a word (killed, or its computer
    // gone) is stopped by the server within seconds rather than run to its end. The setting is
    // newer than some servers: without it, they notice at the statement's end as before.
    QSqlQuery(db).exec(QStringLiteral("SET client_connection_check_interval = 2000"));
}

void DataStore::close()
{
    m_openTables.clear();
    ConnectionLoss::forget(m_connectionName);
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool DataStore::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase DataStore::db() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        throw DbError(QStringLiteral("The database is not open"));
    return QSqlDatabase::database(m_connectionName, false);
}

QString DataStore::filePath(const QString& name) const
{
    return QDir(m_dataDir).filePath(name);
}

bool DataStore::databaseFileExists() const
{
    // A server database is there to be opened (or its connection fails with the reason), and
    // so is the register of a database.ini that cannot be understood: opening it says why.
    if (m_settings.isServer() || !m_settingsError.isEmpty())
        return true;
    return QFileInfo::exists(databasePath());
}

QString DataStore::registerText() const
{
    if (m_settings.isServer())
        return QStringLiteral("database \"%1\" on %2").arg(m_settings.databaseName(), m_settings.serverText());
    return QDir::toNativeSeparators(databasePath());
}

void DataStore::setTableOpen(const QString& table, bool open)
{
    if (open)
        m_openTables.insert(table);
    else
        m_openTables.remove(table);
}

DataStore& DataStore::current()
{
    if (!g_current)
        throw DbError(QStringLiteral("No data directory is open"));
    return *g_current;
}

bool DataStore::hasCurrent()
{
    return g_current != nullptr;
}

void DataStore::setCurrent(DataStore* store)
{
    g_current = store;
}

const Dialect& DataStore::dialectFor(const QSqlDatabase& db)
{
    static const SqliteDialect sqlite;
    static const PostgresDialect postgres;
    if (db.isValid())
        return db.driverName() == postgres.driverName() ? static_cast<const Dialect&>(postgres) : sqlite;
    // Without a connection at hand: the engine of the process-wide register.
    if (g_current)
        return g_current->dialect();
    return sqlite;
}

} // namespace zephra
