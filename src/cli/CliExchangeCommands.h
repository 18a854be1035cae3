#pragma once
#include "cli/CliCommand.h"
#include <QList>

namespace zephra::cli {

class CliSession;

// Data in and out: the imports (address book CSV and vCard, the 11K list, other programs'
// files) and the export of the selection.
class CliExchangeCommands {
public:
    static QList<CliCommand> commands();

private:
    static int importData(CliSession& session, const QCommandLineParser& parser);
    static int exportData(CliSession& session, const QCommandLineParser& parser);
    static int importAddressBook(CliSession& session, const QCommandLineParser& parser, bool vcard,
                                 const QString& path, const QString& source);
    static int import11k(CliSession& session, const QString& directory);
    static int importOther(CliSession& session, const QCommandLineParser& parser, const QString& location,
                           const QString& source);
};

} // namespace zephra::cli
