#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra {
struct EmailCampaignOptions;
}

namespace zephra::cli {

class CliSession;

// Sending an unsent e-mail template to the selection with the engine, checks, log and stamp
// of the "Send E-Mail" form, or one test message of it to an address of the user's; reading the
// mailbox for what came back (the access of sending).
class CliSendCommands {
public:
    static QList<CliCommand> commands();

private:
    static int send(CliSession& session, const QCommandLineParser& parser);
    static int sendTest(const EmailCampaignOptions& o, const QString& to, const QString& contact);
    static int mailbox(CliSession& session, const QCommandLineParser& parser);
};

} // namespace zephra::cli
