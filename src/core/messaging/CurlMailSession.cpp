/*
 * Talks to one mail account through libcurl easy handles: an SMTP handle kept across connect and
 * send, and a mailbox handle used for IMAP commands or, for POP3, opened connect-only and handed
 * to a Pop3Stream that sends the commands itself. Each Handle holds the bytes whose pointers it
 * gives to libcurl, so they live as long as the handle. perform runs one transfer and builds a
 * Result from the curl code, the error buffer and the trace that the debug callback fills. Mailbox
 * use goes listMailbox, then fetching or deleting, then closeMailbox, which expunges on IMAP or
 * says QUIT on POP3; a failed mailbox transfer drops the mailbox handle.
 */
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/MimeMessage.h"
#include "core/base/EmailAddress.h"
#include <QRegularExpression>
#include <QSysInfo>
#include <curl/curl.h>
#include <cstring>
#include <sys/socket.h>

namespace zephra {

// What the conversation showed: the server's last reply line and the recipients it refused.
struct MailCurlTrace {
    // The last non-empty reply line, cut to 300 characters; lines after QUIT was sent leave it
    // unchanged.
    QString lastReply;
    QByteArray pendingRcpt; // the address of the RCPT command awaiting its reply
    bool quitting = false;  // the reply to QUIT says nothing about what failed
    QString uidValidity;    // IMAP: of the mailbox selected
    // Pairs of refused address and the reply line that refused it.
    QList<QPair<QString, QString>> refused;
};

struct CurlMailSession::Handle {
    CURL* curl = nullptr;
    // Given to libcurl as CURLOPT_ERRORBUFFER; perform empties it before each transfer so an old
    // message is not reported again.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QByteArray caFile;
    QByteArray from;
    // Holds the bracketed address texts that the `recipients` list points into.
    QList<QByteArray> recipientBytes;
    curl_slist* recipients = nullptr;
    QByteArray body;
    qsizetype bodyAt = 0;
    // User data for mailCurlRead: the body and the read position into it.
    std::pair<QByteArray*, qsizetype*> reader{&body, &bodyAt};
    MailCurlTrace trace;
    // A copy of the session's cancel check, polled by the progress callback during each transfer.
    std::function<bool()> cancel;
    // What a mailbox transfer received: at most receiveCap bytes are kept.
    QByteArray received;
    qsizetype receiveCap = 0;
    // User data for mailCurlKeep: the received bytes and the cap that limits them.
    std::pair<QByteArray*, qsizetype*> keeper{&received, &receiveCap};

