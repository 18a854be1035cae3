/*
 * Provides the copy-to-postgres subcommand. Its options are first turned into the target server
 * settings, and any mistake is thrown as a UsageError before anything is opened. The session then
 * opens the data directory and checks the permission. A DatabaseCopy job runs next, watched for
 * progress, with its log forwarded to stderr. On success each copied table and its row count go to
 * stdout as a tab-separated row and a summary goes to stderr; with --write-settings the
 * directory's settings file is then written so that it names the server.
 */
#include "cli/CliDatabaseCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/maintenance/DatabaseCopy.h"
#include <QDir>

namespace zephra::cli {
namespace {

// Copying the register reads out all of it, as a backup does: the backup's access level.
constexpr int kDbCopyModuleCode = 900300;

// Blank or whitespace-only counts as missing: --host " " throws "Give --host.".
QString dbRequired(const QCommandLineParser& parser, const QString& option)
{
    const QString value = parser.value(option).trimmed();
    if (value.isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Give --%1.").arg(option)};
    return value;
}

// Everything here is checked from the command line alone, before the session opens anything, so
// each mistake is reported as a usage error.
DatabaseSettings dbTargetSettings(const QCommandLineParser& parser)
{
    if (!parser.positionalArguments().isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first())};
    const QString host = dbRequired(parser, QStringLiteral("host"));
    const QString name = dbRequired(parser, QStringLiteral("database"));
    bool ok = true;
    const QString portText = parser.value(QStringLiteral("port")).trimmed();
    // --port has the default 5432, so it has a value even when not given. "abc" fails toInt, while
    // "0" and "70000" fail the range check; each error names the text that was given.
    const int port = portText.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        throw CliCommand::UsageError{QStringLiteral("--port: \"%1\" is not a number between 1 and 65535.").arg(portText)};
    DatabaseSettings settings;
    // An empty --db-user is passed on unchanged; the option's help says the login name is then
    // used.
    settings.setServer(host, port, name, parser.value(QStringLiteral("db-user")).trimmed());
    settings.setOptions(parser.value(QStringLiteral("options")).trimmed());
    return settings;
}

} // namespace

QList<CliCommand> CliDatabaseCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{
        QStringLiteral("copy-to-postgres"),
        QStringLiteral("Copy the data directory's register into an empty PostgreSQL database (all tables and record "
                       "counters, in one transaction)."),
        [](QCommandLineParser& p) {
            p.addOption({QStringLiteral("host"),
                         QStringLiteral("The PostgreSQL server: a host name or address, or a socket directory."),
                         QStringLiteral("HOST")});
            p.addOption({QStringLiteral("port"), QStringLiteral("The server's port (default 5432)."), QStringLiteral("PORT"),
                         QStringLiteral("5432")});
            p.addOption({QStringLiteral("database"),
                         QStringLiteral("The database to fill; it must exist and hold no companies or contacts."),
                         QStringLiteral("NAME")});
            p.addOption({QStringLiteral("db-user"),
                         QStringLiteral("The database user (default: the login name). The password comes from the "
                                        "setting Database/ServerPassword or the PostgreSQL password file (~/.pgpass, "
                                        "PGPASSFILE), never from the command line."),
                         QStringLiteral("ROLE")});
            p.addOption({QStringLiteral("options"),
                         QStringLiteral("Further connection options, for example \"sslmode=require\"."),
                         QStringLiteral("OPTIONS")});
            p.addOption({QStringLiteral("write-settings"),
                         QStringLiteral("After the copy, write database.ini into the data directory so that it works "
                                        "on the server from then on (zephra.db stays as it is, unused).")});
        },
        &CliDatabaseCommands::copyToPostgres};
    return list;
}

int CliDatabaseCommands::copyToPostgres(CliSession& session, const QCommandLineParser& parser)
{
    const DatabaseSettings target = dbTargetSettings(parser);
    CliConsole& console = CliConsole::instance();
    // The directory given with -d, or the current directory when there is none, as an absolute
    // path.
    const QString dir = QDir(parser.value(QStringLiteral("dir")).isEmpty() ? QDir::currentPath()
                                                                             : parser.value(QStringLiteral("dir")))
                            .absolutePath();
    // A directory already on a server has no SQLite register to copy: said before start-up
    // would open the server.
    DatabaseCopy::sourceFile(dir);
    // A non-zero status from opening is returned as the command's own exit status.
    if (const int rc = session.open())
        return rc;
    if (!session.allow(kDbCopyModuleCode))
        return kExitFailure;

    DatabaseCopy job(session.store().dataDir(), target);
    // Per-table log lines of the form "name: N rows" are dropped here, because the tables come out
    // as result rows afterwards; every other log line goes to stderr.
    QObject::connect(&job, &LongJob::logLine, &job, [&console](const QString& line) {
        if (!line.contains(QLatin1String(": ")) || !line.endsWith(QLatin1String(" rows")))
            console.message(line);
    });
    // watch and unwatch bracket the run; unwatch is also reached when a DbError is caught.
    CliSession::watch(job);
    DatabaseCopy::Result result;
    QString failure;
    try {
        result = job.run();
    } catch (const DbError& e) {
        // If the job was cancelled, the cancel text is shown instead of the error's own text.
        failure = job.isCancelled() ? DatabaseCopy::cancelledText() : e.userText();
    }
    CliSession::unwatch();
    if (!failure.isEmpty()) {
        console.message(failure);
        return kExitFailure;
    }
    // One row per table, for example a table with 120 copied rows gives "NAME<tab>120".
    for (auto it = result.tableRows.cbegin(); it != result.tableRows.cend(); ++it)
        console.resultRow({it.key(), QString::number(it.value())});
    const QString where = QStringLiteral("database \"%1\" on %2").arg(target.databaseName(), target.serverText());
    console.message(QStringLiteral("%1 rows of %2 tables copied into the %3.")
                        .arg(result.rows)
                        .arg(result.tableRows.size())
                        .arg(where));
    if (parser.isSet(QStringLiteral("write-settings"))) {
        // This is written only after a successful copy; the SQLite register file is left in place,
        // as the message then says.
        DatabaseSettings::write(session.store().dataDir(), target);
        console.message(QStringLiteral("%1 now names the %2; %3 is kept as it was and no longer used.")
                            .arg(QDir::toNativeSeparators(QDir(session.store().dataDir()).filePath(DatabaseSettings::fileName())),
                                 where, DataStore::fileName()));
    }
    return kExitOk;
}

} // namespace zephra::cli
