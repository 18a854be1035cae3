/*
 * Registers the maintenance commands (check, backup, restore, dupcheck) and runs each one against
 * a CliSession. Each command first rejects bad positional arguments, then opens the session;
 * backup, restore and dupcheck also ask session.allow for their module code before doing any work.
 * Failures print through CliConsole and return kExitFailure. Backup and restore share
 * maintOpenForArchive for their set-up and maintRunArchiveJob, which keeps the job watched by
 * CliSession while it runs and turns a thrown error into a failure message. Restore closes the
 * store around its job and reopens it afterwards.
 */
#include "cli/CliMaintenanceCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/maintenance/BackupFiles.h"
#include "core/maintenance/BackupJob.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/maintenance/DuplicateResults.h"
#include "core/maintenance/RestoreJob.h"
#include "core/startup/AppState.h"
#include <QDir>
#include <QFileInfo>

namespace zephra::cli {
namespace {

// Builds the --yes option that each command registers with its own help text; the handlers read it
// back by the name "yes", so this name and their isSet calls must stay the same.
QCommandLineOption maintYesOption(const QString& what)
{
    return {QStringLiteral("yes"), what};
}

// The one archive name of backup and restore.
QString maintArchiveArgument(const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    // Exactly one positional argument is accepted: none or two both end in a UsageError, not an
    // exit status.
    if (args.size() != 1)
        throw CliCommand::UsageError{QStringLiteral("Give one archive file name (FILE.ZIP).")};
    return args.first();
}

// What backup and restore do first: the archive argument, the data directory, the module
// access and the archive name's rules. Returns the exit status when they stop the command.
int maintOpenForArchive(CliSession& session, const QCommandLineParser& parser, int moduleCode, bool mustExist,
                        QString& name)
{
    // The archive name is checked before the session opens, so a usage error needs no data
    // directory.
    name = maintArchiveArgument(parser);
    // The flag is copied into the session options before open(), so open() already sees it.
    session.options().yes = parser.isSet(QStringLiteral("yes"));
    // A nonzero status from open() is passed back unchanged as the command's exit status.
    if (const int rc = session.open())
        return rc;
    if (!session.allow(moduleCode))
        return kExitFailure;
    // mustExist is false for backup and true for restore; any non-empty warning stops the command.
    const QString warning = BackupFiles::checkArchiveName(name, mustExist);
    if (!warning.isEmpty()) {
        // A script's log names the file it did not find.
        CliConsole::instance().message(QFileInfo(name).isFile() || warning != QLatin1String("File not found")
                                           ? warning
                                           : warning + QStringLiteral(": ") + QDir::toNativeSeparators(name));
        return kExitFailure;
    }
    return kExitOk;
}

void maintNoArguments(const QCommandLineParser& parser)
{
    // Only the first stray argument is named in the usage error.
    if (!parser.positionalArguments().isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first())};
}

// Runs a backup or restore job as the dialog does and reports as it does.
int maintRunArchiveJob(LongJob& job, const std::function<int()>& work, const QString& word)
{
    CliConsole& console = CliConsole::instance();
    // Each log line goes to the progress output with zero counts; the job is the connection's
    // context, so the connection ends with the job.
    QObject::connect(&job, &LongJob::logLine, &job, [](const QString& line) {
        CliConsole::instance().progress(0, 0, line);
    });
    // The catch blocks below let control reach unwatch for both DbError and standard exceptions
    // before the result is reported.
    CliSession::watch(job);
    int files = 0;
    QString failure;
    try {
        // work returns the number of data files handled, which the completion line counts.
        files = work();
    } catch (const DbError& e) {
        // DbError is caught first and gives its message(); any other standard exception falls back
        // to what(), read in the local 8-bit encoding.
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    CliSession::unwatch();
    if (!failure.isEmpty()) {
        // word names the job, so the same helper prints "Backup failed: ..." or "Restore failed:
        // ...".
        console.message(word + QStringLiteral(" failed: ") + failure);
        return kExitFailure;
    }
    console.result(word + QStringLiteral(" of ") +
                   CliConsole::counted(files, QStringLiteral("data file"), QStringLiteral("data files")) +
                   QStringLiteral(" completed"));
    return kExitOk;
}

} // namespace

// Each entry gives the command word, its help, a lambda that adds its options to the parser, and
// its handler; the option names added here are the ones the handlers test with isSet.
QList<CliCommand> CliMaintenanceCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{QStringLiteral("check"),
                       QStringLiteral("Check the data files as start-up does: create, seed, repair and upgrade the "
                                      "tables where needed, and say what was done."),
                       [](QCommandLineParser& p) {
                           p.addOption({QStringLiteral("repair"),
                                        QStringLiteral("Check and repair every table even when this build opened "
                                                       "them last (the program's /fr switch).")});
                           p.addOption(maintYesOption(QStringLiteral("Answer Yes to the offer to recover damaged "
                                                                      "data files.")));
                       },
                       &CliMaintenanceCommands::check};
    list << CliCommand{QStringLiteral("backup"), QStringLiteral("Back up the data files into a zip archive."),
                       [](QCommandLineParser& p) {
                           p.addPositionalArgument(QStringLiteral("file"),
                                                   QStringLiteral("The archive to write (\".ZIP\" is added when the name "
                                                                  "has none)."),
                                                   QStringLiteral("FILE.ZIP"));
                           p.addOption(maintYesOption(QStringLiteral("Overwrite an existing archive.")));
                       },
                       &CliMaintenanceCommands::backup};
    list << CliCommand{QStringLiteral("restore"),
                       QStringLiteral("Restore the data files from a backup archive, replacing the current ones."),
                       [](QCommandLineParser& p) {
                           p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The archive to restore from."),
                                                   QStringLiteral("FILE.ZIP"));
                           p.addOption(maintYesOption(QStringLiteral("Confirm that the current data files are "
                                                                      "replaced.")));
                       },
                       &CliMaintenanceCommands::restore};
    // dupcheck adds no options; its handler still rejects positional arguments.
    list << CliCommand{QStringLiteral("dupcheck"),
                       QStringLiteral("Check for contacts sharing a handphone, an e-mail address or a domain; prints "
                                      "the results (tab-separated)."),
                       [](QCommandLineParser&) {}, &CliMaintenanceCommands::dupcheck};
    return list;
}