    // The recipient list is freed before the easy handle that may still refer to it is cleaned up.
    ~Handle()
    {
        if (recipients)
            curl_slist_free_all(recipients);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

namespace {

void mailCurlInit()
{
    // A function-local static runs curl_global_init once per process, whatever the number of
    // sessions; its result is not checked.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

// Keeps the server's reply lines and pairs each RCPT command with its reply. Of what the
// client sends only the RCPT addresses are looked at; nothing else (passwords) is kept.
int mailCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* trace = static_cast<MailCurlTrace*>(user);
    // Outgoing commands are looked at only for QUIT and RCPT; everything else sent is ignored.
    if (type == CURLINFO_HEADER_OUT) {
        const QByteArray out(data, qsizetype(size));
        if (out.startsWith("QUIT"))
            trace->quitting = true;
        if (out.startsWith("RCPT TO:")) {
            const qsizetype lt = out.indexOf('<');
            const qsizetype gt = out.lastIndexOf('>');
            trace->pendingRcpt = lt >= 0 && gt > lt ? out.mid(lt + 1, gt - lt - 1) : out.mid(8).trimmed();
        }
        return 0;
    }
    if (type != CURLINFO_HEADER_IN)
        return 0;
    const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
    // Once QUIT is sent, later replies are ignored, so lastReply still shows the reply that
    // explains a failure.
    if (line.isEmpty() || trace->quitting)
        return 0;
    trace->lastReply = line.left(300);
    // An untagged "* OK [UIDVALIDITY 1234]" line sets the mailbox's validity, kept for the
    // listing's keys.
    static const QRegularExpression validity(QStringLiteral("\\[UIDVALIDITY (\\d{1,10})\\]"));
    if (line.startsWith(QLatin1String("* OK"))) {
        const QRegularExpressionMatch m = validity.match(line);
        if (m.hasMatch())
            trace->uidValidity = m.captured(1);
    }
    if (!trace->pendingRcpt.isEmpty()) {
        // Each 4xx or 5xx line while an RCPT is pending is recorded, so a refusal over several
        // lines adds one entry per line.
        if (line.startsWith(QLatin1Char('4')) || line.startsWith(QLatin1Char('5')))
            trace->refused.append({QString::fromUtf8(trace->pendingRcpt), trace->lastReply});
        // A line like "550-..." continues the reply and keeps the address pending; "550 ..." or a
        // line shorter than four characters ends it.
        if (line.size() < 4 || line.at(3) != QLatin1Char('-'))
            trace->pendingRcpt.clear();
    }
    return 0;
}

size_t mailCurlDiscard(char*, size_t size, size_t count, void*)
{
    // Returning the full count tells libcurl every byte was taken, so the transfer does not stop
    // with a write error.
    return size * count;
}

size_t mailCurlKeep(char* data, size_t size, size_t count, void* user)
{
    auto* keep = static_cast<std::pair<QByteArray*, qsizetype*>*>(user);
    // Room left under the cap: with a cap of 10 and 8 kept, a 5-byte chunk adds 2 bytes; the rest
    // is dropped but reported as taken.
    const qsizetype room = *keep->second - keep->first->size();
    if (room > 0)
        keep->first->append(data, std::min<qsizetype>(room, qsizetype(size * count)));
    return size * count;
}

int mailCurlProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* check = static_cast<const std::function<bool()>*>(user);
    // Returning 1 makes libcurl abort with CURLE_ABORTED_BY_CALLBACK; an empty function never
    // aborts.
    return *check && (*check)() ? 1 : 0;
}

size_t mailCurlRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::pair<QByteArray*, qsizetype*>*>(user);
    // Copies from the read position onwards; once the body is used up it returns 0, which ends the
    // upload.
    const qsizetype left = body->first->size() - *body->second;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    if (n > 0)
        std::memcpy(buffer, body->first->constData() + *body->second, size_t(n));
    *body->second += n;
    return size_t(n);
}

// Only an address alone that passes the address rule goes into a MAIL or RCPT command.
bool mailEnvelopeAddress(const QString& text)
{
    const EmailAddress a = EmailAddress::parse(text);
    // The whole text must equal the parsed address, so a display name or anything around the
    // address is refused.
    return a.isValid() && a.address() == text;
}

QString mailHostPart(const QString& host)
{
    // A host with ':' is an IPv6 literal and is bracketed so the port after it stays separate:
    // "::1" becomes "[::1]".
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

QString CurlMailSession::Result::detail() const
{
    if (serverReply.isEmpty())
        return error;
    return error + QStringLiteral("\nServer: ") + serverReply;
}

QString CurlMailSession::Result::oneLine() const
{
    // The server reply is added in parentheses unless the error already contains it.
    if (serverReply.isEmpty() || error.contains(serverReply))
        return error;
    return error + QStringLiteral(" (") + serverReply + QLatin1Char(')');
}

bool CurlMailSession::Result::wasCancelled() const
{
    return curlCode == CURLE_ABORTED_BY_CALLBACK;
}

bool CurlMailSession::Result::refusedByServer() const
{
    // Only a send error or an odd server reply is looked at; of its first three characters, codes
    // 400 to 599 count, except 421.
    if (ok || (curlCode != CURLE_SEND_ERROR && curlCode != CURLE_WEIRD_SERVER_REPLY))
        return false;
    const int reply = serverReply.left(3).toInt();
    return reply >= 400 && reply < 600 && reply != 421;
}

CurlMailSession::CurlMailSession(MailServerSettings settings) : m_settings(std::move(settings))
{
    // libcurl is set up once before any handle of this session is made.
    mailCurlInit();
}

CurlMailSession::~CurlMailSession()
{
    disconnect();
}

void CurlMailSession::disconnect()
{
    // Deleting the Handle cleans up its easy handle, which closes the SMTP connection.
    delete m_smtp;
    m_smtp = nullptr;
    dropMailbox();
}

void CurlMailSession::dropMailbox()
{
    if (m_pop3 && m_box && m_box->curl) {
        // The conversation is over (or cannot go on): nothing more is said on the connection,
        // not even the library's own QUIT, which would wait for replies still owed.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(m_box->curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RDWR);
    }
    // The stream is dropped before the handle whose connection it uses is deleted.
    m_pop3.reset();
    delete m_box;
    m_box = nullptr;
}

QString CurlMailSession::pop3Url() const
{
    // Port 995 takes the TLS-from-the-start scheme; any other port uses the plain scheme, with TLS
    // as CURLOPT_USE_SSL asks.
    const QString scheme = m_settings.pop3Port == 995 ? QStringLiteral("pop3s") : QStringLiteral("pop3");
    return scheme + QStringLiteral("://") + mailHostPart(m_settings.host) + QLatin1Char(':') +
           QString::number(m_settings.pop3Port) + QLatin1Char('/');
}

QString CurlMailSession::smtpUrl() const
{
    const QString scheme = m_settings.smtpPort == 465 ? QStringLiteral("smtps") : QStringLiteral("smtp");
    // The URL path after the port is the name libcurl gives the server in its greeting; a host
    // name with '/' would change the path, so "localhost" is used then.
    QString helo = QSysInfo::machineHostName();
    if (helo.isEmpty() || helo.contains(QLatin1Char('/')))
        helo = QStringLiteral("localhost");
    return scheme + QStringLiteral("://") + mailHostPart(m_settings.host) + QLatin1Char(':') +
           QString::number(m_settings.smtpPort) + QLatin1Char('/') + helo;
}

CurlMailSession::Handle* CurlMailSession::newHandle(bool smtp, bool login)
{
    auto* h = new Handle;
    h->curl = curl_easy_init();
    // A Handle is returned even when libcurl could not make an easy handle; perform reports that
    // failure.
    if (!h->curl)
        return h;
    CURL* c = h->curl;
    h->url = (smtp ? smtpUrl() : pop3Url()).toUtf8();
    h->cancel = m_cancel;
    curl_easy_setopt(c, CURLOPT_URL, h->url.constData());
    // No signals are used by libcurl, so handles can run on any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_settings.connectTimeoutSecs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_settings.timeoutSecs));
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(m_settings.tls == MailServerSettings::Tls::Required ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // Peer checking is off only when self-signed certificates are allowed; the host name check
    // stays on in every case.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, m_settings.allowsSelfSigned() ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.isEmpty()) {
        h->caFile = m_settings.caFile.toLocal8Bit();
        curl_easy_setopt(c, CURLOPT_CAINFO, h->caFile.constData());
    }
    if (login && !m_settings.userName.isEmpty()) {
        h->user = m_settings.userName.toUtf8();
        h->password = m_settings.password.toUtf8();
        curl_easy_setopt(c, CURLOPT_USERNAME, h->user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, h->password.constData());
    }
    // Verbose mode is what makes libcurl call the debug function that fills the trace.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, mailCurlDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h->trace);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, mailCurlDiscard);
    // Progress callbacks are switched on only so the cancel check is polled.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, mailCurlProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h->cancel);
    return h;
}

CurlMailSession::Result CurlMailSession::perform(Handle& h)
{
    Result r;
    if (!h.curl) {
        r.error = QStringLiteral("The mail library could not start");
        return r;
    }
    if (m_settings.host.isEmpty()) {
        r.error = QStringLiteral("No mail server is set");
        return r;
    }
    // The error buffer and trace are reset so nothing from the previous transfer on this handle
    // enters this result.
    h.errorBuffer[0] = '\0';
    h.trace = MailCurlTrace{};
    const CURLcode code = curl_easy_perform(h.curl);
    r.curlCode = int(code);
    r.ok = code == CURLE_OK;
    if (!r.ok) {
        r.error = h.errorBuffer[0] ? QString::fromUtf8(h.errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
        // A cancel replaces libcurl's text with a plain "Cancelled".
        if (code == CURLE_ABORTED_BY_CALLBACK)
            r.error = QStringLiteral("Cancelled");
        r.serverReply = h.trace.lastReply;
    }
    // Refused recipients are reported even when the transfer succeeded, which happens when only
    // some recipients were refused.
    r.refused = h.trace.refused;
    return r;
}

CurlMailSession::Result CurlMailSession::testPop3()
{
    Handle* h = newHandle(false, true);
    // The transfer stops after connecting, so no mail command is sent.
    if (h->curl)
        curl_easy_setopt(h->curl, CURLOPT_CONNECT_ONLY, 1L);
    const Result r = perform(*h);
    delete h;
    return r;
}

CurlMailSession::Result CurlMailSession::testSmtp()
{
    // SMTP is tested without logging in.
    Handle* h = newHandle(true, false);
    if (h->curl)
        curl_easy_setopt(h->curl, CURLOPT_CONNECT_ONLY, 1L);
    const Result r = perform(*h);
    delete h;
    return r;
}

CurlMailSession::Result CurlMailSession::connect()
{
    // The SMTP handle is made once and kept for later sends.
    if (!m_smtp)
        m_smtp = newHandle(true, true);
    Handle& h = *m_smtp;
    if (!h.curl)
        return perform(h);
    // Upload off and no recipients, so leftovers of an earlier send do not turn this NOOP into a
    // mail transfer.
    curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    // Brings back the total time-out that a send had switched off.
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, long(m_settings.timeoutSecs));
    const Result r = perform(h);
    // The custom request is cleared, so the next send runs a normal mail transfer.
    curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    // After a failure the SMTP handle is dropped, so the next call connects anew.
    if (!r.ok)
        disconnect();
    return r;
}

CurlMailSession::Result CurlMailSession::send(const QString& from, const QStringList& recipients,
                                              const QByteArray& message)
{
    if (!m_smtp)
        m_smtp = newHandle(true, true);
    Handle& h = *m_smtp;
    if (!h.curl)
        return perform(h);
    // The list from a previous send is freed before a new one is built.
    if (h.recipients) {
        curl_slist_free_all(h.recipients);
        h.recipients = nullptr;
    }
    // The library sends these texts as they are: anything but a checked address could add
    // commands to the conversation.
    Result refusedHere;
    if (!mailEnvelopeAddress(from)) {
        refusedHere.error = QStringLiteral("The sender is not a valid e-mail address");
        return refusedHere;
    }
    // Sender and recipients are sent in angle brackets, as the MAIL and RCPT commands take them.
    h.from = QByteArray("<") + from.toUtf8() + QByteArray(">");
    h.recipientBytes.clear();
    for (const QString& to : recipients) {
        if (!mailEnvelopeAddress(to)) {
            // An invalid recipient is reported in one-line form as refused and skipped; the others
            // are still sent to.
            refusedHere.refused.append({MimeMessage::oneLine(to), QStringLiteral("not a valid e-mail address")});
            continue;
        }
        h.recipientBytes << QByteArray("<") + to.toUtf8() + QByteArray(">");
        h.recipients = curl_slist_append(h.recipients, h.recipientBytes.last().constData());
    }
    // With no valid recipient no transfer runs; invalid ones are still in `refused`.
    if (!h.recipients) {
        refusedHere.error = QStringLiteral("No valid recipient address");
        return refusedHere;
    }
    h.body = message;
    h.bodyAt = 0;
    curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, h.from.constData());
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, h.recipients);
    // The message still goes to accepted recipients when others are refused; those refusals come
    // from the trace.
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    // A large attachment on a slow line may take long: a send gives up only when nothing
    // moved for the time-out, not after a fixed total.
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, long(m_settings.timeoutSecs));
    curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, mailCurlRead);
    curl_easy_setopt(h.curl, CURLOPT_READDATA, &h.reader);
    // The exact size is given, so libcurl knows the upload's length ahead of the read callback.
    curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    Result r = perform(h);
    // Addresses refused before sending come first, then those the server refused.
    r.refused = refusedHere.refused + r.refused;
    return r;
}

