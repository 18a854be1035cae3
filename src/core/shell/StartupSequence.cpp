/*
 * Runs the data side of start-up as one ordered pass inside `run`. It detects the marker file,
 * prepares a private temporary directory and points the engine at it, and reads the force-rebuild
 * switch. It then compares the stored build stamp with this build's stamp, removes leftover layout
 * files, and opens the store. When forced or when the stamps differ, it creates, seeds and checks
 * the tables before opening them all, and it writes the stamp only after that succeeds. `m_marker`
 * must be set before the private directory is chosen, and failures leave their text in `m_error`
 * beside the returned outcome.
 */
#include "core/shell/StartupSequence.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/TableOpener.h"
#include "core/reports/ReportTemplates.h"
#include "core/shell/AppState.h"
#include "core/shell/BuildStamp.h"
#include "core/shell/StatusSink.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace zephra {

// The store is held by reference and must outlive this object; `sink` may be null, and then status
// text and messages are dropped.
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
        // Switches match without regard to case, so "/FR" forces a rebuild like "/fr".
        const QString a = arg.toLower();
        if (a == QLatin1String("/noeb") || a == QLatin1String("/notheme"))
            continue;
        // The first "/fr" decides; arguments after it are not looked at.
        if (a == QLatin1String("/fr"))
            return true; // later arguments are not examined
    }
    return false;
}

void StartupSequence::preparePrivateDirectory()
{
    const QDir data(m_store.dataDir());
    // With a marker file, the directory is "tempdir" inside the data directory; otherwise it is
    // one fixed name under the system temporary path.
    m_privateDir = m_marker ? data.filePath(QStringLiteral("tempdir"))
                            : QDir(QDir::tempPath()).filePath(QStringLiteral("zephra-tempdir"));
    // `mkpath` also succeeds when the directory already exists. On failure `SQLITE_TMPDIR` stays
    // unset, but `m_privateDir` keeps the path and `run` still publishes it.
    if (!QDir().mkpath(m_privateDir)) {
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
    // Entries that do not exist, such as a missing "qbtolvan.ini", make `remove` return false,
    // which is ignored.
    QStringList names = dir.entryList({QStringLiteral("cfgcol*.ini")}, QDir::Files);
    names << QStringLiteral("qbtolvan.ini");
    for (const QString& n : names)
        dir.remove(n);
}

StartupSequence::Outcome StartupSequence::run(const QStringList& arguments)
{
    const QString dataDir = m_store.dataDir();
    // The marker counts under either name, "sch." or "sch".
    m_marker = QFileInfo::exists(QDir(dataDir).filePath(markerFileName())) ||
               QFileInfo::exists(QDir(dataDir).filePath(QStringLiteral("sch")));
    AppState::instance().markerFile = m_marker;
    preparePrivateDirectory();
    AppState::instance().privateDir = m_privateDir;

    m_force = scanArguments(arguments);
    // Removing version.chk makes `BuildStamp::stored` fall back to its default text, so later
    // starts see a differing stamp until a full start writes it again.
    if (m_force)
        QFile::remove(QDir(dataDir).filePath(BuildStamp::versionFileName()));

    // With a marker the stored stamp is taken as this build's, so `m_stampDiffers` is false and
    // only the switch can cause a rebuild. Without version.chk, the default buffer never equals
    // `current()`, so a rebuild runs.
    const QByteArray stored = m_marker ? BuildStamp::current() : BuildStamp::stored(dataDir);
    m_stampDiffers = stored != BuildStamp::current();

    // Runs before `open`, so `databaseFileExists` reports the directory as it was before opening.
    removeStaleLayoutFiles();

    try {
        m_store.open();
    } catch (const DbError& e) {
        m_error = e.userText();
        return Outcome::CannotOpen;
    }

    // Tables are created, then seeded, then checked, in that order. `m_rebuilt` is set only after
    // all three return.
    if (m_force || m_stampDiffers) {
        try {
            CreateTables(m_store);
            SeedTables(m_store);
            CheckTables(m_store, m_sink, true, m_force, m_stampDiffers);
            m_rebuilt = true;
        } catch (const DbError& e) {
            m_error = e.userText();
            return Outcome::Stopped;
        } catch (const std::exception& e) {
            m_error = QString::fromLocal8Bit(e.what());
            return Outcome::Stopped;
        }
    }

    // The four status texts go out back to back, with no work between them.
    status(QStringLiteral("Creating Common Data Module ..."));
    status(QStringLiteral("Creating Query Module ..."));
    status(QStringLiteral("Closing Queries ..."));
    status(QStringLiteral("Opening Data Files ..."));
    try {
        // The stamp is written only after every table opened. A failed open leaves the old stamp
        // in place, so the next start rebuilds again.
        OpenTables(m_store, QStringLiteral("all"), true, m_sink);
        if (!BuildStamp::write(dataDir))
            throw DbError(QStringLiteral("Unable to write ") + BuildStamp::versionFileName());
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
        return Outcome::CannotOpen;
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
