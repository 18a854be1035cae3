/*
 * Static helpers that turn a SendOutcome into what is kept with a template: a partly-sent note for
 * stopped or failed runs, the decision to stamp, the "Skip Sent" line, and storeOutcome, which
 * combines them in one TemplateStore call.
 */
#include "core/messaging/SendingJob.h"
#include "core/base/Clock.h"

namespace zephra {

std::optional<PartlySent> SendingJob::partOf(const SendOutcome& outcome)
{
    if (outcome.end != SendOutcome::End::Aborted && outcome.end != SendOutcome::End::Failed)
        return std::nullopt;
    PartlySent part;
    part.sent = outcome.marked;
    part.total = outcome.recipients;
    // An invalid endedAt falls back to the current time.
    part.at = outcome.endedAt.isValid() ? outcome.endedAt : Clock::now();
    part.failed = outcome.end == SendOutcome::End::Failed;
    return part;
}

bool SendingJob::stamps(const SendOutcome& outcome, const MessageTemplate& before)
{
    // A completed run with nothing accepted still stamps when an earlier stopped run left partSent
    // above 0.
    return outcome.end == SendOutcome::End::Completed && (outcome.accepted > 0 || before.partSent > 0);
}

QString SendingJob::alreadySentText(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" contact") : QStringLiteral(" contacts")) +
           QStringLiteral(" left out: already sent this message (Skip Sent)");
}

void SendingJob::storeOutcome(TemplateKind kind, int record, const SendOutcome& outcome)
{
    // A template record of 0 or below stores nothing; log lines are joined with CRLF.
    if (record <= 0)
        return;
    const std::optional<PartlySent> part = partOf(outcome);
    TemplateStore(kind).storeRun(record, outcome.log.join(QStringLiteral("\r\n")), outcome.sentAt,
                                 part ? &*part : nullptr);
}

} // namespace zephra