QString CurlMailSession::mailboxUrl() const
{
    using Mailbox = MailServerSettings::Mailbox;
    if (m_settings.mailbox == Mailbox::Pop3)
        return pop3Url();
    const QString scheme = m_settings.mailbox == Mailbox::Imaps ? QStringLiteral("imaps") : QStringLiteral("imap");
    return scheme + QStringLiteral("://") + mailHostPart(m_settings.host) + QLatin1Char(':') +
           QString::number(m_settings.imapPort) + QStringLiteral("/INBOX");
}

QString CurlMailSession::mailboxKey() const
{
    // The user name and mailbox URL, cut to 120 characters.
    return (m_settings.userName + QLatin1Char(' ') + mailboxUrl()).left(120);
}

CurlMailSession::Handle& CurlMailSession::mailboxHandle()
{
    if (!m_box) {
        m_box = newHandle(false, true);
        // A new conversation has no messages flagged for deletion yet.
        m_boxDeleted = false;
        if (m_box->curl) {
            curl_easy_setopt(m_box->curl, CURLOPT_WRITEFUNCTION, mailCurlKeep);
            curl_easy_setopt(m_box->curl, CURLOPT_WRITEDATA, &m_box->keeper);
            // A large mailbox or message on a slow line: give up only when nothing moves.
            curl_easy_setopt(m_box->curl, CURLOPT_TIMEOUT, 0L);
            curl_easy_setopt(m_box->curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(m_box->curl, CURLOPT_LOW_SPEED_TIME, long(m_settings.timeoutSecs));
        }
    }
    return *m_box;
}

CurlMailSession::Result CurlMailSession::mailboxCommand(const QString& url, const char* command, bool noBody)
{
    Handle& h = mailboxHandle();
    if (!h.curl)
        return perform(h);
    h.url = url.toUtf8();
    // Received bytes are cleared, so the result holds only this command's data.
    h.received.clear();
    curl_easy_setopt(h.curl, CURLOPT_URL, h.url.constData());
    curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
    // perform resets the trace, and a command whose replies do not repeat UIDVALIDITY would lose
    // it; the earlier value is put back then.
    const QString validity = h.trace.uidValidity;
    Result r = perform(h);
    if (h.trace.uidValidity.isEmpty())
        h.trace.uidValidity = validity;
    // The custom request and no-body flag are reset, so the next command on this handle starts
    // from the defaults.
    curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 0L);
    if (!r.ok) {
        // The conversation cannot go on: message numbers are only good within it.
        delete m_box;
        m_box = nullptr;
    }
    return r;
}

