#include "core/messaging/MailServerSettings.h"
#include "core/security/PreferencesStore.h"
#include "core/shell/AppSettings.h"

namespace zephra {

MailServerSettings MailServerSettings::fromPreferences()
{
    MailServerSettings s;
    const QVariantMap row = PreferencesStore::load();
    s.host = row.value(QStringLiteral("server")).toString().trimmed();
    if (!row.value(QStringLiteral("port")).isNull())
        s.pop3Port = row.value(QStringLiteral("port")).toInt();
    if (!row.value(QStringLiteral("smtpport")).isNull())
        s.smtpPort = row.value(QStringLiteral("smtpport")).toInt();
    s.userName = row.value(QStringLiteral("username")).toString();
    s.password = PreferencesStore::secret(QStringLiteral("userpass"));
    s.applyInstallationSettings();
    return s;
}

void MailServerSettings::applyInstallationSettings()
{
    const QString tlsWord = AppSettings::value(QStringLiteral("Mail/Tls"), QStringLiteral("when-offered")).toString();
    tls = tlsWord.compare(QLatin1String("required"), Qt::CaseInsensitive) == 0 ? Tls::Required : Tls::WhenOffered;
    selfSignedHost = AppSettings::value(QStringLiteral("Mail/SelfSignedHost")).toString().trimmed();
    caFile = AppSettings::value(QStringLiteral("Mail/CaFile")).toString().trimmed();
    connectTimeoutSecs = std::max(1, AppSettings::value(QStringLiteral("Mail/ConnectTimeout"), 15).toInt());
    timeoutSecs = std::max(connectTimeoutSecs, AppSettings::value(QStringLiteral("Mail/Timeout"), 60).toInt());
}

bool MailServerSettings::allowsSelfSigned() const
{
    return !selfSignedHost.isEmpty() && selfSignedHost.compare(host, Qt::CaseInsensitive) == 0;
}

} // namespace zephra
