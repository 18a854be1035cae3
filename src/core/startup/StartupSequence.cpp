#include "core/startup/StartupSequence.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DatabaseRecovery.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/StartupLock.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/TableOpener.h"
#include "core/reports/ReportTemplates.h"
#include "core/startup/AppState.h"
#include "core/startup/BuildStamp.h"
#include "core/base/ProcessScratch.h"
#include "core/base/StatusSink.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <exception>
#include <memory>

namespace zephra {
namespace {

// The engine's private directory of this process: made once, readable by this user alone,
// removed when the process ends.
QString startupProcessTempDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QFileInfo runtimeInfo(runtime);
        const QString base = !runtime.isEmpty() && runtimeInfo.isDir() && runtimeInfo.isWritable() ? runtime : QDir::tempPath();
        dir = ProcessScratch::makeTempDir(QStringLiteral("engine"), base);
        if (!dir->isValid())
            return {};
    }
    return dir->path();
}

} // namespace

StartupSequence::StartupSequence(DataStore& store, StatusSink* sink) : m_store(store), m_sink(sink)
{
}

void StartupSequence::status(const QString& text)
{
    if (m_sink)
        m_sink->status(text);
}

bool StartupSequence::scanArguments(const QStringList& arguments)
{
    for (const QString& arg : arguments) {
        const QString a = arg.toLower();
        if (a == QLatin1String("/noeb") || a == QLatin1String("/notheme"))
            continue;
        if (a == QLatin1String("/fr"))
            return true; // later arguments are not examined
    }
    return false;
}

QString StartupSequence::busyMessage()
{
    return DbError::busyMessage();
}