CurlMailSession::Result CurlMailSession::openPop3()
{
    // An open stream is reused; it is good unless it has failed.
    if (m_pop3) {
        Result r;
        r.ok = !m_pop3->failed();
        if (!r.ok)
            r.error = QStringLiteral("The conversation with the mail server cannot go on");
        return r;
    }
    Handle& h = mailboxHandle();
    if (!h.curl)
        return perform(h);
    h.url = pop3Url().toUtf8();
    curl_easy_setopt(h.curl, CURLOPT_URL, h.url.constData());
    // libcurl only connects and logs in here; the stream then says the commands on that
    // connection.
    curl_easy_setopt(h.curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h.curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_settings.timeoutSecs));
    const Result r = perform(h);
    if (!r.ok) {
        dropMailbox();
        return r;
    }
    m_pop3 = std::make_unique<Pop3Stream>(h.curl, m_settings.timeoutSecs, m_cancel);
    // A server without CAPA is asked one command at a time.
    const Pop3Stream::Reply capabilities = m_pop3->start();
    // Only a reply with an error text fails the opening; a plain refusal of CAPA is accepted.
    if (!capabilities.ok && !capabilities.error.isEmpty())
        return pop3Result(capabilities, "CAPA");
    Result ok;
    ok.ok = true;
    return ok;
}

