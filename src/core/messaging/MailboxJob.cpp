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
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QElapsedTimer>
#include <optional>
#include <thread>

namespace zephra {
namespace {

QAtomicInt g_mailboxConnectionSerial;

const QString kRememberSql = QStringLiteral("INSERT INTO mailseen (mailbox, uid, seenat, outcome) VALUES (:m, :u, :t, :o)");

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

// Fetches the messages over the session and classifies them on a thread of its own, a few
// messages ahead of the thread that takes them with next(). The session is the reader's alone
// until stop() (or the destructor) has joined it.
class MailboxReader {
public:
    MailboxReader(CurlMailSession& session, const MailClassifier& classifier,
                  const QList<CurlMailSession::MailboxEntry>& entries, std::atomic<bool>& stopFlag)
        : m_stop(stopFlag)
    {
        m_thread = std::thread([this, &session, &classifier, &entries] {
            const CurlMailSession::Result r = session.fetchEach(
                entries, MailClassifier::kMaxMessage,
                [this, &classifier](const CurlMailSession::MailboxEntry& entry, const QByteArray& message) {
                    if (m_stop.load())
                        return false;
                    ClassifiedMail mail = classifier.classify(message);
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stop.load(); });
                    if (m_stop.load())
                        return false;
                    m_ready.push_back({entry, std::move(mail)});
                    m_changed.notify_all();
                    return true;
                });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result = r;
            m_finished = true;
            m_changed.notify_all();
        });
    }
    ~MailboxReader() { stop(); }
    MailboxReader(const MailboxReader&) = delete;
    MailboxReader& operator=(const MailboxReader&) = delete;

    // The next message in order; false when the reader has ended.
    bool next(CurlMailSession::MailboxEntry& entry, ClassifiedMail& mail)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        if (m_ready.empty())
            return false;
        entry = m_ready.front().first;
        mail = std::move(m_ready.front().second);
        m_ready.pop_front();
        m_changed.notify_all();
        return true;
    }
    // Whether next() would wait for the server now.
    bool nothingReady()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready.empty() && !m_finished;
    }
    // Ends the reader (at once when messages are still coming) and waits for its thread.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_finished)
                m_stop.store(true);
            m_changed.notify_all();
        }
        m_thread.join();
    }
    // How the fetching ended (valid after stop()); a reader stopped early ends "cancelled".
    CurlMailSession::Result result() const { return m_result; }

private:
    static constexpr size_t kAhead = 64;
    std::atomic<bool>& m_stop;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<CurlMailSession::MailboxEntry, ClassifiedMail>> m_ready;
    bool m_finished = false;
    CurlMailSession::Result m_result;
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
        SqlQuery& byId = statement(db, L("SELECT record FROM delivery WHERE messageid = :m AND conrecno = :c AND "
                                         "channel = :ch"));
        byId.bind(L(":m"), messageId).bind(L(":c"), contact).bind(L(":ch"), QStringLiteral("email")).exec();
        if (byId.next())
            row = byId.value(0).toInt();
        byId.raw().finish();
    }
    if (row == 0) {
        SqlQuery& latest = statement(db, L("SELECT record, address FROM delivery WHERE conrecno = :c AND "
                                           "channel = :ch AND outcome <> :refused ORDER BY sentat DESC, record DESC"));
        latest.bind(L(":c"), contact)
            .bind(L(":ch"), QStringLiteral("email"))
            .bind(L(":refused"), DeliveryRecords::refused())
            .exec();
        while (row == 0 && latest.next())
            if (EmailAddress::parse(latest.value(1).toString().trimmed()).address().toLower() == address)
                row = latest.value(0).toInt();
        latest.raw().finish();
    }
    if (row == 0)
        return;
    const QString dated = Clock::today().toString(DateFormat()) + QLatin1Char(' ') + note;
    SqlQuery& update = statement(db, outcome.isEmpty() ? L("UPDATE delivery SET reply = :r WHERE record = :d")
                                                       : L("UPDATE delivery SET outcome = :o, reply = :r WHERE record = :d"));
    if (!outcome.isEmpty())
        update.bind(L(":o"), outcome);
    update.bind(L(":r"), dated.left(DeliveryRecords::kReplyWidth)).bind(L(":d"), row).exec();
}

