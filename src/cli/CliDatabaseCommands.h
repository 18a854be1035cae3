#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra::cli {

class CliSession;

// Moving a register up to a database server: copy-to-postgres copies the data directory's
// SQLite register into an empty PostgreSQL database and may point the directory at it.
class CliDatabaseCommands {
public:
    static QList<CliCommand> commands();

private:
    static int copyToPostgres(CliSession& session, const QCommandLineParser& parser);
};

} // namespace zephra::cli
