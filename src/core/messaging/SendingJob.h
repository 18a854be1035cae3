#pragma once
#include "core/messaging/TemplateStore.h"
#include "core/base/LongJob.h"
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace zephra {

// How a sending run ended and what the sending form shows and stores afterwards.
struct SendOutcome {
    enum class End { NotStarted, NoRecipients, Completed, Aborted, Failed };
    End end = End::NotStarted;
    int messages = 0; // messages counted in the summary
    int accepted = 0; // messages the server or gateway took
    int toSend = 0;   // contacts the run had to reach (not passed over as already sent)
    int recipients = 0; // the selected contacts who accept the channel
    int alreadySent = 0; // passed over by "Skip Sent": the template's mark was on them
    int marked = 0;   // recipients carrying the template's mark when the run ended
    int files = 0;    // attachments counted in the summary
    int bcc = 0;      // blind copies counted in the summary
    QStringList log;  // the status box lines, stored with the template
    bool stored = false; // the job has stored the log and the stamp itself
    QDateTime sentAt; // when the template is stamped as sent; invalid when it is not
    QDateTime endedAt; // when the run ended (the partly-sent note of a stopped or failed run)
    QString summary;  // the information box after the run; empty when none is shown
    QString warning;  // a warning box after the run; empty when none
    QString error;    // an error box after the run; empty when none
    bool failed() const { return end == End::Failed; }
    // Nothing went out although there was someone to send to (or nobody was selected).
    bool nothingAccepted() const { return accepted == 0 && (end == End::NoRecipients || toSend > 0); }
};

// A run that sends one template to the selection (e-mail or SMS). run() blocks and is meant
// for a worker thread with a database connection of its own; it reports the status bar text
// and the progress through progress(), and each status box line through logLine() as it
// comes. cancel() (the form's "Stop") is answered within about a second.
class SendingJob : public LongJob {
    Q_OBJECT
public:
    using LongJob::LongJob;
    virtual SendOutcome run() = 0;

    // Stores the run's log in the template, and stamps it when the outcome says so; a run that
    // was stopped or failed leaves the template offered, noted as partly sent.
    static void storeOutcome(TemplateKind kind, int record, const SendOutcome& outcome);
    // The note a stopped or failed run leaves; null for any other end.
    static std::optional<PartlySent> partOf(const SendOutcome& outcome);
    // A run is stamped when it reached its end and a message of the template was accepted,
    // in this run or in the stopped run it continued.
    static bool stamps(const SendOutcome& outcome, const MessageTemplate& before);
    // "n contact(s) left out: already sent this message (Skip Sent)".
    static QString alreadySentText(int n);
};

} // namespace zephra
