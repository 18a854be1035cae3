#pragma once
#include "core/messaging/MailClassifier.h"
#include "core/messaging/MailServerSettings.h"
#include "core/base/LongJob.h"
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <memory>

namespace zephra {

class SqlQuery;

struct MailboxOptions {
    QString dataDir;
    MailServerSettings server;
    QString unsubscribe; // prefer.counsubemail
    bool deleteProcessed = false;

    // The preferences of the process-wide data store.
    static MailboxOptions fromPreferences(bool deleteProcessed);
};

// What a run of the mailbox did.
struct MailboxSummary {
    enum class End { Completed, Cancelled, Failed };
    End end = End::Completed;
    int onServer = 0;     // messages the mailbox held
    int alreadyRead = 0;  // of those, read by an earlier run
    int hard = 0;         // hard bounces (with soft ones that made a third in 30 days)
    int soft = 0;         // soft bounces counted
    int unsubscribes = 0;
    int leftAlone = 0;    // anything else, and bounces or requests about addresses never mailed
    int deleted = 0;      // processed messages deleted from the server
    QString error;        // why the run failed

    int bounces() const { return hard + soft; }
    // "N bounces (H hard, S soft), N unsubscribes, N left alone" (and what was deleted).
    QString text() const;
};

// Reads the mailbox of the preferences (POP3, or IMAP for an imap:// server) and acts on what
// comes back from the mailings: a hard bounce marks the contact's address undeliverable (the
// date and the server's reason kept), three soft bounces within 30 days count as a hard one,
// an unsubscribe request clears the contact's e-mail consent; the delivery the message is about
// (by its Message-ID, else the contact's latest) gets the outcome "bounced" or "unsubscribed"
// and a dated note. Only contacts with a delivery to the address the message names, and still
// at that address, are touched.
//
// Each message is read once: its lasting name on the server (UIDL, UIDVALIDITY/UID) is kept
// with the outcome, in the same transaction as what the message changed, so a run stopped at
// any point leaves each message either fully done or not done at all. Messages left alone
// change nothing and are remembered in batches (one lost with a killed run is read again).
// Two runs at the same moment on one register act on each message once: the transaction
// holding the register's write lock first looks whether the other run has kept it. With
// deleteProcessed the bounces and requests that were acted on (in this run or an earlier one)
// are deleted from the server at the end of the run; anything else is never deleted. run()
// blocks; it is meant for a worker thread or the command line, and opens a database
// connection of its own (the messages are fetched and classified on a reader thread of its
// own while run() stores their outcomes).
class MailboxJob : public LongJob {
    Q_OBJECT
public:
    explicit MailboxJob(MailboxOptions options, QObject* parent = nullptr);
    MailboxSummary run();

    // Outcomes kept with each message read.
    static QString outcomeWord(ClassifiedMail::Kind kind);
    static bool isProcessedOutcome(const QString& word);
    // Soft bounces within this many days count together; this many make a hard bounce.
    static constexpr int kSoftWindowDays = 30;
    static constexpr int kSoftLimit = 3;

    // Messages left alone are remembered together, this many at most in one transaction.
    static constexpr int kLeftAloneBatch = 500;
    // Processed messages committed together at most (count, and age of the batch in ms).
    static constexpr int kProcessedBatch = 100;
    static constexpr int kProcessedBatchMs = 250;

private:
    using Mailed = QList<QPair<int, QString>>; // contact, the address the message names
    void loadContacts(QSqlDatabase db);
    // The contacts mailed at the addresses a message names (nothing for a message that asks
    // for nothing).
    Mailed mailedAbout(const ClassifiedMail& mail) const;
    // Acts on one classified message about `records` inside the caller's transaction; returns
    // the kind acted on.
    ClassifiedMail::Kind apply(QSqlDatabase db, const ClassifiedMail& mail, const Mailed& records);
    // The outcome kept for a message (empty when it was never read), read inside the caller's
    // transaction, which holds the register's write lock: a run at the same moment has either
    // committed the message or not begun it.
    QString storedOutcome(QSqlDatabase db, const QString& uid);
    // Remembers the messages left alone (those another run has not remembered meanwhile), in
    // the caller's transaction when there is one, else in one of their own; empties `uids`.
    void rememberLeftAlone(QSqlDatabase db, QStringList& uids);
    bool markHard(QSqlDatabase db, int record, const QString& reason);
    // Notes what came back on the delivery it is about (a new outcome, when given, and the
    // dated note as its reply).
    void noteDelivery(QSqlDatabase db, int contact, const QString& address, const QString& messageId,
                      const QString& outcome, const QString& note);
    void say(const QString& line) { Q_EMIT logLine(line); }
    // The statement prepared once for the run.
    SqlQuery& statement(QSqlDatabase db, const QString& sql);

    MailboxOptions m_o;
    QString m_key; // the mailbox's name in mailseen
    MailClassifier m_classifier;
    QHash<QString, QList<int>> m_mailed; // address (lower case) -> contacts mailed at it
    QHash<QString, std::shared_ptr<SqlQuery>> m_statements;
};

} // namespace zephra
