#pragma once
#include "cli/CliCommand.h"
#include <QList>
#include <QStringList>

namespace zephra::cli {

// The companion's entry: the program's options, the choice of subcommand, its own options,
// the data directory opened as the program opens it, and the exit status.
class CliApp {
public:
    static int run(int argc, char* argv[]);
    // Every subcommand, in the order of the help.
    static QList<CliCommand> commands();
    // The options every subcommand takes: -d DIR, --user NAME.
    static void addCommonOptions(QCommandLineParser& parser);

private:
    static int dispatch(const QStringList& arguments);
    static int runCommand(const CliCommand& command, const QStringList& arguments);
    static QString programHelp(QCommandLineParser& parser);
};

} // namespace zephra::cli