CurlMailSession::Result CurlMailSession::pop3Result(const Pop3Stream::Reply& reply, const char* command)
{
    Result r;
    r.ok = reply.ok;
    if (reply.ok)
        return r;
    // POP3 outcomes take curl codes, so wasCancelled and the rest read them as for the other
    // protocols.
    if (reply.cancelled) {
        r.curlCode = CURLE_ABORTED_BY_CALLBACK;
        r.error = QStringLiteral("Cancelled");
    } else if (!reply.error.isEmpty()) {
        r.curlCode = CURLE_RECV_ERROR;
        r.error = reply.error;
    } else {
        r.curlCode = CURLE_WEIRD_SERVER_REPLY;
        r.error = QStringLiteral("The mail server refused ") + QLatin1String(command);
        // POP3 status lines start with "+OK" or "-ERR", so refusedByServer finds no number in them
        // and gives false.
        r.serverReply = QString::fromUtf8(reply.status).trimmed();
    }
    // A stream that cannot go on is dropped with its handle; the next mailbox call opens a new
    // conversation.
    if (m_pop3 && m_pop3->failed())
        dropMailbox();
    return r;
}

CurlMailSession::Result CurlMailSession::drainPop3()
{
    // Message numbers are only good in the conversation that listed them: one that ended is
    // never opened again behind the caller's back.
    Result r;
    if (!m_pop3 || m_pop3->failed()) {
        r.error = QStringLiteral("The conversation with the mail server has ended");
        return r;
    }
    // Reads the replies owed to commands sent earlier, so the next reply read belongs to the next
    // command; a refusal there does not stop it, only an error text.
    while (m_pop3->pending() > 0) {
        const Pop3Stream::Reply owed = m_pop3->next();
        if (!owed.error.isEmpty())
            return pop3Result(owed, "a command");
    }
    r.ok = true;
    return r;
}

