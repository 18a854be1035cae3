#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace zephra {

// One SMS gateway (table `smsgate`). `storedPass` is the password as stored (encrypted).
struct SmsGateway {
    int record = 0;
    QString code;
    QString name;
    QString userId;
    QString storedPass;
    double cost = 0.0;
    QString alias;
    QString server;
    QString creditUrl;       // smsgetcredit
    QString withAliasUrl;    // smswalias
    QString withoutAliasUrl; // smswoalias
    QString spaceSep;
    QString loginUrl;
    QString sendUrl;
};

// One of a gateway's error codes (table `smserror`). In a form's private copy a code not yet
// stored has a record number of its own below 1.
struct SmsErrorCode {
    int record = 0;
    QString code;
    QString description;
};

// The SMS gateway records and their error codes, and the rules of their forms.
class SmsGatewayStore {
public:
    // The gateways in code order.
    static QList<SmsGateway> list();
    // A gateway with the table's defaults (for a new one).
    static SmsGateway defaults();
    // The gateway; record 0 when there is none.
    static SmsGateway load(int record);
    static SmsGateway load(QSqlDatabase db, int record);
    static QList<SmsErrorCode> errorCodes(int gateway);
    // The gateway the preferences use (0 when none).
    static int preferencesGateway();
    static int preferencesGateway(QSqlDatabase db);

    // Writes the gateway (a new one when its record is 0), then replaces its error codes with
    // `codes` (codes left blank and repeated ones after the first are dropped), all in one
    // transaction. The code is stored in upper case and a blank space character as "%20";
    // `newPassword` (plain) is encrypted; without one the stored password stays. Returns the
    // record, 0 when no record number could be had (nothing is written). Throws DbError.
    static int save(SmsGateway gateway, const std::optional<QString>& newPassword, const QList<SmsErrorCode>& codes);
    // Deletes the gateway and all its error codes in one transaction. Refused (false, nothing
    // deleted) while the preferences use the gateway.
    static bool remove(int record);

    // The rules of the detail form: the message, or an empty text when the value is fine.
    static QString codeProblem(const QString& code, int exceptRecord);
    static bool duplicateCode(const QString& code, int exceptRecord);
    static QString costProblem(const QString& text);
    static QString defaultSpaceSep() { return QStringLiteral("%20"); }
    static QString inUseMessage()
    {
        return QStringLiteral("SMS gateway data cannot be deleted because it is referenced by the Preferences table");
    }
    static int width(const char* field);
};

} // namespace zephra
