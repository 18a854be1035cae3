#pragma once
#include <QString>
#include <QVariant>

namespace zephra {

// Settings of this installation (QSettings, organisation "ZEPHRA", application "Contacts").
// Values that used to be compiled into the program live here with the same defaults.
class AppSettings {
public:
    static QVariant value(const QString& key, const QVariant& defaultValue = {});
    static void setValue(const QString& key, const QVariant& value);

    // Key "Database/TablePassword": the secret that protects the stored service passwords.
    static QString tablePassword();
    // The two seeded accounts of a new data directory (name and first password).
    static QString supervisorName();
    static QString supervisorPassword();
    static QString maintenanceName();
    static QString maintenancePassword();
    // The name and password the supervisor form gives a supervisor when the user table is empty.
    static QString emptyTableSupervisor();
    // Key "Security/DesignerPassword": the report designer's password, the plain word or its
    // hash (setDesignerPassword stores the hash).
    static QString designerPassword();
    static void setDesignerPassword(const QString& storedValue);
    // Key "Features/Sms" (default false): shows the SMS commands, forms and pages.
    static bool smsEnabled();
};

} // namespace zephra
