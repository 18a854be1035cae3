#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra::cli {

class CliSession;

// Making the selection: a saved search (or criteria given as options) run as the advanced
// search runs it, for one channel.
class CliSelectionCommands {
public:
    static QList<CliCommand> commands();

private:
    static int search(CliSession& session, const QCommandLineParser& parser);
};

} // namespace zephra::cli
