#pragma once
#include <QString>

namespace zephra {

// How the program reaches the mail server: the preferences' server, ports and login, and
// the installation's transport settings (AppSettings keys under "Mail/").
//
// Transport rules: port 465 (SMTP) and 995 (POP3) speak TLS from the start; on any other
// port STARTTLS (STLS for POP3) is used whenever the server offers it, and with "Mail/Tls"
// set to "required" a server that does not offer it is refused. Certificates are always
// verified, except for the one host named in "Mail/SelfSignedHost", whose certificate may be
// self-signed (its name is still checked). "Mail/CaFile" adds a file of trusted certificates.
struct MailServerSettings {
    enum class Tls { WhenOffered, Required };

    QString host;
    int pop3Port = 110;
    // The mailbox is read over IMAP when the preferences' server is given as imap://host[:port]
    // or imaps://host[:port] (host alone for the other uses); otherwise over POP3.
    enum class Mailbox { Pop3, Imap, Imaps };
    Mailbox mailbox = Mailbox::Pop3;
    int imapPort = 143;
    int smtpPort = 25;
    QString userName;
    QString password; // clear text, held in memory only
    Tls tls = Tls::WhenOffered;
    QString selfSignedHost;
    QString caFile;
    int connectTimeoutSecs = 15;
    int timeoutSecs = 60;

    // The settings of the data directory's preferences and this installation.
    static MailServerSettings fromPreferences();
    // Reads the preferences' server field: the host, and the IMAP scheme and port when given.
    void setServer(const QString& server);
    // Fills the transport fields (TLS, self-signed host, CA file, timeouts) from AppSettings.
    void applyInstallationSettings();
    bool allowsSelfSigned() const;
};

} // namespace zephra
