#pragma once
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace zephra {

// The login fields of one SMS gateway as the preferences edit them. `storedPass` is the
// password as stored (encrypted); it is never decrypted for display.
struct GatewayLogin {
    int record = 0;
    QString name;
    QString userId;
    QString storedPass;
    double cost = 0.0;
    QString alias;
};

// A change to a gateway's login fields. A password left unset keeps the stored one.
struct GatewayLoginEdit {
    QString userId;
    std::optional<QString> newPass;
    double cost = 0.0;
    QString alias;
};

// The one row of table `prefer`: the user's company details, the mail server, the e-mail
// pacing and the SMS gateway in use. The secret fields (`userpass`, `sysuserpass`) stay
// encrypted in the row this store hands out; only secret() decrypts one, for the code that
// needs the password itself (connecting to a server).
class PreferencesStore {
public:
    // The fields the preferences dialog edits, with their widths.
    static int width(const QString& field);

    // The preferences row (field name -> value); the secret fields in their stored form.
    static QVariantMap load();
    // Writes the edited fields of the row and the gateway edits in one transaction. Secret
    // fields are taken only from `newSecrets` (plain text, encrypted here); a secret field
    // absent from it keeps its stored value, whatever `row` holds for it.
    static void save(QVariantMap row, const QHash<QString, QString>& newSecrets,
                     const QHash<int, GatewayLoginEdit>& gatewayEdits = {});
    // True while a stored service password (mail account, system, SMS gateways) is protected
    // only by the public table password of earlier releases, or that is the configured one.
    static bool publicTablePasswordInUse();
    // Encrypts again with this installation's table password every stored service password
    // that the public one protects. Run by the saves, inside their transaction.
    static void rewrapStoredSecrets();
    // A stored secret of the preferences row in clear text; empty when unset.
    static QString secret(const QString& field);
    static bool hasSecret(const QString& field);

    // The stored client size of the message form (`messwidth`, `messheight`) and its update.
    static QSize messageFormSize();
    static void saveMessageFormSize(const QSize& size);

    // The SMS gateways by name, with their login fields.
    static QList<GatewayLogin> gateways();
    // A gateway's password in clear text.
    static QString gatewaySecret(int record);

    // The field checks of the dialog: the message, or an empty text when the value is fine.
    static QString portProblem(const QString& text);
    static QString emailProblem(const QString& text);
    static QString smsUserProblem(const QString& text);
    static QString costProblem(const QString& text);
};

} // namespace zephra
