#pragma once
#include "core/messaging/SendingJob.h"
#include "core/messaging/SmsCampaign.h"

namespace zephra {

// The SMS run as the sending form drives it: an SmsCampaign whose result is told in the
// form's terms (how the run ended, its log, the stamp and the boxes to show afterwards).
class SmsSendingJob : public SendingJob {
    Q_OBJECT
public:
    SmsSendingJob(const QString& dataDir, int templateRecord, bool skipSent, QObject* parent = nullptr);
    SendOutcome run() override;

    // The form's view of a finished campaign.
    static SendOutcome outcomeOf(const SmsCampaign::Result& result);

    SmsCampaign& campaign() { return m_campaign; }

private:
    SmsCampaign m_campaign;
};

} // namespace zephra
