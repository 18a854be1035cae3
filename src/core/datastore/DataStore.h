#pragma once
#include "core/base/FilePermissions.h"
#include "core/datastore/DatabaseSettings.h"
#include "core/datastore/Dialect.h"
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace zephra {

// The database "MyData": one database file in the data directory (or the PostgreSQL database
// its database.ini names), one connection, and the set of tables the program currently has open. One instance is the process-wide store
// (current()); tests make their own on temporary directories.
class DataStore {
public:
    static QString fileName() { return QStringLiteral("zephra.db"); }

    explicit DataStore(const QString& dataDir, const QString& connectionName = QStringLiteral("MyData"));
    // A store on the server database the settings name, outside any data directory (the copy
    // of a register into a new server database).
    DataStore(const DatabaseSettings& settings, const QString& connectionName);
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
    // Where the register lives: this directory's SQLite file or a PostgreSQL server database.
    const DatabaseSettings& settings() const { return m_settings; }
    bool isServer() const { return m_settings.isServer(); }
    // What to call the register in messages: the database file, or the server database.
    QString registerText() const;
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
    // The settings every session on a server starts with (run again on a connection made anew).
    static void startServerSession(QSqlDatabase db);

private:
    void openServer(QSqlDatabase& db);
    static std::unique_ptr<Dialect> makeDialect(const DatabaseSettings& settings);

    QString m_dataDir;
    DatabaseSettings m_settings;
    QString m_settingsError;
    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    QSet<QString> m_openTables;
};

} // namespace zephra