int CliMaintenanceCommands::check(CliSession& session, const QCommandLineParser& parser)
{
    maintNoArguments(parser);
    CliSession::Options& o = session.options();
    // Unlike the other commands, check turns on createDir and reportStatus before open(), so all
    // four options are in place when open() runs.
    o.createDir = true;
    o.reportStatus = true;
    o.repair = parser.isSet(QStringLiteral("repair"));
    o.yes = parser.isSet(QStringLiteral("yes"));
    // The checking itself happens in open(); afterwards only the startup sequence's flags are
    // read.
    if (const int rc = session.open())
        return rc;
    // One line says what was done.
    const StartupSequence* s = session.startup();
    // The flags are tested in order: not rebuilt wins over the rest, then a forced rebuild, then
    // created tables. For example, rebuilt with tables created but no forced rebuild gives the
    // "Tables created..." sentence.
    QString done = !s->rebuilt()          ? QStringLiteral("The tables were checked for this build before: opened without a new check.")
                   : s->forceRebuild()   ? QStringLiteral("Every table checked and repaired.")
                   : s->tablesCreated()  ? QStringLiteral("Tables created, seeded, checked and upgraded for this build.")
                                         : QStringLiteral("The existing tables were checked and upgraded for this build.");
    // The note on the saved copy is added only when the startup sequence reports a non-empty path.
    if (!s->savedCopy().isEmpty())
        done += QStringLiteral(" Copy of the database file before the repair: ") + QDir::toNativeSeparators(s->savedCopy()) +
                QLatin1Char('.');
    CliConsole::instance().result(done + QStringLiteral(" Data directory ") +
                                  QDir::toNativeSeparators(session.store().dataDir()) + QStringLiteral(" is ready."));
    return kExitOk;
}

