#pragma once
#include "core/base/LongJob.h"
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zephra {

// Sends one SMS template (table `sms`) to every selected contact through the gateway the
// preferences choose, by the gateway's protocol: the login protocol for code "INFOBLAST"
// (SHA-1 login, a session id, batches of up to 10 numbers, one number a request when the
// message holds template codes), the URL protocol for every other one (credit check, one
// request a contact, ZNAPS or plain result codes). Contacts without SMS consent are left
// out, and with `skipSent` those the template's marks name; each is counted in the log.
//
// The job opens its own connection to the data directory, so it runs on a worker thread
// (RunOnWorkerThread): it reports the status text through progress(), each status box
// line through logLine(), and looks at cancel() after each contact or batch. It writes a
// delivery row for every contact it sent to, and marks those the gateway accepted for the
// template at once; it stores the status lines in the template's log and stamps the
// template's date when the run reached its end with an SMS accepted (a stopped or failed
// run leaves the template noted as partly sent). It shows
// no message itself: the result lists the boxes to show, in order.
//
//     SmsCampaign job(DataStore::current().dataDir(), templateRecord, skipSent);
//     connect(&job, &LongJob::logLine, box, ...);  connect(&job, &LongJob::progress, bar, ...);
//     SmsCampaign::Result r;
//     RunOnWorkerThread([&] { r = job.run(); });    // Stop: job.cancel()
//     for (const auto& [kind, text] : r.messages) ShowMessageKind(text, kind);
class SmsCampaign : public LongJob {
    Q_OBJECT
public:
    struct Options {
        int connectTimeoutMs = 10000;
        int requestTimeoutMs = 30000; // each URL-protocol request
        int loginTimeoutMs = 5000;    // each login-protocol request
    };

    struct Result {
        enum class Outcome {
            Refused,             // message too long, gateway without account, template missing
            NoGateway,           // the preferences name no existing gateway
            NoContacts,          // nobody to send to
            InsufficientBalance, // the credit does not cover the run
            Unreachable,         // the credit check got no usable answer from the gateway
            Completed,           // the run went through (also when stopped by the user)
            Failed               // the login protocol's login or a batch was refused
        };
        Outcome outcome = Outcome::Refused;
        int sent = 0;
        int invalid = 0;
        int transportFailures = 0; // URL-protocol requests that got no reply
        int withoutConsent = 0;
        int skippedSent = 0;
        int recipients = 0;        // the contacts the run was for
        double balance = 0.0;
        double cost = 0.0;
        bool cancelled = false;
        bool stored = false;   // the log (and the stamp) were written to the template
        QDateTime sentAt;      // the stamp written; invalid when the template was not stamped
        QStringList log;
        // The message boxes to show after the run, in order: kind ("warning", "info") and text.
        QList<QPair<QString, QString>> messages;
    };

    static constexpr int kMaxLength = 160;

    SmsCampaign(const QString& dataDir, int templateRecord, bool skipSent, QObject* parent = nullptr);
    void setOptions(const Options& options) { m_options = options; }
    Result run();

    // "1 SMS message sent", "3 SMS messages sent".
    static QString sentText(int count);
    static QString tooLongMessage() { return QStringLiteral("SMS message is more than 160 characters"); }
    static QString noAccountMessage() { return QStringLiteral("User ID and/or password has not been entered for the gateway"); }
    static QString noContactsMessage() { return QStringLiteral("No contacts with handphone numbers found"); }
    static QString insufficientMessage() { return QStringLiteral("Insufficient balance to send all SMS"); }
    // "The SMS gateway sms.example.com could not be reached: Connection refused".
    static QString unreachableMessage(const QString& server, const QString& why);

private:
    struct Recipient;
    struct Run;
    void addLine(Run& run, const QString& line);
    void addInvalid(Run& run, const Recipient& contact);
    bool sendByUrl(Run& run);
    bool sendByLogin(Run& run);
    // The contact's delivery row; an accepted one also marks the contact for the template.
    void recordDelivery(Run& run, const Recipient& contact, bool accepted, const QString& reply,
                        const QString& transaction = {});

    QString m_dataDir;
    int m_template;
    bool m_skipSent;
    Options m_options;
};

} // namespace zephra
