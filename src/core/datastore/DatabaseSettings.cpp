/*
 * Reads and writes the data directory's database.ini, which moves the register from the
 * directory's SQLite file to a PostgreSQL server, and fetches the server password from the user's
 * own settings. load starts from the default settings, which name SQLite. It turns them into
 * server settings only after every key has passed its check, so a caller gets either a complete
 * server description or a DbError. write emits the keys load reads. The password never enters
 * these files: serverPassword reads it, and rewrites it when needed, through SecretBox.
 */
#include "core/datastore/DatabaseSettings.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace zephra {
namespace {
const QString kDbServerPasswordKey = QStringLiteral("Database/ServerPassword");
} // namespace

DatabaseSettings DatabaseSettings::load(const QString& dataDir)
{
    DatabaseSettings out;
    const QString path = QDir(dataDir).filePath(fileName());
    // No file means the default-constructed settings, whose driver is QSQLITE, so isServer() is
    // false.
    if (!QFileInfo::exists(path))
        return out;
    // The settings reader takes a file it cannot open for an empty one: that would be the
    // directory's own SQLite file instead of the register the file names.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Unable to read %1: %2").arg(QDir::toNativeSeparators(path), probe.errorString()), {},
                      DbError::Reason::Other);
    probe.close();
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw DbError(QStringLiteral("Unable to read ") + QDir::toNativeSeparators(path), {},
                      DbError::Reason::Other);
    // Every key below is read from the [database] group; keys outside it are ignored.
    ini.beginGroup(QStringLiteral("database"));
    // The file exists only to name a server: anything else it names is refused, never taken
    // for the directory's own SQLite file (which works without a database.ini).
    const QString driver = ini.value(QStringLiteral("driver"), QStringLiteral("QPSQL")).toString().trimmed();
    // A missing driver key counts as QPSQL, and the comparison ignores case, so "qpsql" passes;
    // any other value, including an empty one, throws.
    if (driver.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("%1 names the database driver \"%2\"; the only driver it may name is QPSQL "
                                     "(PostgreSQL). To keep the register in this directory's SQLite file %3 instead, "
                                     "delete %4.")
                          .arg(QDir::toNativeSeparators(path), driver, DataStore::fileName(), fileName()),
                      {}, DbError::Reason::Other);
    // The driver is set only after validation, so a load that returns always yields isServer()
    // true.
    out.m_driver = QStringLiteral("QPSQL");
    out.m_host = ini.value(QStringLiteral("host"), QStringLiteral("localhost")).toString().trimmed();
    bool ok = true;
    // The default applies only when the key is absent: "port=" gives "", toInt fails and the load
    // throws, as does "70000", which parses but lies above 65535.
    const QString port = ini.value(QStringLiteral("port"), QStringLiteral("5432")).toString().trimmed();
    out.m_port = port.toInt(&ok);
    if (!ok || out.m_port <= 0 || out.m_port > 65535)
        throw DbError(QStringLiteral("%1: the port \"%2\" is not a number between 1 and 65535.")
                          .arg(QDir::toNativeSeparators(path), port),
                      {}, DbError::Reason::Other);
    out.m_name = ini.value(QStringLiteral("name")).toString().trimmed();
    if (out.m_name.isEmpty())
        throw DbError(QStringLiteral("%1 names no database: add a line name=... under [database].")
                          .arg(QDir::toNativeSeparators(path)),
                      {}, DbError::Reason::Other);
    // User and options may be empty; an empty user leaves the role to the client library's
    // defaults.
    out.m_user = ini.value(QStringLiteral("user")).toString().trimmed();
    out.m_options = ini.value(QStringLiteral("options")).toString().trimmed();
    return out;
}

void DatabaseSettings::write(const QString& dataDir, const DatabaseSettings& settings)
{
    const QString path = QDir(dataDir).filePath(fileName());
    {
        // The inner scope destroys the QSettings object, which flushes and releases the file,
        // before RestrictDataFile works on the path.
        QSettings ini(path, QSettings::IniFormat);
        // clear() drops every key of a previous file, so stale entries cannot survive a rewrite.
        ini.clear();
        ini.beginGroup(QStringLiteral("database"));
        ini.setValue(QStringLiteral("driver"), settings.m_driver);
        ini.setValue(QStringLiteral("host"), settings.m_host);
        ini.setValue(QStringLiteral("port"), settings.m_port);
        ini.setValue(QStringLiteral("name"), settings.m_name);
        // Empty user and options are left out rather than written blank; load reads a missing key
        // back as the same empty string.
        if (!settings.m_user.isEmpty())
            ini.setValue(QStringLiteral("user"), settings.m_user);
        if (!settings.m_options.isEmpty())
            ini.setValue(QStringLiteral("options"), settings.m_options);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw DbError(QStringLiteral("Unable to write ") + QDir::toNativeSeparators(path), {},
                          DbError::Reason::ReadOnly);
    }
    RestrictDataFile(path);
}

QString DatabaseSettings::serverText() const
{
    // For host "db" and port 5432 this gives "db:5432".
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

void DatabaseSettings::setServer(const QString& host, int port, const QString& database, const QString& user)
{
    // Setting the driver here is what makes isServer() true; the options are left as they were.
    m_driver = QStringLiteral("QPSQL");
    m_host = host;
    m_port = port;
    m_name = database;
    m_user = user;
}

QString DatabaseSettings::serverPassword()
{
    const QString stored = AppSettings::value(kDbServerPasswordKey).toString();
    // An empty setting returns empty without touching the stored value.
    if (stored.isEmpty())
        return {};
    if (!SecretBox::isEncrypted(stored)) {
        // A password typed into the settings file by hand is kept there encrypted from now on.
        AppSettings::setValue(kDbServerPasswordKey, SecretBox::encrypt(stored));
        return stored;
    }
    // One kept under the public table password of earlier releases gets this installation's own.
    const QString rewrapped = SecretBox::rewrap(stored);
    // The setting is written back only when rewrap changed the text, so an already current value
    // causes no write.
    if (rewrapped != stored)
        AppSettings::setValue(kDbServerPasswordKey, rewrapped);
    return SecretBox::decrypt(rewrapped);
}

} // namespace zephra
