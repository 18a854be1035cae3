#include "core/messaging/MailboxJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/base/Conversions.h"
#include "core/security/PreferencesStore.h"
#include "core/base/Clock.h"
#include "core/base/EmailAddress.h"
#include "core/base/Text.h"
#include <QAtomicInt>
#include <QSqlQuery>

namespace zephra {
namespace {

QAtomicInt g_mailboxConnectionSerial;

QString mailboxPlural(int n, const char* word, const char* plural = nullptr)
{
    return QString::number(n) + QLatin1Char(' ') +
           (n == 1 ? QLatin1String(word) : plural ? QLatin1String(plural) : QLatin1String(word) + QLatin1String("s"));
}

// Puts the connection back to durable commits however the run ends.
struct MailboxCommitMode {
    QSqlDatabase db;
    explicit MailboxCommitMode(QSqlDatabase d) : db(std::move(d))
    {
        for (const QString& sql : DataStore::dialectFor(db).quickCommitSql())
            QSqlQuery(db).exec(sql);
    }
    ~MailboxCommitMode()
    {
        for (const QString& sql : DataStore::dialectFor(db).durableCommitSql())
            QSqlQuery(db).exec(sql);
    }
};

} // namespace

MailboxOptions MailboxOptions::fromPreferences(bool deleteProcessed)
{
    MailboxOptions o;
    o.dataDir = DataStore::current().dataDir();
    o.server = MailServerSettings::fromPreferences();
    o.unsubscribe = PreferencesStore::load().value(QStringLiteral("counsubemail")).toString().trimmed();
    o.deleteProcessed = deleteProcessed;
    return o;
}

QString MailboxSummary::text() const
{
    QString s = mailboxPlural(bounces(), "bounce") + QStringLiteral(" (") + QString::number(hard) +
                QStringLiteral(" hard, ") + QString::number(soft) + QStringLiteral(" soft), ") +
                mailboxPlural(unsubscribes, "unsubscribe") + QStringLiteral(", ") + QString::number(leftAlone) +
                QStringLiteral(" left alone");
    if (alreadyRead > 0)
        s += QStringLiteral(", ") + QString::number(alreadyRead) + QStringLiteral(" read before");
    if (deleted > 0)
        s += QStringLiteral("; ") + mailboxPlural(deleted, "message") + QStringLiteral(" deleted from the server");
    return s;
}

MailboxJob::MailboxJob(MailboxOptions options, QObject* parent)
    : LongJob(parent), m_o(std::move(options)), m_classifier(m_o.unsubscribe)
{
}

QString MailboxJob::outcomeWord(ClassifiedMail::Kind kind)
{
    switch (kind) {
    case ClassifiedMail::Kind::HardBounce:
        return QStringLiteral("hard");
    case ClassifiedMail::Kind::SoftBounce:
        return QStringLiteral("soft");
    case ClassifiedMail::Kind::Unsubscribe:
        return QStringLiteral("unsubscribe");
    case ClassifiedMail::Kind::Other:
        break;
    }
    return QStringLiteral("other");
}

bool MailboxJob::isProcessedOutcome(const QString& word)
{
    return word == QLatin1String("hard") || word == QLatin1String("soft") || word == QLatin1String("unsubscribe");
}

void MailboxJob::loadContacts(QSqlDatabase db)
{
    m_mailed.clear();
    // A contact was mailed at an address when a message to it was handed to the server (its
    // delivery row), and the contact still has that address.
    SqlQuery q(db, L("SELECT d.conrecno, d.address, c.email FROM delivery d JOIN contact c ON (c.record = d.conrecno) "
                     "WHERE d.channel = :ch AND d.outcome <> :refused"));
    q.bind(L(":ch"), QStringLiteral("email")).bind(L(":refused"), DeliveryRecords::refused()).exec();
    while (q.next()) {
        const QString sentTo = EmailAddress::parse(q.value(1).toString().trimmed()).address().toLower();
        const QString now = EmailAddress::parse(q.value(2).toString().trimmed()).address().toLower();
        if (sentTo.isEmpty() || sentTo != now)
            continue;
        QList<int>& records = m_mailed[sentTo];
        if (!records.contains(q.value(0).toInt()))
            records.append(q.value(0).toInt());
    }
}

void MailboxJob::noteDelivery(QSqlDatabase db, int contact, const QString& address, const QString& messageId,
                              const QString& outcome, const QString& note)
{
    // The delivery the message is about: the one with its Message-ID, else the contact's
    // latest at that address.
    int row = 0;
    if (!messageId.isEmpty()) {
        SqlQuery byId(db, L("SELECT record FROM delivery WHERE messageid = :m AND conrecno = :c AND channel = :ch"));
        byId.bind(L(":m"), messageId).bind(L(":c"), contact).bind(L(":ch"), QStringLiteral("email")).exec();
        if (byId.next())
            row = byId.value(0).toInt();
    }
    if (row == 0) {
        SqlQuery latest(db, L("SELECT record, address FROM delivery WHERE conrecno = :c AND channel = :ch AND "
                              "outcome <> :refused ORDER BY sentat DESC, record DESC"));
        latest.bind(L(":c"), contact)
            .bind(L(":ch"), QStringLiteral("email"))
            .bind(L(":refused"), DeliveryRecords::refused())
            .exec();
        while (row == 0 && latest.next())
            if (EmailAddress::parse(latest.value(1).toString().trimmed()).address().toLower() == address)
                row = latest.value(0).toInt();
    }
    if (row == 0)
        return;
    const QString dated = Clock::today().toString(DateFormat()) + QLatin1Char(' ') + note;
    SqlQuery update(db, outcome.isEmpty() ? L("UPDATE delivery SET reply = :r WHERE record = :d")
                                          : L("UPDATE delivery SET outcome = :o, reply = :r WHERE record = :d"));
    if (!outcome.isEmpty())
        update.bind(L(":o"), outcome);
    update.bind(L(":r"), dated.left(DeliveryRecords::kReplyWidth)).bind(L(":d"), row).exec();
}

bool MailboxJob::markHard(QSqlDatabase db, int record, const QString& reason)
{
    SqlQuery q(db, L("UPDATE contact SET emailbounced = :d, bouncereason = :why, softbounces = 0, softsince = NULL "
                     "WHERE record = :r AND emailbounced IS NULL"));
    q.bind(L(":d"), Clock::today()).bind(L(":why"), reason.left(100)).bind(L(":r"), record).exec();
    return q.numRowsAffected() > 0;
}

ClassifiedMail::Kind MailboxJob::apply(QSqlDatabase db, const ClassifiedMail& mail)
{
    using Kind = ClassifiedMail::Kind;
    QList<QPair<int, QString>> records; // contact, the address named
    for (const QString& address : mail.addresses)
        for (const int record : m_mailed.value(address))
            if (!records.contains(qMakePair(record, address)))
                records.append({record, address});
    if (mail.kind == Kind::Other || records.isEmpty())
        return Kind::Other;

    if (mail.kind == Kind::Unsubscribe) {
        SqlQuery q(db, L("UPDATE contact SET procemail = :bFalse WHERE record = :r"));
        for (const auto& [record, address] : records) {
            q.bind(L(":bFalse"), QVariant(false)).bind(L(":r"), record).exec();
            noteDelivery(db, record, address, mail.originalMessageId, QStringLiteral("unsubscribed"),
                         QStringLiteral("unsubscribe request from ") + address);
        }
        say(QStringLiteral("Unsubscribed: ") + mail.addresses.first());
        return Kind::Unsubscribe;
    }
    if (mail.kind == Kind::HardBounce) {
        for (const auto& [record, address] : records) {
            markHard(db, record, mail.reason);
            noteDelivery(db, record, address, mail.originalMessageId, QStringLiteral("bounced"),
                         QStringLiteral("hard bounce: ") + mail.reason);
        }
        say(QStringLiteral("Hard bounce: ") + mail.addresses.join(QStringLiteral(", ")) + QStringLiteral(" - ") +
            mail.reason);
        return Kind::HardBounce;
    }
    // A soft bounce counts; the third within the window makes the address undeliverable.
    Kind acted = Kind::SoftBounce;
    const QDate today = Clock::today();
    for (const auto& [record, address] : records) {
        SqlQuery read(db, L("SELECT softbounces, softsince, emailbounced FROM contact WHERE record = :r"));
        read.bind(L(":r"), record).exec();
        if (!read.next() || (!read.value(2).isNull() && !read.value(2).toString().isEmpty()))
            continue;
        const QDate since = read.value(1).toDate();
        int count = read.value(0).toInt();
        QDate start = since;
        if (!since.isValid() || since.daysTo(today) > kSoftWindowDays || since > today) {
            count = 0;
            start = today;
        }
        ++count;
        if (count >= kSoftLimit) {
            const QString reason = QString::number(kSoftLimit) + QStringLiteral(" soft bounces within ") +
                                   QString::number(kSoftWindowDays) + QStringLiteral(" days: ") + mail.reason;
            markHard(db, record, reason);
            noteDelivery(db, record, address, mail.originalMessageId, QStringLiteral("bounced"), reason);
            acted = Kind::HardBounce;
            continue;
        }
        noteDelivery(db, record, address, mail.originalMessageId, QString(),
                     QStringLiteral("soft bounce ") + QString::number(count) + QStringLiteral(" of ") +
                         QString::number(kSoftLimit) + QStringLiteral(": ") + mail.reason);
        SqlQuery write(db, L("UPDATE contact SET softbounces = :n, softsince = :d WHERE record = :r"));
        write.bind(L(":n"), count).bind(L(":d"), start).bind(L(":r"), record).exec();
    }
    say((acted == Kind::HardBounce ? QStringLiteral("Soft bounce (the third within 30 days): ")
                                   : QStringLiteral("Soft bounce: ")) +
        mail.addresses.join(QStringLiteral(", ")) + QStringLiteral(" - ") + mail.reason);
    return acted;
}

MailboxSummary MailboxJob::run()
{
    MailboxSummary out;
    const QString connection = QStringLiteral("mailbox-%1").arg(g_mailboxConnectionSerial.fetchAndAddRelaxed(1));
    DataStore store(m_o.dataDir, connection);
    store.open();
    QSqlDatabase db = store.db();
    loadContacts(db);

    CurlMailSession session(m_o.server);
    session.setCancelCheck([this] { return isCancelled(); });
    const QString key = session.mailboxKey();
    Q_EMIT progress(0, 0, QStringLiteral("Connecting to the mailbox..."));
    QList<CurlMailSession::MailboxEntry> entries;
    const CurlMailSession::Result listed = session.listMailbox(entries);
    if (!listed.ok) {
        out.end = listed.wasCancelled() ? MailboxSummary::End::Cancelled : MailboxSummary::End::Failed;
        out.error = QStringLiteral("The mailbox could not be read: ") + listed.oneLine();
        if (out.end == MailboxSummary::End::Failed)
            say(out.error);
        return out;
    }
    out.onServer = int(entries.size());
    say(QStringLiteral("The mailbox holds ") + mailboxPlural(out.onServer, "message"));

    QHash<QString, QString> seen; // uid -> outcome
    {
        SqlQuery q(db, L("SELECT uid, outcome FROM mailseen WHERE mailbox = :m"));
        q.bind(L(":m"), key).exec();
        while (q.next())
            seen.insert(q.value(0).toString(), q.value(1).toString());
    }

    MailboxCommitMode quick(db);
    SqlQuery remember(db, L("INSERT INTO mailseen (mailbox, uid, seenat, outcome) VALUES (:m, :u, :t, :o)"));
    const qint64 total = entries.size();
    qint64 done = 0;
    try {
        for (const CurlMailSession::MailboxEntry& entry : entries) {
            if (isCancelled()) {
                out.end = MailboxSummary::End::Cancelled;
                break;
            }
            report(done, total, QStringLiteral("Reading message ") + QString::number(done + 1) + QStringLiteral(" of ") +
                                    QString::number(total),
                   total > 500 ? 25 : 1);
            ++done;
            QString outcome = seen.value(entry.uid);
            const bool readBefore = !outcome.isEmpty();
            if (readBefore) {
                ++out.alreadyRead;
            } else {
                QByteArray message;
                const CurlMailSession::Result fetched =
                    session.fetchMessage(entry, MailClassifier::kMaxMessage, message);
                if (!fetched.ok) {
                    out.end = fetched.wasCancelled() ? MailboxSummary::End::Cancelled : MailboxSummary::End::Failed;
                    out.error = QStringLiteral("A message could not be read: ") + fetched.oneLine();
                    break;
                }
                const ClassifiedMail mail = m_classifier.classify(message);
                Transaction tx(db);
                const ClassifiedMail::Kind acted = apply(db, mail);
                outcome = outcomeWord(acted);
                remember.bind(L(":m"), key)
                    .bind(L(":u"), entry.uid)
                    .bind(L(":t"), Clock::now())
                    .bind(L(":o"), outcome)
                    .exec();
                tx.commit();
                seen.insert(entry.uid, outcome);
                switch (acted) {
                case ClassifiedMail::Kind::HardBounce:
                    ++out.hard;
                    break;
                case ClassifiedMail::Kind::SoftBounce:
                    ++out.soft;
                    break;
                case ClassifiedMail::Kind::Unsubscribe:
                    ++out.unsubscribes;
                    break;
                case ClassifiedMail::Kind::Other:
                    ++out.leftAlone;
                    if (mail.kind != ClassifiedMail::Kind::Other)
                        say(QStringLiteral("Left alone: a ") + ClassifiedMail::kindName(mail.kind) +
                            QStringLiteral(" about an address never mailed (") + mail.addresses.value(0) +
                            QLatin1Char(')'));
                    break;
                }
            }
            if (m_o.deleteProcessed && isProcessedOutcome(outcome)) {
                const CurlMailSession::Result gone = session.deleteMessage(entry);
                if (!gone.ok) {
                    out.end = gone.wasCancelled() ? MailboxSummary::End::Cancelled : MailboxSummary::End::Failed;
                    out.error = QStringLiteral("A message could not be deleted: ") + gone.oneLine();
                    break;
                }
                ++out.deleted;
            }
        }
    } catch (const DbError& e) {
        out.end = MailboxSummary::End::Failed;
        out.error = QStringLiteral("The outcome of a message could not be stored: ") + e.userText();
    }
    // Ending the conversation makes a POP3 server remove the deleted messages; a run that
    // failed or was cancelled keeps what it deleted (all of it processed).
    const CurlMailSession::Result closed = session.closeMailbox();
    if (!closed.ok && out.end == MailboxSummary::End::Completed && out.deleted > 0) {
        out.end = MailboxSummary::End::Failed;
        out.error = QStringLiteral("The deleted messages may still be on the server: ") + closed.oneLine();
    }
    if (out.end == MailboxSummary::End::Completed) {
        // Messages no longer on the server need not be remembered.
        QSet<QString> present;
        for (const CurlMailSession::MailboxEntry& entry : entries)
            present.insert(entry.uid);
        Transaction tx(db);
        SqlQuery forget(db, L("DELETE FROM mailseen WHERE mailbox = :m AND uid = :u"));
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            if (!present.contains(it.key()))
                forget.bind(L(":m"), key).bind(L(":u"), it.key()).exec();
        tx.commit();
    }
    if (!out.error.isEmpty())
        say(out.error);
    if (out.end == MailboxSummary::End::Cancelled)
        say(QStringLiteral("Stopped by the user."));
    say(out.text());
    Q_EMIT progress(total, total, QStringLiteral("Completed"));
    return out;
}

} // namespace zephra
