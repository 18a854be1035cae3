#include "core/base/AppSettings.h"
#include "core/base/FilePermissions.h"
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

namespace zephra {

QVariant AppSettings::value(const QString& key, const QVariant& defaultValue)
{
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    return s.value(key, defaultValue);
}

void AppSettings::setValue(const QString& key, const QVariant& v)
{
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    s.setValue(key, v);
    s.sync();
    // The file holds the table password and account names: its owner alone reads it.
    if (QFileInfo::exists(s.fileName()))
        RestrictPrivateFile(s.fileName());
}

QString AppSettings::publicTablePassword()
{
    return QStringLiteral("quietharbor");
}

QString AppSettings::tablePassword()
{
    const QString key = QStringLiteral("Database/TablePassword");
    const QString configured = value(key).toString();
    if (!configured.isEmpty())
        return configured;
    // 32 random bytes; the settings file that keeps them is its owner's alone (0600).
    QByteArray random(32, '\0');
    for (char& c : random)
        c = static_cast<char>(QRandomGenerator::system()->generate() & 0xff);
    setValue(key, QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    // Another program of this user starting at the same moment may have written its own:
    // the one kept in the file is the one both use. Settings that cannot be written leave
    // the public one, as before.
    const QString kept = value(key).toString();
    return kept.isEmpty() ? publicTablePassword() : kept;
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
    setValue(QStringLiteral("Security/DesignerPassword"), storedValue);
}

bool AppSettings::smsEnabled()
{
    return value(QStringLiteral("Features/Sms"), false).toBool();
}

} // namespace zephra