bool MailboxJob::markHard(QSqlDatabase db, int record, const QString& reason)
{
    SqlQuery& q = statement(db, L("UPDATE contact SET emailbounced = :d, bouncereason = :why, softbounces = 0, "
                                  "softsince = NULL WHERE record = :r AND emailbounced IS NULL"));
    q.bind(L(":d"), Clock::today()).bind(L(":why"), reason.left(100)).bind(L(":r"), record).exec();
    return q.numRowsAffected() > 0;
}

SqlQuery& MailboxJob::statement(QSqlDatabase db, const QString& sql)
{
    std::shared_ptr<SqlQuery>& q = m_statements[sql];
    if (!q)
        q = std::make_shared<SqlQuery>(db, sql);
    return *q;
}

MailboxJob::Mailed MailboxJob::mailedAbout(const ClassifiedMail& mail) const
{
    Mailed records;
    if (mail.kind == ClassifiedMail::Kind::Other)
        return records;
    for (const QString& address : mail.addresses)
        for (const int record : m_mailed.value(address))
            if (!records.contains(qMakePair(record, address)))
                records.append({record, address});
    return records;
}

QString MailboxJob::storedOutcome(QSqlDatabase db, const QString& uid)
{
    SqlQuery& q = statement(db, L("SELECT outcome FROM mailseen WHERE mailbox = :m AND uid = :u"));
    q.bind(L(":m"), m_key).bind(L(":u"), uid).exec();
    const QString outcome = q.next() ? q.value(0).toString() : QString();
    q.raw().finish();
    return outcome;
}

void MailboxJob::rememberLeftAlone(QSqlDatabase db, QStringList& uids)
{
    if (uids.isEmpty())
        return;
    // Inside the transaction of a message they simply go with it.
    std::optional<Transaction> tx;
    if (Transaction::depth(db) == 0)
        tx.emplace(db);
    SqlQuery& remember = statement(db, kRememberSql);
    const QDateTime now = Clock::now();
    for (const QString& uid : std::as_const(uids))
        if (storedOutcome(db, uid).isEmpty())
            remember.bind(L(":m"), m_key)
                .bind(L(":u"), uid)
                .bind(L(":t"), now)
                .bind(L(":o"), outcomeWord(ClassifiedMail::Kind::Other))
                .exec();
    if (tx)
        tx->commit();
    uids.clear();
}