CurlMailSession::Result CurlMailSession::listMailbox(QList<MailboxEntry>& entries)
{
    entries.clear();
    const bool imap = !isPop3();
    QList<QByteArray> lines;
    if (imap) {
        // The UID listing may take up to 64 MiB.
        mailboxHandle().receiveCap = 64 * 1024 * 1024;
        const Result r = mailboxCommand(mailboxUrl(), "UID SEARCH ALL", false);
        if (!r.ok)
            return r;
        lines = m_box->received.split('\n');
        m_box->received.clear();
        // The buffer's memory is given back once its lines are split out.
        m_box->received.squeeze();
    } else {
        const Result opened = openPop3();
        if (!opened.ok)
            return opened;
        // UIDL has a multi-line reply, read up to 64 MiB.
        m_pop3->queue("UIDL", true, 64 * 1024 * 1024);
        const Pop3Stream::Reply listing = m_pop3->next();
        if (!listing.ok)
            return pop3Result(listing, "UIDL");
        lines = listing.body.split('\n');
    }
    Result r;
    r.ok = true;
    if (imap) {
        // Keys are "validity/uid", so they change when the mailbox's UIDVALIDITY changes: validity
        // 1234 and uid 57 give "1234/57".
        const QString validity = m_box->trace.uidValidity;
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("* SEARCH"))
                continue;
            // Skips the eight characters of "* SEARCH"; words that are not positive numbers are
            // ignored.
            for (const QByteArray& word : line.mid(8).split(' ')) {
                bool ok = false;
                const qint64 uid = word.toLongLong(&ok);
                if (ok && uid > 0)
                    entries.append({validity + QLatin1Char('/') + QString::number(uid), uid});
            }
        }
        return r;
    }
    for (const QByteArray& raw : lines) {
        // "n uid": the uid is 1 to 70 printable characters.
        const QList<QByteArray> words = raw.trimmed().split(' ');
        // "1 abc" gives key "abc" and number 1; the closing "." line and other lines with a word
        // count other than two are skipped.
        if (words.size() != 2)
            continue;
        bool ok = false;
        const qint64 number = words.at(0).toLongLong(&ok);
        const QByteArray& uid = words.at(1);
        if (!ok || number <= 0 || uid.isEmpty() || uid.size() > 70)
            continue;
        bool printable = true;
        // Only characters above space and below DEL count as printable.
        for (const char c : uid)
            printable = printable && c > 0x20 && c < 0x7f;
        if (printable)
            entries.append({QString::fromLatin1(uid), number});
    }
    return r;
}

