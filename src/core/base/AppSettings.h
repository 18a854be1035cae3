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

    // Key "Database/TablePassword": the secret that protects the stored service passwords. An
    // installation without one gets a random one written into its settings at the first use.
    static QString tablePassword();
    // The table password of earlier releases, known to everyone: stored passwords it protects
    // are still read, and protected with the installation's own when saved again.
    static QString publicTablePassword();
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
