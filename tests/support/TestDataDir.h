#pragma once
#include "core/datastore/DataStore.h"
#include <QTemporaryDir>
#include <memory>

namespace zephra::test {

// A data directory in a fresh temporary folder, with the process-wide store pointing at it
// and the working directory changed to it for the test's life. Under ZEPHRA_TEST_ENGINE=postgres
// the directory names a fresh database on the test cluster instead (see TestServer).
class TestDataDir {
public:
    TestDataDir();
    // A data directory whose database.ini names `server` (a database of a test's own server).
    explicit TestDataDir(const DatabaseSettings& server);
    ~TestDataDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const;
    DataStore& store() { return *m_store; }
    // Creates, seeds and opens every table as a first start-up does.
    void initialise();
    // Closes and reopens the store (a second process start).
    void reopen();

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QString m_serverDatabase;
    std::unique_ptr<DataStore> m_store;
};

// The first column of every row of a query on the process-wide store, joined by `separator`.
QString JoinedRows(const QString& sql, const QString& separator = QStringLiteral(","));

// Writes `bytes` as the whole file (a test fails when it cannot be written).
void WriteBytes(const QString& path, const QByteArray& bytes);
// `text` in a character set ("UTF-16LE", "windows-1252" ...), as a file written in it holds it.
QByteArray EncodedText(const QString& text, const char* encoding);

} // namespace zephra::test
