/*
 * Runs one e-mail campaign on the thread that calls run(). It opens its own database connection,
 * loads the selected contacts that accept e-mail and have not bounced, and sends through one
 * CurlMailSession kept open between messages. In personalised mode each contact gets its own
 * message; otherwise one shared message goes to batches of addresses in the envelope. Each result
 * is written at once through markSent, which switches the connection between durable and quick
 * commits by elapsed time. settleMarks makes quick commits durable before a pause and at the end.
 * A stop goes through the session's cancel check with a grace period.
 */
#include "core/messaging/EmailCampaign.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/MessageComposer.h"
#include "core/messaging/MessagePreview.h"
#include "core/messaging/MimeMessage.h"
#include "core/messaging/TemplateCodes.h"
#include "core/security/PreferencesStore.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "core/base/EmailAddress.h"
#include "core/base/Text.h"
#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

namespace zephra {
namespace {

// Gives each run a distinct database connection name, so overlapping runs never share one named
// QSqlDatabase connection.
QAtomicInt g_campaignConnectionSerial;

QString campaignPlural(int n, const char* word)
{
    // Adds "s" for any count other than 1: "0 files", "1 file", "2 BCCs".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

QString campaignNow()
{
    return Clock::now().toString(DateFormat() + QLatin1Char(' ') + TimeFormat() + QStringLiteral(":ss"));
}

} // namespace

// `processed` here is this template's own mark, taken from the sendmark set, not the contact
// table's `processed` column.
struct EmailCampaign::Recipient {
    int record = 0;
    QString name;
    QString email;
    bool processed = false;
    QString salutation;
    QString shortname;
};

struct EmailCampaign::Batch {
    // Record number and cleaned address of each contact waiting for the next BCC send.
    QList<QPair<int, QString>> contacts; // record, address
    void clear() { contacts.clear(); }
    bool isEmpty() const { return contacts.isEmpty(); }
};

// Missing preferences get defaults: personalised, 50 BCC addresses per message (clamped to 0–999),
// and a 2-second pause after every 30 messages. Negative counts or seconds become 0.
EmailCampaignOptions EmailCampaignOptions::fromPreferences(int record)
{
    EmailCampaignOptions o;
    o.dataDir = DataStore::current().dataDir();
    o.message = TemplateStore(TemplateKind::Email).load(record);
    o.server = MailServerSettings::fromPreferences();
    const QVariantMap row = PreferencesStore::load();
    auto text = [&row](const char* field) { return row.value(QLatin1String(field)).toString().trimmed(); };
    o.from = text("mainemailfrom");
    o.bccTo = text("mainemailto");
    o.unsubscribe = text("counsubemail");
    const QVariant oneByOne = row.value(QStringLiteral("emailonebyone"));
    o.personalised = oneByOne.isNull() ? true : oneByOne.toBool();
    const QVariant bcc = row.value(QStringLiteral("maxbcc"));
    o.maxBcc = bcc.isNull() ? 50 : std::clamp(bcc.toInt(), 0, 999);
    const QVariant count = row.value(QStringLiteral("pausecount"));
    o.pauseCount = count.isNull() ? 30 : std::max(0, count.toInt());
    const QVariant secs = row.value(QStringLiteral("pausetime"));
    o.pauseSecs = secs.isNull() ? 2 : std::max(0, secs.toInt());
    return o;
}

void EmailCampaignOptions::saveChoices(bool personalised, int maxBcc)
{
    QVariantMap row;
    row.insert(QStringLiteral("emailonebyone"), personalised);
    row.insert(QStringLiteral("maxbcc"), maxBcc);
    // Writes only the two choices made in the send dialog.
    PreferencesStore::save(row, {});
}

EmailCampaign::EmailCampaign(EmailCampaignOptions options, QObject* parent)
    : SendingJob(parent), m_o(std::move(options))
{
}

EmailCampaign::~EmailCampaign() = default;

// Template codes need personalising. Personalising without codes is only questioned when the body
// also lacks a literal, case-sensitive "<html>". For example, personalised with a plain-text body
// and no codes gives NoCodesToPersonalise.
EmailCampaign::Check EmailCampaign::check(const QString& body, bool personalised)
{
    const bool codes = TemplateCodes::isPersonalised(body);
    if (codes && !personalised)
        return Check::CodesWithoutPersonalising;
    if (personalised && !codes && !body.contains(QLatin1String("<html>")))
        return Check::NoCodesToPersonalise;
    return Check::Ready;
}

QString EmailCampaign::checkText(Check check)
{
    switch (check) {
    case Check::CodesWithoutPersonalising:
        return QStringLiteral("Template codes cannot be used within the e-mail body if e-mail is not personalized");
    case Check::NoCodesToPersonalise:
        return QStringLiteral("You do not have template codes for personalized e-mail. Are you sure you want to proceed "
                              "with sending the e-mail?");
    case Check::Ready:
        break;
    }
    // Ready has no text.
    return {};
}

QString EmailCampaign::summaryText(int messages, int files, int bcc)
{
    return campaignPlural(messages, "e-mail message") + QStringLiteral(", ") + campaignPlural(files, "file") +
           QStringLiteral(" attached and ") + campaignPlural(bcc, "BCC") + QStringLiteral(" sent");
}

QString EmailCampaign::usableAddress(const QString& text)
{
    // Callers treat an empty result as "no usable address".
    return EmailAddress::parse(text.trimmed()).address();
}

void EmailCampaign::say(const QString& line)
{
    // Kept in the outcome's log and also emitted for a live display.
    m_out.log << line;
    Q_EMIT logLine(line);
}

void EmailCampaign::status(qint64 row, const QString& text)
{
    // A negative row keeps the current row and changes only the text.
    if (row >= 0)
        m_row = row;
    m_status = text;
    Q_EMIT progress(m_row, m_rows, text);
}

bool EmailCampaign::stopRequested()
{
    // Called on the run's thread, also from inside a transfer: a message under way gets a
    // moment to finish, so that what the server took is known and marked.
    if (!isCancelled())
        return false;
    // The clock starts at the first check after a stop request. The check reports true only once
    // m_graceMs has passed, so a transfer under way can finish.
    if (!m_stopSeen.isValid())
        m_stopSeen.start();
    return m_stopSeen.elapsed() >= m_graceMs;
}

QList<EmailCampaign::Recipient> EmailCampaign::loadRecipients(QSqlDatabase db)
{
    QList<Recipient> rows;
    int noConsent = 0;
    int bounced = 0;
    // The mark that counts is this template's own: another template's run, an SMS or a label
    // print never makes "Skip Sent" pass anybody over.
    const QSet<int> marked = DeliveryRecords::marked(db, m_key);
    SqlQuery q(db, L("SELECT b.record, b.name, b.email, b.processed, b.salutation, b.shortname, b.procemail, "
                     "b.emailbounced "
                     "FROM company a JOIN contact b ON (a.record = b.corecno) WHERE b.selected = :bTrue "
                     "ORDER BY a.name, b.name, b.record"));
    q.bind(L(":bTrue"), QVariant(true)).exec();
    while (q.next()) {
        // procemail (column 6) false means no consent. A non-empty emailbounced (column 7) means
        // the address bounced. Both are counted only for the log lines below.
        if (!q.value(6).toBool()) {
            ++noConsent;
            continue;
        }
        if (!q.value(7).isNull() && !q.value(7).toString().isEmpty()) {
            ++bounced; // the address came back undeliverable: no more mail to it
            continue;
        }
        Recipient r;
        r.record = q.value(0).toInt();
        r.name = MimeMessage::oneLine(q.value(1).toString());
        r.email = q.value(2).toString();
        r.processed = marked.contains(r.record);
        r.salutation = q.value(4).toString();
        r.shortname = q.value(5).toString();
        rows << r;
    }
    if (noConsent > 0)
        say(campaignPlural(noConsent, "selected contact") + QStringLiteral(" left out: ") +
            (noConsent == 1 ? QStringLiteral("does") : QStringLiteral("do")) + QStringLiteral(" not accept e-mail"));
    if (bounced > 0)
        say(campaignPlural(bounced, "selected contact") + QStringLiteral(" left out: e-mail address bounced"));
    // Counts only contacts that passed both filters. alreadySent is counted only when skipSent is
    // on.
    m_out.recipients = int(rows.size());
    if (m_o.skipSent) {
        for (const Recipient& r : rows)
            m_out.alreadySent += r.processed ? 1 : 0;
        if (m_out.alreadySent > 0)
            say(alreadySentText(m_out.alreadySent));
    }
    return rows;
}

QList<QByteArray> EmailCampaign::loadAttachments()
{
    QStringList missing;
    const QList<QByteArray> parts = MessagePreview::attachmentParts(m_o.message.files, &missing);
    for (const QString& path : missing)
        say(QStringLiteral("Attachment left out, file not found: ") + path);
    return parts;
}

SendOutcome EmailCampaign::run()
{
    // Every counter and flag is reset, so nothing from an earlier run on the same object leaks in.
    m_out = SendOutcome{};
    m_failed = m_aborted = false;
    m_sincePause = 0;
    m_rows = 0;
    m_row = 0;
    status(0, QStringLiteral("Checking..."));

    m_connection = QStringLiteral("mailsend-%1").arg(g_campaignConnectionSerial.fetchAndAddRelaxed(1));
    DataStore store(m_o.dataDir, m_connection);
    store.open();
    QSqlDatabase db = store.db();
    m_key = DeliveryKey::email(m_o.message.record);
    const QList<Recipient> rows = loadRecipients(db);
    m_rows = rows.size();
    // With nobody to send to, the run ends before the server is contacted.
    if (rows.isEmpty()) {
        m_out.end = SendOutcome::End::NoRecipients;
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
        m_out.warning = QStringLiteral("No contacts with e-mail addresses found");
        m_out.summary = summaryText(0, 0, 0);
        return m_out;
    }

    const QString body = m_o.message.message;
    const MessageComposer composer(body, m_o.unsubscribe);
    // A batch is sent when `added` reaches a multiple of batchLimit or equals rows.size(). With
    // 120 valid rows and a limit of 50, sends happen at 50, 100 and 120. If 3 rows are skipped,
    // `added` stops at 117, so the last 17 go after the loop as "EOF BCC".
    const int batchLimit = int(std::min<qsizetype>(batchSize(m_o.maxBcc), rows.size()));

    status(0, QStringLiteral("Connecting..."));
    say(QStringLiteral("Job started at ") + campaignNow());
    // The sender and the visible recipient as the address alone (the envelope) and the
    // display name (the header).
    const EmailAddress sender = EmailAddress::parse(m_o.from.trimmed());
    // An unusable sender ends the run before any connection is opened.
    if (!sender.isValid()) {
        say(badSenderText());
        m_out.end = SendOutcome::End::Failed;
        say(QStringLiteral("Job could not be carried out"));
        status(0, QString());
        return m_out;
    }
    m_sender = sender.address();
    const EmailAddress visible = EmailAddress::parse(m_o.bccTo.trimmed());
    const QList<QByteArray> attachments = loadAttachments();
    MimeMessage base;
    base.setFrom(sender.address(), sender.name());
    base.setSubject(m_o.message.subject);
    base.setAttachments(attachments);
    // Shared mode fills To and the content once on `base`; personalised mode fills a copy of it
    // for each contact.
    if (!m_o.personalised) {
        base.setTo(visible.address(), visible.name());
        MessageComposer::apply(base, composer.shared());
    }

    say(QStringLiteral("Connecting to mail server ..."));
    CurlMailSession session(m_o.server);
    session.setCancelCheck([this] { return stopRequested(); });
    const CurlMailSession::Result connected = session.connect();
    // A failed connect sets m_failed or m_aborted, and the loop's condition then runs no rows. The
    // cleanup and outcome below still run.
    if (!connected.ok) {
        if (!connected.wasCancelled())
            say(QStringLiteral("Could not connect to mail server!"));
        endWithoutConnection(connected);
    }

    // markSent and settleMarks write only while this is set, that is, during the walk.
    m_marking = true;
    m_sinceDurable.invalidate();
    m_quickMarked = 0;
    m_quickMode = false;
    Batch batch;
    int added = 0;
    try {
        for (qsizetype i = 0; i < rows.size() && !m_failed && !m_aborted; ++i) {
            if (isCancelled()) {
                say(QStringLiteral("User aborted process."));
                m_aborted = true;
                break;
            }
            const Recipient& who = rows.at(i);
            // Moves the row but keeps the current status text.
            status(i + 1, m_status);
            // Skipped contacts are not counted in toSend.
            if (m_o.skipSent && who.processed)
                continue;
            ++m_out.toSend;
            const QString address = usableAddress(who.email);
            if (address.isEmpty()) {
                say(QStringLiteral("No valid e-mail address for ") + who.name);
                continue;
            }
            if (m_o.personalised) {
                Recipient one = who;
                one.email = address;
                MimeMessage message = base;
                MessageComposer::apply(message, composer.personal({who.salutation, who.shortname, who.name}, address));
                message.setTo(address, who.name);
                sendPersonal(session, message, one);
                // m_sincePause grows only on accepted messages. With pauseCount 30, the pause
                // comes after the 30th accepted message, but never after the last row.
                if (!m_failed && !m_aborted && m_o.pauseCount > 0 && m_sincePause >= m_o.pauseCount && i + 1 < rows.size())
                    pauseAndReconnect(session, i + 1);
            } else {
                batch.contacts.append({who.record, address});
                ++added;
                if (added % batchLimit == 0 || added == rows.size()) {
                    sendBatch(session, base, batch,
                              added == rows.size() ? QStringLiteral("BCC processing completed")
                                                   : QStringLiteral("BCC limit reached"),
                              false);
                }
            }
        }
        if (!m_o.personalised && !batch.isEmpty() && !m_failed) {
            // What was collected still goes, also after "Stop": the user may wait a little longer.
            m_graceMs = 15000;
            m_stopSeen.invalidate();
            sendBatch(session, base, batch, QStringLiteral("EOF BCC"), true);
        }
        // Makes any quick-committed marks durable before the connection's settings are restored.
        settleMarks();
    } catch (const DbError& e) {
        say(QStringLiteral("Unable to mark a contact as sent - ") + e.userText());
        m_failed = true;
    }
    m_marking = false;
    if (m_quickMode) {
        // A run ended by a failure: the connection goes back to durable commits before it
        // closes (on SQLite this also removes the journal file kept meanwhile).
        QSqlQuery back(db);
        for (const QString& sql : DataStore::dialectFor(db).durableCommitSql())
            back.exec(sql);
        m_quickMode = false;
    }
    session.disconnect();
    m_out.endedAt = Clock::now();
    try {
        // The marked count is read again from the database. If that read fails, it is estimated
        // from the run's own counters.
        const QSet<int> marked = DeliveryRecords::marked(db, m_key);
        for (const Recipient& r : rows)
            m_out.marked += marked.contains(r.record) ? 1 : 0;
    } catch (const DbError&) {
        m_out.marked = m_out.alreadySent + m_out.bcc + (m_o.personalised ? m_out.accepted : 0);
    }

    if (m_failed) {
        m_out.end = SendOutcome::End::Failed;
        say(QStringLiteral("Job could not be carried out"));
        status(0, QString());
        return m_out;
    }
    m_out.end = m_aborted ? SendOutcome::End::Aborted : SendOutcome::End::Completed;
    // Attachments are reported only when at least one message was accepted.
    if (m_out.accepted > 0)
        m_out.files = int(attachments.size());
    // Stamped only at the end of the walk: a stopped run leaves the template offered, to be
    // continued with "Skip Sent".
    if (stamps(m_out, m_o.message))
        m_out.sentAt = m_out.endedAt;
    m_out.summary = summaryText(m_out.messages, m_out.files, m_out.bcc);
    say(QStringLiteral("Job completed at ") + campaignNow());
    say(m_out.summary);
    Q_EMIT progress(m_rows, m_rows, QStringLiteral("Completed"));
    return m_out;
}

// Carries m_messageId, so it must be called after the message that it records has been composed.
Delivery EmailCampaign::delivery(int contact, const QString& address, const QString& outcome, const QString& reply) const
{
    Delivery d;
    d.contact = contact;
    d.address = address;
    d.subject = m_o.message.subject;
    d.messageId = m_messageId;
    d.outcome = outcome;
    d.reply = reply;
    d.at = Clock::now();
    return d;
}

void EmailCampaign::markSent(const QList<Delivery>& sent)
{
    if (sent.isEmpty() || !m_marking)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const Dialect& dialect = DataStore::dialectFor(db);
    // Durable on the first write and whenever at least 250 ms have passed since the last durable
    // one. Writes at 0, 100, 200 and 300 ms are durable, quick, quick, durable.
    const bool durable = !m_sinceDurable.isValid() || m_sinceDurable.elapsed() >= 250;
    // The dialect's statements run only when the mode actually changes.
    if (m_quickMode == durable) {
        for (const QString& sql : durable ? dialect.durableCommitSql() : dialect.quickCommitSql())
            SqlQuery(db, sql).exec();
        m_quickMode = !durable;
    }
    // The delivery rows, the template's marks and `processed` in one transaction.
    DeliveryRecords::record(db, m_key, sent);
    // Remembers the last accepted contact of a quick write, so settleMarks can write it again
    // durably.
    int last = 0;
    for (const Delivery& d : sent)
        if (d.outcome == DeliveryRecords::accepted())
            last = d.contact;
    if (durable) {
        m_sinceDurable.start();
        m_quickMarked = 0;
    } else if (last > 0) {
        m_quickMarked = last;
    }
}

void EmailCampaign::settleMarks()
{
    if (m_quickMarked == 0 || !m_marking)
        return;
    // One durable write (the last mark again, which changes nothing) puts every quick commit
    // before it on the disk.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    for (const QString& sql : DataStore::dialectFor(db).durableCommitSql())
        SqlQuery(db, sql).exec();
    m_quickMode = false;
    // The rewritten mark changes no data; its durable commit is what carries the quick commits
    // before it to disk.
    Transaction tx(db);
    SqlQuery(db, L("UPDATE contact SET processed = :bTrue WHERE record = :r"))
        .bind(L(":bTrue"), QVariant(true))
        .bind(L(":r"), m_quickMarked)
        .exec();
    tx.commit();
    m_sinceDurable.start();
    m_quickMarked = 0;
}

void EmailCampaign::sendPersonal(CurlMailSession& session, const MimeMessage& message, const Recipient& who)
{
    status(-1, QStringLiteral("Sending..."));
    say(QStringLiteral("Sending e-mail message to ") + who.name + QStringLiteral(" ... "));
    const QByteArray bytes = message.toBytes(Clock::now());
    // Taken from the exact bytes sent, before the send, so the delivery row carries it.
    m_messageId = DeliveryRecords::messageIdOf(bytes);
    const CurlMailSession::Result r = session.send(m_sender, {who.email}, bytes);
    if (r.ok) {
        ++m_out.accepted;
        ++m_out.messages;
        ++m_sincePause;
        // Marked at once, so a failure later in the run cannot lose the record of this message.
        markSent({delivery(who.record, who.email, DeliveryRecords::accepted())});
        return;
    }
    if (r.wasCancelled()) {
        say(QStringLiteral("User aborted process."));
        m_aborted = true;
        return;
    }
    // A server that refuses this one message or address takes the next; a connection that
    // is gone ends the run.
    if (r.refusedByServer()) {
        say(QStringLiteral("Unable to send e-mail message - refused by the mail server: ") + r.serverReply);
        markSent({delivery(who.record, who.email, DeliveryRecords::refused(), r.serverReply)});
    } else {
        say(QStringLiteral("Unable to send e-mail message - ") + r.oneLine());
        // Any other failure, such as a lost connection, stops the walk.
        m_failed = true;
    }
}

void EmailCampaign::pauseAndReconnect(CurlMailSession& session, qint64 row)
{
    // Quick commits become durable before the connection sits idle.
    settleMarks();
    m_sincePause = 0;
    session.disconnect();
    status(row, QStringLiteral("Pausing..."));
    say(QStringLiteral("Email sending paused after %1 messages sent").arg(m_out.messages));
    QElapsedTimer waited;
    waited.start();
    // Waits in 50 ms steps so that a stop is noticed within about 50 ms.
    while (waited.elapsed() < qint64(m_o.pauseSecs) * 1000) {
        if (isCancelled())
            return; // the walk reports the stop
        QThread::msleep(50);
    }
    status(row, QStringLiteral("Resuming..."));
    const CurlMailSession::Result r = session.connect();
    say(QStringLiteral("Attempting to reconnect to SMTP server...") + (r.ok ? QStringLiteral("Done") : QStringLiteral("Error")));
    // A failed reconnect ends the run as failed or aborted, just like a failed first connect.
    if (!r.ok)
        endWithoutConnection(r);
}

void EmailCampaign::endWithoutConnection(const CurlMailSession::Result& r)
{
    if (r.wasCancelled()) {
        say(QStringLiteral("User aborted process."));
        m_aborted = true;
    } else {
        say(r.oneLine());
        m_failed = true;
    }
}

void EmailCampaign::sendBatch(CurlMailSession& session, const MimeMessage& base, Batch& batch, const QString& label,
                              bool last)
{
    status(-1, QStringLiteral("Sending..."));
    say(label + QStringLiteral(". Sending e-mail message(s) ... "));
    // The envelope: the visible recipient and each address once.
    QStringList addresses{usableAddress(m_o.bccTo)};
    for (const auto& contact : batch.contacts)
        addresses << contact.second;
    QStringList envelope;
    QSet<QString> seen;
    for (const QString& address : addresses) {
        if (!address.isEmpty() && !seen.contains(address.toLower())) {
            seen.insert(address.toLower());
            envelope << address;
        }
    }
    const QByteArray bytes = base.toBytes(Clock::now());
    m_messageId = DeliveryRecords::messageIdOf(bytes);
    const CurlMailSession::Result r = session.send(m_sender, envelope, bytes);
    // A failed batch is logged and dropped with no delivery rows. m_failed is not set, so the walk
    // goes on with the next batch.
    if (!r.ok) {
        say((last ? QStringLiteral("Unable to send e-mail message(s) - ") : QStringLiteral("Unable to send e-mail message - ")) +
            r.oneLine());
        batch.clear();
        return;
    }
    QHash<QString, QString> refused;
    // Refusals are matched by lower-cased address against the batch's contacts.
    for (const auto& [address, reply] : r.refused) {
        refused.insert(address.toLower(), reply);
        say(QStringLiteral("Recipient refused by the mail server: ") + address + QStringLiteral(" - ") + reply);
    }
    ++m_out.accepted;
    m_out.messages = 1;
    QList<Delivery> taken;
    // Refused contacts get a refused row and no mark. bcc counts only the contacts the server
    // took.
    for (const auto& [record, address] : batch.contacts) {
        const auto no = refused.constFind(address.toLower());
        if (no != refused.constEnd()) {
            taken << delivery(record, address, DeliveryRecords::refused(), no.value());
            continue;
        }
        taken << delivery(record, address, DeliveryRecords::accepted());
        ++m_out.bcc;
    }
    batch.clear();
    markSent(taken);
}

} // namespace zephra
