/*
 * Wraps an SmsCampaign so the sending form can run it as a SendingJob. The campaign's progress and
 * log signals are forwarded, cancelling this job cancels the campaign, and run() translates the
 * campaign's result into a SendOutcome.
 */
#include "core/messaging/SmsSendingJob.h"

namespace zephra {

SmsSendingJob::SmsSendingJob(const QString& dataDir, int templateRecord, bool skipSent, QObject* parent)
    : SendingJob(parent), m_campaign(dataDir, templateRecord, skipSent)
{
    // Direct connections re-emit this job's signals on whichever thread the campaign emits from,
    // with no queued hop.
    connect(&m_campaign, &LongJob::progress, this, &LongJob::progress, Qt::DirectConnection);
    connect(&m_campaign, &LongJob::logLine, this, &LongJob::logLine, Qt::DirectConnection);
    m_campaign.followCancelOf(this);
}

SendOutcome SmsSendingJob::run()
{
    return outcomeOf(m_campaign.run());
}

SendOutcome SmsSendingJob::outcomeOf(const SmsCampaign::Result& result)
{
    using Outcome = SmsCampaign::Result::Outcome;
    SendOutcome out;
    switch (result.outcome) {
    // Each outcome that ends the campaign before sending begins maps to NotStarted; a Completed
    // campaign that was cancelled becomes Aborted instead.
    case Outcome::Refused:
    case Outcome::NoGateway:
    case Outcome::InsufficientBalance:
    case Outcome::Unreachable:
        out.end = SendOutcome::End::NotStarted;
        break;
    case Outcome::NoContacts:
        out.end = SendOutcome::End::NoRecipients;
        break;
    case Outcome::Completed:
        out.end = result.cancelled ? SendOutcome::End::Aborted : SendOutcome::End::Completed;
        break;
    case Outcome::Failed:
        out.end = SendOutcome::End::Failed;
        break;
    }
    out.messages = result.sent;
    out.accepted = result.sent;
    out.log = result.log;
    out.stored = result.stored;
    out.sentAt = result.sentAt;
    QStringList warnings;
    QStringList errors;
    // The last "info" text becomes the summary, "error" texts join the error, and any other kind
    // counts as a warning.
    for (const auto& [kind, text] : result.messages) {
        if (kind == QLatin1String("info"))
            out.summary = text;
        else if (kind == QLatin1String("error"))
            errors << text;
        else
            warnings << text;
    }
    out.warning = warnings.join(QLatin1Char('\n'));
    out.error = errors.join(QLatin1Char('\n'));
    return out;
}

} // namespace zephra