ClassifiedMail::Kind MailboxJob::apply(QSqlDatabase db, const ClassifiedMail& mail, const Mailed& records)
{
    using Kind = ClassifiedMail::Kind;
    if (mail.kind == Kind::Other || records.isEmpty())
        return Kind::Other;

    if (mail.kind == Kind::Unsubscribe) {
        SqlQuery& q = statement(db, L("UPDATE contact SET procemail = :bFalse WHERE record = :r"));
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
        SqlQuery& read = statement(db, L("SELECT softbounces, softsince, emailbounced FROM contact WHERE record = :r"));
        read.bind(L(":r"), record).exec();
        const bool found = read.next();
        const bool bounced = found && !read.value(2).isNull() && !read.value(2).toString().isEmpty();
        const QDate since = found ? read.value(1).toDate() : QDate();
        int count = found ? read.value(0).toInt() : 0;
        read.raw().finish();
        if (!found || bounced)
            continue;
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
        SqlQuery& write = statement(db, L("UPDATE contact SET softbounces = :n, softsince = :d WHERE record = :r"));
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
    const QDateTime started = Clock::now();

    CurlMailSession session(m_o.server);
    // The reader thread stops at once when this one has stopped taking messages.
    std::atomic<bool> stopReading{false};
    session.setCancelCheck([this, &stopReading] { return isCancelled() || stopReading.load(); });
    m_key = session.mailboxKey();
    Q_EMIT progress(0, 0, QStringLiteral("Connecting to the mailbox..."));
    // One conversation serves the whole run: one listing of the lasting names, then only the
    // messages not read before are fetched.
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
        q.bind(L(":m"), m_key).exec();
        while (q.next())
            seen.insert(q.value(0).toString(), q.value(1).toString());
    }

    MailboxCommitMode quick(db);
    // The statements of the run are prepared once, and go before the connection does.
    struct Prepared {
        QHash<QString, std::shared_ptr<SqlQuery>>& statements;
        ~Prepared() { statements.clear(); }
    } prepared{m_statements};
    SqlQuery& remember = statement(db, kRememberSql);
    const qint64 total = entries.size();
    const qint64 every = total > 500 ? 25 : 1;
    qint64 done = 0;
    auto step = [&] {
        if (every == 1 || done % every == 0)
            report(done, total, QStringLiteral("Reading message ") + QString::number(done + 1) + QStringLiteral(" of ") +
                                    QString::number(total));
        ++done;
    };
    // Read before: skipped without fetching (and deleted, when asked, if acted on).
    QList<CurlMailSession::MailboxEntry> unread;
    QList<CurlMailSession::MailboxEntry> toDelete;
    for (const CurlMailSession::MailboxEntry& entry : entries) {
        const QString outcome = seen.value(entry.uid);
        if (outcome.isEmpty()) {
            unread << entry;
            continue;
        }
        step();
        ++out.alreadyRead;
        if (m_o.deleteProcessed && isProcessedOutcome(outcome))
            toDelete << entry;
    }
    // Messages left alone and not remembered yet: they go with the next transaction, or on
    // their own once there are enough of them.
    QStringList leftAlone;
    // What a message's outcome adds to the summary and to the messages to delete, once the
    // outcome is stored for good.
    struct Taken {
        CurlMailSession::MailboxEntry entry;
        QString outcome;
        ClassifiedMail::Kind acted = ClassifiedMail::Kind::Other;
        ClassifiedMail::Kind kind = ClassifiedMail::Kind::Other;
        QString address;
    };
    auto account = [&](const Taken& t) {
        if (m_o.deleteProcessed && isProcessedOutcome(t.outcome))
            toDelete << t.entry;
        if (seen.contains(t.entry.uid))
            return;
        seen.insert(t.entry.uid, t.outcome);
        switch (t.acted) {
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
            if (t.kind != ClassifiedMail::Kind::Other)
                say(QStringLiteral("Left alone: a ") + ClassifiedMail::kindName(t.kind) +
                    QStringLiteral(" about an address never mailed (") + t.address + QLatin1Char(')'));
            break;
        }
    };
    // Messages that change the register are committed a few at a time, each one's outcome
    // stored with its changes in the batch's transaction. A kill or a failure takes the whole
    // uncommitted batch back (changes and outcomes alike), and the next run reads those messages
    // again; the summary and the deletions count only what was committed.
    std::optional<Transaction> batch;
    QElapsedTimer batchAge;
    QList<Taken> pending;
    auto commitBatch = [&] {
        if (!batch)
            return;
        rememberLeftAlone(db, leftAlone);
        batch->commit();
        batch.reset();
        for (const Taken& t : std::as_const(pending))
            account(t);
        pending.clear();
    };
    auto act = [&](const CurlMailSession::MailboxEntry& entry, const ClassifiedMail& mail) {
        step();
        const Mailed records = mailedAbout(mail);
        Taken taken{entry, {}, ClassifiedMail::Kind::Other, mail.kind, mail.addresses.value(0)};
        if (records.isEmpty()) {
            // Nothing to change: remembered later with others.
            taken.outcome = outcomeWord(taken.acted);
            leftAlone << entry.uid;
            if (!batch && leftAlone.size() >= kLeftAloneBatch)
                rememberLeftAlone(db, leftAlone);
            account(taken);
            return;
        }
        if (!batch) {
            batch.emplace(db);
            batchAge.start();
        }
        // No savepoint of its own: a statement that fails takes the whole batch back.
        taken.outcome = storedOutcome(db, entry.uid);
        if (!taken.outcome.isEmpty()) {
            // A run at the same moment acted on it first.
            ++out.alreadyRead;
            seen.insert(entry.uid, taken.outcome);
        } else {
            taken.acted = apply(db, mail, records);
            taken.outcome = outcomeWord(taken.acted);
            remember.bind(L(":m"), m_key)
                .bind(L(":u"), entry.uid)
                .bind(L(":t"), Clock::now())
                .bind(L(":o"), taken.outcome)
                .exec();
        }
        pending << taken;
        if (pending.size() >= kProcessedBatch || batchAge.elapsed() >= kProcessedBatchMs)
            commitBatch();
    };
    {
        // A reader thread fetches and classifies the next messages while this one stores the
        // outcome of each in turn.
        MailboxReader reader(session, m_classifier, unread, stopReading);
        try {
            CurlMailSession::MailboxEntry entry;
            ClassifiedMail mail;
            for (;;) {
                // A batch never waits for the server with the register locked.
                if (batch && reader.nothingReady())
                    commitBatch();
                if (!reader.next(entry, mail))
                    break;
                if (isCancelled()) {
                    out.end = MailboxSummary::End::Cancelled;
                    break;
                }
                act(entry, mail);
            }
            // What was processed before a cancel is complete: it is kept.
            commitBatch();
            reader.stop();
            const CurlMailSession::Result fetched = reader.result();
            if (!fetched.ok && out.end == MailboxSummary::End::Completed) {
                out.end = fetched.wasCancelled() ? MailboxSummary::End::Cancelled : MailboxSummary::End::Failed;
                out.error = QStringLiteral("A message could not be read: ") + fetched.oneLine();
            }
            rememberLeftAlone(db, leftAlone);
        } catch (const DbError& e) {
            batch.reset(); // the uncommitted batch goes back, and is read again next time
            pending.clear();
            out.end = MailboxSummary::End::Failed;
            out.error = QStringLiteral("The outcome of a message could not be stored: ") + e.userText();
        }
    }
    stopReading.store(false);
    // Only messages whose outcome is stored are deleted; a cancelled run deletes nothing (the
    // next run with deletion does).
    if (!toDelete.isEmpty() && out.end != MailboxSummary::End::Cancelled && !isCancelled()) {
        const CurlMailSession::Result gone = session.deleteEach(toDelete, out.deleted);
        if (!gone.ok && out.end == MailboxSummary::End::Completed) {
            out.end = gone.wasCancelled() ? MailboxSummary::End::Cancelled : MailboxSummary::End::Failed;
            out.error = QStringLiteral("A message could not be deleted: ") + gone.oneLine();
        }
    }
    // Ending the conversation makes a POP3 server remove the deleted messages; a run that
    // failed or was cancelled keeps what it deleted (all of it processed).
    const CurlMailSession::Result closed = session.closeMailbox();
    if (!closed.ok && out.end == MailboxSummary::End::Completed && out.deleted > 0) {
        out.end = MailboxSummary::End::Failed;
        out.error = QStringLiteral("The deleted messages may still be on the server: ") + closed.oneLine();
    }
    if (out.end == MailboxSummary::End::Completed) {
        // Messages no longer on the server need not be remembered. Only what was kept before
        // this run began: a run at the same moment may have read a message that came later.
        QSet<QString> present;
        for (const CurlMailSession::MailboxEntry& entry : entries)
            present.insert(entry.uid);
        try {
            Transaction tx(db);
            SqlQuery forget(db, L("DELETE FROM mailseen WHERE mailbox = :m AND uid = :u AND seenat < :t"));
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                if (!present.contains(it.key()))
                    forget.bind(L(":m"), m_key).bind(L(":u"), it.key()).bind(L(":t"), started).exec();
            tx.commit();
        } catch (const DbError& e) {
            say(QStringLiteral("Messages no longer on the server are still remembered: ") + e.userText());
        }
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
