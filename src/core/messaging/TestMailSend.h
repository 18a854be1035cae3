#pragma once
#include "core/messaging/MessagePreview.h"
#include "core/base/LongJob.h"

namespace zephra {

// "Send Test": the template of a run, filled in for one contact, sent once to an address the
// user gives instead of the contact. Nobody is marked, the template is neither stamped nor
// given a log, and the run's own settings (server, sender, attachments) are used as they
// are. The unsubscribe request names the test address, so trying the link can never
// unsubscribe the contact. run() blocks: a dialog runs it on a worker thread.
class TestMailSend : public LongJob {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        QString text;     // what the user is told
        QStringList log;  // the steps, as they were reported through logLine()
    };

    TestMailSend(EmailCampaignOptions options, PreviewContact contact, QString to, QObject* parent = nullptr);
    Result run();

    // Why a typed test address cannot be used; empty when it follows the address rule
    // (alone or with a display name).
    static QString addressProblem(const QString& typed);

private:
    void say(const QString& line);

    EmailCampaignOptions m_o;
    PreviewContact m_contact;
    QString m_to;
    Result m_result;
};

} // namespace zephra
