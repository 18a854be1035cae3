/*
 * Runs the command-line tool. run() looks ahead for the command word to choose a GUI application
 * (for commands that need fonts) or a bare core one, then hands the arguments to dispatch().
 * dispatch() reads only the options placed before the command word, answers --version and bare
 * --help itself, and forwards the rest to runCommand() with --dir and --user repeated after the
 * command. runCommand() gives each command its own parser and CliSession, and turns thrown errors
 * into exit statuses. commands() is rebuilt from the six command groups on each call.
 */
#include "cli/CliApp.h"
#include "cli/CliConsole.h"
#include "cli/CliDatabaseCommands.h"
#include "cli/CliExchangeCommands.h"
#include "cli/CliMaintenanceCommands.h"
#include "cli/CliReportCommands.h"
#include "cli/CliSelectionCommands.h"
#include "cli/CliSendCommands.h"
#include "cli/CliSession.h"
#include "core/datastore/DbError.h"
#include "core/startup/BuildStamp.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace zephra::cli {
namespace {

// The name every usage line, help text and hint shows, whatever path argv[0] carries.
const QString& cliProgramName()
{
    static const QString name = QStringLiteral("zephra-cli");
    return name;
}

// Added both to the top-level parser and to each command's, so -d/--dir works before or after the
// command word.
QCommandLineOption cliDirOption()
{
    return {{QStringLiteral("d"), QStringLiteral("dir")},
            QStringLiteral("The data directory (default: the current directory)."), QStringLiteral("DIR")};
}

QCommandLineOption cliUserOption()
{
    return {QStringLiteral("user"),
            QStringLiteral("The user who logs in where a module's access level asks for a login; the password "
                           "comes from ZEPHRA_PASSWORD or is asked without echo."),
            QStringLiteral("NAME")};
}

// The help's usage line names the program as it is known, and the command.
QString cliUsageText(const QString& help, const QString& command)
{
    // Example: if the program runs as /opt/bin/zc and the help begins "Usage: /opt/bin/zc
    // [options]", with command c it becomes "Usage: zephra-cli c [options]"; help that does not
    // begin with that prefix is only trimmed.
    QString text = help;
    const QString path = QCoreApplication::arguments().value(0);
    const QString prefix = QStringLiteral("Usage: ") + path;
    if (text.startsWith(prefix))
        text.replace(0, prefix.size(), QStringLiteral("Usage: ") + cliProgramName() +
                                           (command.isEmpty() ? QString() : QLatin1Char(' ') + command));
    return text.trimmed();
}

// Qt's own chatter (debug lines, the runtime-directory notice of the offscreen platform) is
// no message of the program: scripts see only what the commands say.
void cliQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith(QLatin1String("QStandardPaths:")))
        return;
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

QList<CliCommand> CliApp::commands()
{
    // The order of the groups fixes the order of the help listing and which command wins if two
    // share a name.
    QList<CliCommand> list;
    list << CliMaintenanceCommands::commands() << CliExchangeCommands::commands()
         << CliSelectionCommands::commands() << CliReportCommands::commands()
         << CliSendCommands::commands() << CliDatabaseCommands::commands();
    return list;
}

void CliApp::addCommonOptions(QCommandLineParser& parser)
{
    parser.addOption(cliDirOption());
    parser.addOption(cliUserOption());
}

QString CliApp::programHelp(QCommandLineParser& parser)
{
    QString text = cliUsageText(parser.helpText(), {});
    text += QStringLiteral("\n\nCommands:\n");
    // Column width is at least 10, else the longest name plus 2: names of 6 and 14 characters give
    // 16, and each name is padded to it before its summary.
    qsizetype width = 10;
    for (const CliCommand& c : commands())
        width = std::max(width, c.name.size() + 2);
    for (const CliCommand& c : commands())
        text += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(width), c.summary);
    text += QStringLiteral("\n\"%1 COMMAND --help\" describes a command. Exit status: 0 done, 1 the job failed or was "
                           "refused, 2 the command line cannot be used.\n")
                .arg(cliProgramName());
    return text;
}