CurlMailSession::Result CurlMailSession::fetchMessage(const MailboxEntry& entry, qsizetype cap, QByteArray& message)
{
    message.clear();
    if (isPop3()) {
        // Replies still owed are read first, so the RETR reply is the next one.
        const Result ready = drainPop3();
        if (!ready.ok)
            return ready;
        m_pop3->queue("RETR " + QByteArray::number(entry.number), true, cap);
        const Pop3Stream::Reply reply = m_pop3->next();
        if (reply.ok)
            message = reply.body;
        // For a reply that succeeded this gives an ok Result.
        return pop3Result(reply, "RETR");
    }
    mailboxHandle().receiveCap = cap;
    // The ";UID=n" part of the URL makes libcurl fetch that message.
    const QString url = mailboxUrl() + QStringLiteral(";UID=") + QString::number(entry.number);
    const Result r = mailboxCommand(url, nullptr, false);
    // After a failure mailboxCommand has deleted the handle, so `m_box` may be null here.
    message = r.ok && m_box ? m_box->received : QByteArray();
    if (m_box)
        m_box->received.clear();
    return r;
}

CurlMailSession::Result CurlMailSession::fetchEach(const QList<MailboxEntry>& entries, qsizetype cap,
                                                   const std::function<bool(const MailboxEntry&, const QByteArray&)>& take)
{
    Result r;
    r.ok = true;
    // IMAP fetches one message per command; the loop stops at the first failure or when `take`
    // returns false.
    if (!isPop3()) {
        for (const MailboxEntry& entry : entries) {
            QByteArray message;
            r = fetchMessage(entry, cap, message);
            if (!r.ok || !take(entry, message))
                break;
        }
        return r;
    }
    r = drainPop3();
    if (!r.ok)
        return r;
    qsizetype asked = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Ask ahead as far as the window goes; the server answers while the message before
        // is worked on.
        while (asked < entries.size() && asked - i < m_pop3->window())
            m_pop3->queue("RETR " + QByteArray::number(entries.at(asked++).number), true, cap);
        const Pop3Stream::Reply reply = m_pop3->next();
        if (!reply.ok)
            return pop3Result(reply, "RETR");
        if (!take(entries.at(i), reply.body))
            break;
    }
    return r;
}

CurlMailSession::Result CurlMailSession::deleteEach(const QList<MailboxEntry>& entries, int& deleted)
{
    deleted = 0;
    Result r;
    r.ok = true;
    if (!isPop3()) {
        for (const MailboxEntry& entry : entries) {
            r = deleteMessage(entry);
            if (!r.ok)
                break;
            ++deleted;
        }
        return r;
    }
    r = drainPop3();
    if (!r.ok)
        return r;
    qsizetype asked = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        while (asked < entries.size() && asked - i < m_pop3->window())
            m_pop3->queue("DELE " + QByteArray::number(entries.at(asked++).number), false);
        const Pop3Stream::Reply reply = m_pop3->next();
        if (!reply.ok)
            return pop3Result(reply, "DELE");
        ++deleted;
    }
    return r;
}

CurlMailSession::Result CurlMailSession::deleteMessage(const MailboxEntry& entry)
{
    if (isPop3()) {
        int deleted = 0;
        return deleteEach({entry}, deleted);
    }
    // The flag only marks the message; it goes when closeMailbox expunges.
    const QByteArray command = "UID STORE " + QByteArray::number(entry.number) + " +FLAGS.SILENT (\\Deleted)";
    const Result r = mailboxCommand(mailboxUrl(), command.constData(), false);
    // Remembers that some message was flagged, so closeMailbox runs EXPUNGE.
    m_boxDeleted = m_boxDeleted || r.ok;
    return r;
}

CurlMailSession::Result CurlMailSession::closeMailbox()
{
    Result r;
    r.ok = true;
    if (m_pop3) {
        // QUIT makes the server remove the deleted messages.
        r = drainPop3();
        // QUIT is sent only when all owed replies were read without error.
        if (r.ok) {
            m_pop3->queue("QUIT", false);
            r = pop3Result(m_pop3->next(), "QUIT");
        }
        dropMailbox();
        return r;
    }
    // EXPUNGE runs only when a message was flagged in this conversation.
    if (m_box && m_boxDeleted)
        r = mailboxCommand(mailboxUrl(), "EXPUNGE", false);
    // Ending the conversation says QUIT (POP3: the deleted messages go) or LOGOUT.
    delete m_box;
    m_box = nullptr;
    return r;
}

} // namespace zephra
