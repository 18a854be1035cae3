#include "core/messaging/SendingJob.h"

namespace zephra {

void SendingJob::storeOutcome(TemplateKind kind, int record, const SendOutcome& outcome)
{
    if (record <= 0)
        return;
    TemplateStore(kind).storeRun(record, outcome.log.join(QStringLiteral("\r\n")), outcome.sentAt);
}

} // namespace zephra
