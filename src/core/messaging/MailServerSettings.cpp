/*
 * Builds server settings from the stored preferences and the installation's AppSettings.
 * setServer() reads the host field, and applyInstallationSettings() fills the transport fields
 * last.
 */
#include "core/messaging/MailServerSettings.h"
#include "core/security/PreferencesStore.h"
#include "core/base/AppSettings.h"
#include <tuple>

namespace zephra {

MailServerSettings MailServerSettings::fromPreferences()
{
    MailServerSettings s;
    const QVariantMap row = PreferencesStore::load();
    s.setServer(row.value(QStringLiteral("server")).toString());
    // A missing port keeps the defaults of 110 for POP3 and 25 for SMTP.
    if (!row.value(QStringLiteral("port")).isNull())
        s.pop3Port = row.value(QStringLiteral("port")).toInt();
    if (!row.value(QStringLiteral("smtpport")).isNull())
        s.smtpPort = row.value(QStringLiteral("smtpport")).toInt();
    s.userName = row.value(QStringLiteral("username")).toString();
    s.password = PreferencesStore::secret(QStringLiteral("userpass"));
    s.applyInstallationSettings();
    return s;
}

void MailServerSettings::setServer(const QString& server)
{
    host = server.trimmed();
    mailbox = Mailbox::Pop3;
    for (const auto& [prefix, kind, port] : {std::tuple{QStringLiteral("imaps://"), Mailbox::Imaps, 993},
                                             std::tuple{QStringLiteral("imap://"), Mailbox::Imap, 143}}) {
        if (!host.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        mailbox = kind;
        QString rest = host.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        imapPort = port;
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        // A bracketed address with no port, as in "[::1]", keeps its colons. A port that is out of
        // range or not a number is still cut off, leaving the scheme's default port.
        if (colon > 0 && !rest.endsWith(QLatin1Char(']'))) {
            bool ok = false;
            const int given = rest.mid(colon + 1).toInt(&ok);
            if (ok && given > 0 && given < 65536)
                imapPort = given;
            rest = rest.left(colon);
        }
        if (rest.startsWith(QLatin1Char('[')) && rest.endsWith(QLatin1Char(']')))
            rest = rest.mid(1, rest.size() - 2);
        host = rest;
        break;
    }
}

void MailServerSettings::applyInstallationSettings()
{
    const QString tlsWord = AppSettings::value(QStringLiteral("Mail/Tls"), QStringLiteral("when-offered")).toString();
    tls = tlsWord.compare(QLatin1String("required"), Qt::CaseInsensitive) == 0 ? Tls::Required : Tls::WhenOffered;
    selfSignedHost = AppSettings::value(QStringLiteral("Mail/SelfSignedHost")).toString().trimmed();
    caFile = AppSettings::value(QStringLiteral("Mail/CaFile")).toString().trimmed();
    connectTimeoutSecs = std::max(1, AppSettings::value(QStringLiteral("Mail/ConnectTimeout"), 15).toInt());
    // The connect timeout is at least one second, and the overall timeout is never shorter than
    // it.
    timeoutSecs = std::max(connectTimeoutSecs, AppSettings::value(QStringLiteral("Mail/Timeout"), 60).toInt());
}

bool MailServerSettings::allowsSelfSigned() const
{
    // Compared with host after setServer() has stripped any scheme and port; an empty setting
    // allows no host.
    return !selfSignedHost.isEmpty() && selfSignedHost.compare(host, Qt::CaseInsensitive) == 0;
}

} // namespace zephra
