#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

namespace zephra {
namespace {
DataStore* g_current = nullptr;
} // namespace

void RestrictDataFile(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                    QFile::ReadGroup | QFile::WriteGroup);
}

void RestrictPrivateFile(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

DataStore::DataStore(const QString& dataDir, const QString& connectionName)
    : m_dataDir(QDir(dataDir).absolutePath()), m_connectionName(connectionName),
      m_dialect(std::make_unique<SqliteDialect>())
{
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
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
    db.setDatabaseName(databasePath());
    m_dialect->configureConnection(db);
    const bool fresh = !databaseFileExists();
    if (!db.open())
        throw DbError::fromSqlError(db.lastError());
    // A new database is shared by the users of one group, never readable by everyone.
    if (fresh)
        RestrictDataFile(databasePath());
    // Fails here, rather than at the first real statement, when the file is not a database.
    SqlQuery probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    probe.exec();
}

void DataStore::close()
{
    m_openTables.clear();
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
    return QFileInfo::exists(databasePath());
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

const Dialect& DataStore::dialectFor(const QSqlDatabase&)
{
    // One engine per build today; the server backend will choose by driver name here.
    static const SqliteDialect sqlite;
    return sqlite;
}

} // namespace zephra