void StartupSequence::preparePrivateDirectory()
{
    const QDir data(m_store.dataDir());
    bool made = false;
    if (m_marker) {
        m_privateDir = data.filePath(QStringLiteral("tempdir"));
        made = QDir().mkpath(m_privateDir) &&
               QFile::setPermissions(m_privateDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    } else {
        m_privateDir = startupProcessTempDir();
        made = !m_privateDir.isEmpty();
        if (!made)
            m_privateDir = QDir(QDir::tempPath()).filePath(QStringLiteral("zephra-XXXXXX"));
    }
    if (!made) {
        if (m_sink)
            m_sink->message(QStringLiteral("error"), QStringLiteral("Unable to create temporary directory ") +
                                                         QDir::toNativeSeparators(m_privateDir));
        return;
    }
    // The engine keeps its own temporary files there.
    qputenv("SQLITE_TMPDIR", QFile::encodeName(m_privateDir));
}

void StartupSequence::removeStaleLayoutFiles()
{
    // A directory without a database keeps none of the program's own settings files. Only
    // those are removed: other .ini files in the directory are not the program's.
    if (m_store.databaseFileExists())
        return;
    QDir dir(m_store.dataDir());
    QStringList names = dir.entryList({QStringLiteral("cfgcol*.ini")}, QDir::Files);
    names << QStringLiteral("qbtolvan.ini");
    for (const QString& n : names)
        dir.remove(n);
}

QString StartupSequence::reasonText() const
{
    const QString reason = DbError::reasonText(static_cast<DbError::Reason>(m_reason));
    return reason.isEmpty() ? m_error : reason;
}

QString StartupSequence::failureText(Outcome outcome) const
{
    switch (outcome) {
    case Outcome::Ready:
        return {};
    case Outcome::Busy:
        return busyMessage();
    case Outcome::Stopped:
        return m_error;
    case Outcome::CannotOpen:
        break;
    }
    const QString reason = reasonText();
    return reason.isEmpty() ? cannotOpenMessage() : cannotOpenMessage() + QLatin1Char('\n') + reason;
}

StartupSequence::Outcome StartupSequence::fail(const DbError& error, Outcome outcome)
{
    m_error = error.userText();
    DbError::Reason reason = error.reason();
    // A file that cannot be opened or written in a directory this user may not write to.
    if (reason == DbError::Reason::CannotOpen || reason == DbError::Reason::ReadOnly || reason == DbError::Reason::Other) {
        const QFileInfo dir(m_store.dataDir());
        const QFileInfo file(m_store.databasePath());
        if ((dir.exists() && !dir.isWritable()) || (file.exists() && !file.isWritable()))
            reason = DbError::Reason::ReadOnly;
    }
    m_reason = static_cast<int>(reason);
    if (reason == DbError::Reason::Busy)
        return Outcome::Busy;
    return outcome;
}

bool StartupSequence::offerRecovery(const QStringList& damagedTables, Outcome& out)
{
    QStringList files;
    for (const QString& t : damagedTables)
        files << t.toUpper() + QStringLiteral(".DAT");
    const QString question =
        QStringLiteral("The data files are damaged: some rows of %1 cannot be read.\n"
                       "Copy every readable row into a fresh database? The damaged file is kept aside.")
            .arg(files.join(QStringLiteral(", ")));
    m_reason = static_cast<int>(DbError::Reason::Damaged);
    out = Outcome::CannotOpen;
    if (!m_sink || !m_sink->message(QStringLiteral("confirm"), question))
        return false;
    status(QStringLiteral("Recovering Data Files ..."));
    const DatabaseRecovery::Result result = DatabaseRecovery::recover(m_store);
    if (!result.ok) {
        m_error = result.error;
        m_reason = static_cast<int>(DbError::Reason::Other);
        return false;
    }
    m_savedCopy = result.damagedCopy;
    m_sink->message(QStringLiteral("info"), QStringLiteral("The readable rows were copied into a fresh database.\n") +
                                                result.summary());
    // Tables lost as a whole are made again, and the fresh file is checked like a new release.
    m_stampDiffers = true;
    m_reason = 0;
    return true;
}

bool StartupSequence::checkIntegrity(Outcome& out)
{
    m_integrityChecked = true;
    QStringList problems;
    QStringList damaged;
    try {
        problems = DatabaseRecovery::quickCheck(m_store.db());
        if (!problems.isEmpty())
            damaged = DatabaseRecovery::damagedTables(m_store.db());
    } catch (const DbError& e) {
        out = fail(e, Outcome::CannotOpen);
        return false;
    }
    if (!damaged.isEmpty())
        return offerRecovery(damaged, out);
    if (problems.isEmpty() && !m_force)
        return true;
    // A server database is never copied aside: the forced rebuild re-makes its indexes in place.
    if (m_store.isServer())
        return true;
    // Damaged indexes (or a forced rebuild) are repaired in place: keep the file as it was.
    m_savedCopy = DatabaseRecovery::copyAside(m_store, QStringLiteral("before-repair"));
    if (m_savedCopy.isEmpty()) {
        m_error = QStringLiteral("The database file could not be copied before its repair.");
        m_reason = 0;
        out = Outcome::CannotOpen;
        return false;
    }
    return true;
}

bool StartupSequence::checkAndRebuild(Outcome& out)
{
    if (!checkIntegrity(out))
        return false;
    try {
        // On a shared server, a second workstation starting now waits until this one has
        // made and upgraded the tables, then finds them made.
        StartupLock lock(m_store);
        m_tablesCreated = CreateTables(m_store) > 0 || m_tablesCreated;
        SeedTables(m_store);
        CheckTables(m_store, m_sink, true, m_force, m_stampDiffers);
        m_rebuilt = true;
        return true;
    } catch (const DbError& e) {
        out = fail(e, Outcome::Stopped);
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
        out = Outcome::Stopped;
    }
    return false;
}

void StartupSequence::setStartupUser()
{
    // Until a login succeeds the current user is the register's supervisor: its first user.
    AppState& state = AppState::instance();
    const QVariant name =
        SqlQuery(m_store.db(), QStringLiteral("SELECT name FROM mnpsmain ORDER BY record LIMIT 1")).scalar();
    if (name.isValid())
        state.userName = name.toString();
    state.userRecord = 0;
    state.userLevel = 9;
}

StartupSequence::Outcome StartupSequence::run(const QStringList& arguments)
{
    const QString dataDir = m_store.dataDir();
    m_error.clear();
    m_reason = 0;
    m_marker = QFileInfo::exists(QDir(dataDir).filePath(markerFileName())) ||
               QFileInfo::exists(QDir(dataDir).filePath(QStringLiteral("sch")));
    AppState::instance().markerFile = m_marker;
    preparePrivateDirectory();
    AppState::instance().privateDir = m_privateDir;

    m_force = scanArguments(arguments);
    if (m_force)
        QFile::remove(QDir(dataDir).filePath(BuildStamp::versionFileName()));

    const QByteArray stored = m_marker ? BuildStamp::current() : BuildStamp::stored(dataDir);
    m_stampDiffers = stored != BuildStamp::current();

    removeStaleLayoutFiles();
    // What processes killed on this machine left behind: scratch-table names, files written
    // beside their targets, private folders under the temporary directory. (A journal the
    // engine left is not a file to remove: opening the database below rolls it back.)
    RemoveStaleScratchFiles(dataDir);
    ProcessScratch::sweepFolder(dataDir);
    ProcessScratch::sweepTempDirs();

    try {
        m_store.open();
    } catch (const DbError& e) {
        return fail(e, Outcome::CannotOpen);
    }

    if (m_force || m_stampDiffers) {
        Outcome out = Outcome::CannotOpen;
        if (!checkAndRebuild(out))
            return out;
    }

    status(QStringLiteral("Creating Common Data Module ..."));
    status(QStringLiteral("Creating Query Module ..."));
    status(QStringLiteral("Closing Queries ..."));
    status(QStringLiteral("Opening Data Files ..."));
    for (;;) {
        try {
            OpenTables(m_store, QStringLiteral("all"), true, m_sink);
            setStartupUser();
            if (!BuildStamp::write(dataDir))
                throw DbError(QStringLiteral("Unable to write ") + BuildStamp::versionFileName(), {},
                              DbError::Reason::ReadOnly);
            break;
        } catch (const DbError& e) {
            // A damaged file found only now is checked (and perhaps recovered) once.
            if (e.reason() != DbError::Reason::Damaged || m_integrityChecked)
                return fail(e, Outcome::CannotOpen);
            Outcome out = Outcome::CannotOpen;
            if (!checkAndRebuild(out))
                return out;
        } catch (const std::exception& e) {
            m_error = QString::fromLocal8Bit(e.what());
            return Outcome::CannotOpen;
        }
    }
    status(QStringLiteral("Opening Report Files ..."));
    try {
        // A missing report template is written from the program's own copy.
        WriteMissingReportTemplates(dataDir);
    } catch (const std::exception&) {
        // the report's own check names the missing file when it is used
    }
    return Outcome::Ready;
}

} // namespace zephra