int CliMaintenanceCommands::backup(CliSession& session, const QCommandLineParser& parser)
{
    QString name;
    if (const int rc = maintOpenForArchive(session, parser, 900300, false, name))
        return rc;
    CliConsole& console = CliConsole::instance();
    // The absolute path is used for the existence test and the job, while the prompt shows the
    // name as it was typed.
    const QString archive = QFileInfo(name).absoluteFilePath();
    // The answer comes from console.confirm given session.yes(); a refusal returns kExitFailure
    // before the job is built.
    if (QFileInfo::exists(archive) &&
        !console.confirm(QStringLiteral("File ") + name + QStringLiteral(" exists. Overwrite?"), session.yes()))
        return kExitFailure;
    BackupJob job(session.store().dataDir(), archive);
    return maintRunArchiveJob(job, [&job] { return job.run(); }, QStringLiteral("Backup"));
}

int CliMaintenanceCommands::restore(CliSession& session, const QCommandLineParser& parser)
{
    QString name;
    // Restore passes mustExist as true, so a missing archive stops here with its path named.
    if (const int rc = maintOpenForArchive(session, parser, 900400, true, name))
        return rc;
    CliConsole& console = CliConsole::instance();
    DataStore& store = session.store();
    // Confirmation comes before the store is closed, so declining leaves the open data as it was.
    if (!console.confirm(QStringLiteral("Restore the data files of %1 from %2? The current data files are replaced.")
                             .arg(QDir::toNativeSeparators(store.dataDir()), name),
                         session.yes()))
        return kExitFailure;
    const QString archive = QFileInfo(name).absoluteFilePath();
    // The data files are replaced underneath: let go of them meanwhile.
    store.close();
    RestoreJob job(store.dataDir(), archive);
    // The job's status is kept while the store is reopened, whatever that status is.
    const int rc =
        maintRunArchiveJob(job, [&job] { return job.run(); }, QStringLiteral("Restore"));
    try {
        // Reopening and opening all tables is tried even after a failed restore; an error here
        // replaces rc with kExitFailure.
        store.open();
        OpenTables(store, QStringLiteral("all"));
    } catch (const DbError& e) {
        console.message(e.userText());
        return kExitFailure;
    }
    // Otherwise the restore job's own status is the exit status.
    return rc;
}

int CliMaintenanceCommands::dupcheck(CliSession& session, const QCommandLineParser& parser)
{
    maintNoArguments(parser);
    if (const int rc = session.open())
        return rc;
    if (!session.allow(200400))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    QString prefixes, domains;
    {
        // Only the first row of prefer is read; with no row both lists stay empty.
        SqlQuery q(QStringLiteral("SELECT prefixspam, skipdomain FROM prefer"));
        q.exec();
        if (q.next()) {
            prefixes = q.value(0).toString();
            domains = q.value(1).toString();
        }
    }
    // Both texts go through DuplicateCheck::memoLines before the check is built.
    DuplicateCheck job(session.store().dataDir(), DuplicateCheck::memoLines(prefixes),
                       DuplicateCheck::memoLines(domains));
    CliSession::watch(job);
    int found = 0;
    QString failure;
    try {
        // run returns the number of contacts found, which drives the listing and the closing note.
        found = job.run();
    } catch (const DbError& e) {
        // Only DbError is caught; after a cancellation it is reported as a cancellation rather
        // than by its own text.
        failure = job.isCancelled() ? QStringLiteral("The duplicate check was cancelled") : e.userText();
    }
    CliSession::unwatch();
    if (!failure.isEmpty()) {
        console.message(failure);
        return kExitFailure;
    }
    // The header row and the listed lines are printed only when something was found; the count
    // note follows in both cases.
    if (found > 0) {
        console.resultRow({QStringLiteral("Reason"), QStringLiteral("Key"), QStringLiteral("Contact"), QStringLiteral("Company"),
                           QStringLiteral("Handphone"), QStringLiteral("E-Mail")});
        // Each row is printed as it is read.
        try {
            DuplicateResults::forEachListedLine(session.store().db(),
                                                [&console](const QString& line) { console.result(line); });
        } catch (const DbError& e) {
            // A read error while listing fails the command even though the check itself finished.
            console.message(e.userText());
            return kExitFailure;
        }
    }
    // The count goes out as a note rather than a result line.
    console.note(CliConsole::counted(found, QStringLiteral("contact"), QStringLiteral("contacts")) +
                 QStringLiteral(" found by the duplicate check"));
    return kExitOk;
}

} // namespace zephra::cli
