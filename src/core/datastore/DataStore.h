#pragma once
#include "core/datastore/Dialect.h"
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace zephra {

// Files of the data directory (database, layouts) get read and write for their owner and
// group only (0660), whatever the umask; a user's own settings file gets 0600.
void RestrictDataFile(const QString& path);
void RestrictPrivateFile(const QString& path);

// The database "MyData": one database file in the data directory, one connection, and the
// set of tables the program currently has open. One instance is the process-wide store
// (current()); tests make their own on temporary directories.
class DataStore {
public:
    static QString fileName() { return QStringLiteral("zephra.db"); }

    explicit DataStore(const QString& dataDir, const QString& connectionName = QStringLiteral("MyData"));
    ~DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // Opens the connection; throws DbError when the database file cannot be opened.
    void open();
    void close();
    bool isOpen() const;
    QSqlDatabase db() const;
    const Dialect& dialect() const { return *m_dialect; }
    const QString& dataDir() const { return m_dataDir; }
    // A file name relative to the data directory.
    QString filePath(const QString& name) const;
    QString databasePath() const { return filePath(fileName()); }
    bool databaseFileExists() const;

    bool isTableOpen(const QString& table) const { return m_openTables.contains(table); }
    void setTableOpen(const QString& table, bool open);
    void closeAllTables() { m_openTables.clear(); }

    static DataStore& current();
    static bool hasCurrent();
    static void setCurrent(DataStore* store);
    static const Dialect& dialectFor(const QSqlDatabase& db);

private:
    QString m_dataDir;
    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    QSet<QString> m_openTables;
};

} // namespace zephra
