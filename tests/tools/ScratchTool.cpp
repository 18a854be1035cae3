// Leaves in place what a program killed while working leaves behind, then waits to be killed:
//   zephra_scratch_tool DATA_DIR [write]
// It runs the data side of start-up on DATA_DIR (the engine's private folder), makes the
// scratch files of an export, a report and a backup beside their targets in DATA_DIR and the
// private folders of a backup and a restore under the temporary directory; with "write" it
// also holds a write transaction whose changed pages have reached the database file. Each
// path is printed as "made:PATH", then "stalled".
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/exports/StagedFile.h"
#include "core/startup/AppState.h"
#include "core/base/ProcessScratch.h"
#include "core/startup/StartupSequence.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

void scratchToolMade(const QString& path)
{
    std::printf("made:%s\n", path.toUtf8().constData());
    std::fflush(stdout);
}

void scratchToolFill(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QByteArray(static_cast<int>(bytes), 'x'));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QDir data(args.at(1));
    zephra::DataStore store(data.path());
    zephra::DataStore::setCurrent(&store);
    zephra::StartupSequence startup(store, nullptr);
    if (startup.run({QStringLiteral("zephra")}) != zephra::StartupSequence::Outcome::Ready) {
        std::printf("failed:%s\n", startup.errorText().toUtf8().constData());
        return 1;
    }
    scratchToolMade(startup.privateDir());

    zephra::StagedFile exportFile(data.filePath(QStringLiteral("ADEXPORT.TXT")));
    scratchToolFill(exportFile.scratchPath(), 4096);
    scratchToolMade(exportFile.scratchPath());
    for (const auto& [target, suffix] : {std::pair{QStringLiteral("CONTACT.PDF"), QStringLiteral(".pdf")},
                                         std::pair{QStringLiteral("TOLVANDAT.ZIP"), QString()}}) {
        const QString path = zephra::ProcessScratch::createBeside(data.filePath(target), suffix);
        scratchToolFill(path, 4096);
        scratchToolMade(path);
    }
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (const char* kind : {"backup", "restore"}) {
        folders.push_back(zephra::ProcessScratch::makeTempDir(QLatin1String(kind)));
        scratchToolFill(folders.back()->filePath(QStringLiteral("zephra.db")), 65536);
        scratchToolMade(folders.back()->path());
    }

    if (args.value(2) == QLatin1String("write")) {
        // A page cache of a few pages: the changed pages go to the file before the commit,
        // their old content into the journal.
        QSqlQuery q(store.db());
        q.exec(QStringLiteral("PRAGMA cache_size = 10"));
        q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!q.exec(QStringLiteral("UPDATE contact SET remarks = upper(remarks) || 'changed', name = 'Changed'")))
            return 1;
        scratchToolMade(store.databasePath() + QStringLiteral("-journal"));
    }
    std::printf("stalled\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
