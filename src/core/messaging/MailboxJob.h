#pragma once
#include "core/messaging/MailClassifier.h"
#include "core/messaging/MailServerSettings.h"
#include "core/base/LongJob.h"
#include <QHash>
#include <QSet>
#include <QSqlDatabase>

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
// any point leaves each message either fully done or not done at all. With deleteProcessed
// the bounces and requests that were acted on (in this run or an earlier one) are deleted
// from the server; anything else is never deleted. run() blocks; it is meant for a worker
// thread or the command line, and opens a database connection of its own.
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

private:
    void loadContacts(QSqlDatabase db);
    // Acts on one classified message inside the caller's transaction; returns the kind acted
    // on (Other when nothing was touched).
    ClassifiedMail::Kind apply(QSqlDatabase db, const ClassifiedMail& mail);
    bool markHard(QSqlDatabase db, int record, const QString& reason);
    // Notes what came back on the delivery it is about (a new outcome, when given, and the
    // dated note as its reply).
    void noteDelivery(QSqlDatabase db, int contact, const QString& address, const QString& messageId,
                      const QString& outcome, const QString& note);
    void say(const QString& line) { Q_EMIT logLine(line); }

    MailboxOptions m_o;
    MailClassifier m_classifier;
    QHash<QString, QList<int>> m_mailed; // address (lower case) -> contacts mailed at it
};

} // namespace zephra
