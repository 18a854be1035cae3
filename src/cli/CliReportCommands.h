#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra::cli {

class CliSession;

// The tabular reports written to a PDF or spreadsheet file without the preview.
class CliReportCommands {
public:
    static QList<CliCommand> commands();

private:
    static int report(CliSession& session, const QCommandLineParser& parser);
};

} // namespace zephra::cli
