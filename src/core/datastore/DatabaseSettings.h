#pragma once
#include <QString>

namespace zephra {

// Where a data directory keeps its register. Without a "database.ini" the register is the
// directory's own SQLite file; with one, it names a PostgreSQL database that several
// workstations share:
//
//   [database]
//   driver=QPSQL
//   host=db.office.lan
//   port=5432
//   name=zephra
//   user=office
//
// The password is never kept in the data directory: it comes from the user's own settings
// ("Database/ServerPassword", stored encrypted) or from the standard PostgreSQL password file.
class DatabaseSettings {
public:
    static QString fileName() { return QStringLiteral("database.ini"); }

    // Reads the data directory's settings file; the built-in SQLite register when there is none.
    // Throws DbError when the file exists but cannot be understood.
    static DatabaseSettings load(const QString& dataDir);
    // Writes a settings file naming a server database (used by tests and the copy tool's users).
    static void write(const QString& dataDir, const DatabaseSettings& settings);

    bool isServer() const { return m_driver == QLatin1String("QPSQL"); }
    const QString& driver() const { return m_driver; }
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    const QString& databaseName() const { return m_name; }
    const QString& user() const { return m_user; }
    // Extra libpq connection options ("sslmode=require" and the like), space separated.
    const QString& options() const { return m_options; }
    // "host:port" (or the socket directory and port) for messages.
    QString serverText() const;

    void setServer(const QString& host, int port, const QString& database, const QString& user);
    void setOptions(const QString& options) { m_options = options; }

    // The password for the server: the user's setting decrypted (a plain value found there is
    // encrypted in place), or empty, which lets the PostgreSQL password file answer.
    static QString serverPassword();

private:
    QString m_driver = QStringLiteral("QSQLITE");
    QString m_host;
    int m_port = 5432;
    QString m_name;
    QString m_user;
    QString m_options;
};

} // namespace zephra