int CliApp::dispatch(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The command-line companion of ZEPHRA Contacts: backups, checks, imports, selections, exports "
                       "reports and e-mail sending on a data directory, for scripts and scheduled jobs."));
    // Everything from the command word on stays positional, options included, so the command's own
    // parser gets them; this parser sees only options placed before the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    addCommonOptions(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run (see below)."),
                                 QStringLiteral("COMMAND [options]"));
    CliConsole& console = CliConsole::instance();
    if (!parser.parse(arguments)) {
        console.message(parser.errorText() + QStringLiteral("\nTry \"%1 --help\".").arg(cliProgramName()));
        return kExitUsage;
    }
    if (parser.isSet(version)) {
        // The build stamp the program's window shows.
        console.result(cliProgramName() + QLatin1Char(' ') + BuildStamp::version());
        return kExitOk;
    }
    const QStringList rest = parser.positionalArguments();
    // Bare --help describes the program; with a command word present it falls through to the
    // command lookup.
    if (parser.isSet(help) && rest.isEmpty()) {
        console.result(programHelp(parser).trimmed());
        return kExitOk;
    }
    if (rest.isEmpty()) {
        console.message(QStringLiteral("No command given.\nTry \"%1 --help\".").arg(cliProgramName()));
        return kExitUsage;
    }
    for (const CliCommand& c : commands()) {
        if (c.name != rest.first())
            continue;
        // Options given before the command count as if given after it.
        QStringList commandArgs{cliProgramName() + QLatin1Char(' ') + c.name};
        if (parser.isSet(QStringLiteral("dir")))
            commandArgs << QStringLiteral("--dir") << parser.value(QStringLiteral("dir"));
        if (parser.isSet(QStringLiteral("user")))
            commandArgs << QStringLiteral("--user") << parser.value(QStringLiteral("user"));
        commandArgs << rest.mid(1);
        return runCommand(c, commandArgs);
    }
    console.message(QStringLiteral("Unknown command \"%1\".\nTry \"%2 --help\".").arg(rest.first(), cliProgramName()));
    return kExitUsage;
}

int CliApp::runCommand(const CliCommand& command, const QStringList& arguments)
{
    CliConsole& console = CliConsole::instance();
    QCommandLineParser parser;
    parser.setApplicationDescription(command.summary);
    const QCommandLineOption help = parser.addHelpOption();
    addCommonOptions(parser);
    command.setup(parser);
    const QString usageHint = QStringLiteral("\nTry \"%1 %2 --help\".").arg(cliProgramName(), command.name);
    if (!parser.parse(arguments)) {
        console.message(parser.errorText() + usageHint);
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        console.result(cliUsageText(parser.helpText(), command.name));
        return kExitOk;
    }
    try {
        // run() makes a GUI application only when its look-ahead found this command, so a
        // font-needing command reached any other way is refused here with kExitFailure.
        if (command.needsFonts && !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // Reports draw text: fonts need a GUI application, which runs without a display
            // on the offscreen platform.
            console.message(QStringLiteral("Internal error: no font support."));
            return kExitFailure;
        }
        CliSession::Options options;
        options.dataDir = parser.value(QStringLiteral("dir"));
        options.user = parser.value(QStringLiteral("user"));
        CliSession session(options);
        return command.run(session, parser);
    } catch (const CliCommand::UsageError& e) {
        console.message(e.text + usageHint);
        return kExitUsage;
    } catch (const DbError& e) {
        console.message(e.userText());
        return kExitFailure;
    } catch (const std::exception& e) {
        console.message(QString::fromLocal8Bit(e.what()));
        return kExitFailure;
    }
}

int CliApp::run(int argc, char* argv[])
{
    // Installed before the application exists, so messages from its creation pass through the
    // filter too.
    qInstallMessageHandler(cliQtMessages);
    // Only a report draws text; every other command runs on a bare core application.
    bool fonts = false;
    // The look-ahead: values of -d, --dir and --user are skipped, other dash words too, and the
    // first plain word decides; for "zephra-cli -d /data c" it checks c at index 3.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("-d") || arg == QLatin1String("--dir") || arg == QLatin1String("--user")) {
            ++i; // the option's value
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        for (const CliCommand& c : commands())
            fonts = fonts || (c.name == arg && c.needsFonts);
        break;
    }
    std::unique_ptr<QCoreApplication> app;
    if (fonts) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The same settings as the program's, and its dates as day/month/year.
    QCoreApplication::setApplicationName(QStringLiteral("ZEPHRA Contacts"));
    QCoreApplication::setOrganizationName(QStringLiteral("ZEPHRA"));
    QCoreApplication::setApplicationVersion(BuildStamp::version());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Arguments are read from the application object, which must exist by now; the first is the
    // program path, which the parser treats as the program name.
    return dispatch(QCoreApplication::arguments());
}

} // namespace zephra::cli
