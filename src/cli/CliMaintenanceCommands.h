#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra::cli {

class CliSession;

// Keeping the data directory sound: check [--repair], backup, restore and the duplicate check.
class CliMaintenanceCommands {
public:
    static QList<CliCommand> commands();

private:
    static int check(CliSession& session, const QCommandLineParser& parser);
    static int backup(CliSession& session, const QCommandLineParser& parser);
    static int restore(CliSession& session, const QCommandLineParser& parser);
    static int dupcheck(CliSession& session, const QCommandLineParser& parser);
};

} // namespace zephra::cli
