/*
 * Reads and writes per-user values in the application's QSettings store. It also offers typed
 * accessors with built-in defaults for the table password, account names and passwords, the
 * designer password and the SMS switch. Each call opens its own QSettings object, so a value
 * written in one call is read in the next. setValue syncs the store to disk and restricts the file
 * to its owner.
 */
#include "core/shell/AppSettings.h"
#include "core/datastore/DataStore.h"
#include <QFileInfo>
#include <QSettings>

namespace zephra {

QVariant AppSettings::value(const QString& key, const QVariant& defaultValue)
{
    // The organisation and application names must match those in setValue, or reads and writes
    // would use different stores.
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    return s.value(key, defaultValue);
}

void AppSettings::setValue(const QString& key, const QVariant& v)
{
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    s.setValue(key, v);
    // sync writes the file at once, so it exists and can be restricted just below.
    s.sync();
    // The file holds the table password and account names: its owner alone reads it.
    if (QFileInfo::exists(s.fileName()))
        RestrictPrivateFile(s.fileName());
}

QString AppSettings::tablePassword()
{
    // When a key is absent, the built-in default is returned and nothing is written back; this
    // holds for every accessor below.
    return value(QStringLiteral("Database/TablePassword"), QStringLiteral("quietharbor")).toString();
}

QString AppSettings::supervisorName()
{
    return value(QStringLiteral("Accounts/SupervisorName"), QStringLiteral("s")).toString();
}

QString AppSettings::supervisorPassword()
{
    return value(QStringLiteral("Accounts/SupervisorPassword"), QStringLiteral("s")).toString();
}

QString AppSettings::maintenanceName()
{
    return value(QStringLiteral("Accounts/MaintenanceName"), QStringLiteral("mtce")).toString();
}

QString AppSettings::maintenancePassword()
{
    return value(QStringLiteral("Accounts/MaintenancePassword"), QStringLiteral("mtce")).toString();
}

QString AppSettings::emptyTableSupervisor()
{
    return value(QStringLiteral("Accounts/EmptyTableSupervisor"), QStringLiteral("SUPERVISOR")).toString();
}

QString AppSettings::designerPassword()
{
    return value(QStringLiteral("Security/DesignerPassword"), QStringLiteral("design")).toString();
}

void AppSettings::setDesignerPassword(const QString& storedValue)
{
    // The value is stored exactly as the caller passes it.
    setValue(QStringLiteral("Security/DesignerPassword"), storedValue);
}

bool AppSettings::smsEnabled()
{
    // An absent key means SMS is off.
    return value(QStringLiteral("Features/Sms"), false).toBool();
}

} // namespace zephra
