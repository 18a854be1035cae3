/*
 * Sets up and tears down the process-wide state a test runs against: the working directory, the
 * current DataStore, AppState's data directory and, on the postgres engine, a fresh server
 * database whose settings are written into the directory. The destructor undoes these, dropping a
 * database only when the default constructor made it. The free helpers query the current store and
 * write test files.
 */
#include "support/TestDataDir.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/TableOpener.h"
#include "core/startup/AppState.h"
#include "support/TestServer.h"
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace zephra::test {

TestDataDir::TestDataDir() : m_oldCwd(QDir::currentPath())
{
    // The working directory becomes the temporary folder before the store is made, so relative
    // paths used by the code under test land there.
    QDir::setCurrent(m_dir.path());
    if (TestServer::enabled()) {
        const DatabaseSettings server = TestServer::createDatabase();
        m_serverDatabase = server.databaseName();
        // The settings are written before the DataStore is constructed on this directory.
        DatabaseSettings::write(m_dir.path(), server);
    }
    m_store = std::make_unique<DataStore>(m_dir.path());
    DataStore::setCurrent(m_store.get());
    AppState::instance().reset();
    AppState::instance().dataDir = m_dir.path();
}

TestDataDir::TestDataDir(const DatabaseSettings& server) : m_oldCwd(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
    DatabaseSettings::write(m_dir.path(), server);
    m_store = std::make_unique<DataStore>(m_dir.path());
    DataStore::setCurrent(m_store.get());
    AppState::instance().reset();
    AppState::instance().dataDir = m_dir.path();
}

TestDataDir::~TestDataDir()
{
    // The store is destroyed before the current pointer is cleared and before its database is
    // dropped.
    m_store.reset();
    DataStore::setCurrent(nullptr);
    QDir::setCurrent(m_oldCwd);
    // Only the default constructor sets m_serverDatabase; a database passed to the other
    // constructor belongs to the caller and is left alone.
    if (!m_serverDatabase.isEmpty())
        TestServer::dropDatabase(m_serverDatabase);
}

QString TestDataDir::file(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TestDataDir::initialise()
{
    m_store->open();
    CreateTables(*m_store);
    SeedTables(*m_store);
    CheckTables(*m_store, nullptr, false, false, true);
    OpenTables(*m_store, QStringLiteral("all"));
}

void TestDataDir::reopen()
{
    // The old store is destroyed before the new one is made on the same directory; the current
    // pointer is set again right after.
    m_store.reset();
    m_store = std::make_unique<DataStore>(m_dir.path());
    DataStore::setCurrent(m_store.get());
    m_store->open();
}

QString JoinedRows(const QString& sql, const QString& separator)
{
    SqlQuery q(sql);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out.join(separator);
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT here returns only from this function, so the calling test keeps running
    // unless it checks for a fatal failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray EncodedText(const QString& text, const char* encoding)
{
    QStringEncoder enc(encoding);
    return enc.encode(text);
}

} // namespace zephra::test
