/*
 * Restores a data directory from a backup zip in stages. run refuses a server setup or a missing
 * archive, unpacks and checks every entry into a temporary stage folder, checks the staged
 * database for damage and for a newer build, and only then creates a database if none exists and
 * probes the exclusive lock. It copies the live database and the other data files into a second
 * temporary folder, moves the staged files in and runs the start-up sequence on a new connection.
 * A DbError thrown after the copies exist puts the kept files back and removes files the archive
 * added before it is rethrown.
 */
#include "core/maintenance/RestoreJob.h"
#include "core/maintenance/BackupJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/maintenance/BackupFiles.h"
#include "core/startup/BuildStamp.h"
#include "core/base/ProcessScratch.h"
#include "core/startup/StartupSequence.h"
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace zephra {
namespace {

// Each DataStore opened here takes the next value, so the connection names "restore-new-N" and
// "restore-check-N" differ within the process even across repeated runs.
QAtomicInt g_restoreConnectionSerial;

// Turns libzip's last error on the archive handle into text for the DbError messages below.
QString restoreZipError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// Puts `from` in place of `to` in one rename (the copy is first made beside the target, so
// the rename stays within one file system and a reader sees the old file or the new one). The
// file is the group's, as every data file (0660).
void restorePlaceFile(const QString& from, const QString& to)
{
    QString why;
    // An empty path means the scratch file could not be made, and `why` then holds the reason for
    // the message.
    const QString beside = ProcessScratch::createBeside(to, QString(), &why);
    if (beside.isEmpty())
        throw DbError(QStringLiteral("Unable to write in %1: %2").arg(QDir::toNativeSeparators(QFileInfo(to).path()), why));
    QFile in(from);
    QFile out(beside);
    bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Copies in 64 KiB chunks; an empty chunk before the end (a failed read) or a short write ends
    // the loop with `copied` false.
    while (copied && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // A write that fails only when flushed still counts as a failure, before the file is closed
    // and renamed.
    copied = copied && out.flush();
    out.close();
    if (!copied) {
        // The scratch copy is removed on failure, so no partial file stays beside the target.
        QFile::remove(beside);
        throw DbError(QStringLiteral("Unable to write %1").arg(QDir::toNativeSeparators(to)));
    }
    std::error_code ec;
    // Both paths go through the platform file-name encoding, so std::filesystem names the same
    // files QFile wrote and reads.
    std::filesystem::rename(QFile::encodeName(beside).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (ec) {
        QFile::remove(beside);
        throw DbError(QStringLiteral("Unable to replace %1: %2")
                          .arg(QDir::toNativeSeparators(to), QString::fromLocal8Bit(ec.message().c_str())));
    }
}

QString restoreMegabytes(qint64 bytes)
{
    // Binary megabytes with one decimal: 16777216 bytes gives "16.0 MB", 1572864 gives "1.5 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// The free space of the disk holding `path` (-1 when unknown).
qint64 restoreFreeSpace(const QString& path, QByteArray* device)
{
    const QStorageInfo disk(path);
    // A disk that cannot be determined gives -1, and restoreCheckSpace then skips the check for
    // that disk.
    if (!disk.isValid())
        return -1;
    if (device)
        *device = disk.device() + disk.rootPath().toUtf8();
    return disk.bytesAvailable();
}

// Refuses an archive whose files would not fit: its files are unpacked into the temporary
// folder beside a copy of the current files, and the database is replaced in one transaction,
// whose journal holds the pages it overwrites.
void restoreCheckSpace(const QString& dataDir, const QString& stage, qint64 newDb, qint64 newOthers,
                       const RestoreJob::Limits& limits)
{
    const qint64 liveDb = QFileInfo(QDir(dataDir).filePath(DataStore::fileName())).size();
    qint64 liveOthers = 0;
    for (const QString& name : BackupFiles::otherDataFiles(dataDir))
        liveOthers += QFileInfo(QDir(dataDir).filePath(name)).size();
    // The temporary folders hold the unpacked archive and the kept copies of the current files at
    // the same time.
    const qint64 tempNeed = newDb + newOthers + liveDb + liveOthers;
    // Database growth beyond its current size, plus up to its current size again for the journal,
    // plus the other new files. Live 100 MB, new 150 MB, others 2 MB: 50 + 100 + 2 = 152 MB; new
    // 80 MB instead: 0 + 80 + 2 = 82 MB.
    const qint64 dataNeed = std::max<qint64>(newDb - liveDb, 0) + std::min(newDb, liveDb) + newOthers;
    QByteArray tempDisk, dataDisk;
    const qint64 tempFree = restoreFreeSpace(stage, &tempDisk);
    const qint64 dataFree = restoreFreeSpace(dataDir, &dataDisk);
    auto refuse = [&](qint64 need, qint64 free, const QString& where) {
        throw DbError(QStringLiteral("The archive's data files do not fit the free space: the restore needs %1 in %2, "
                                     "which has %3 free.")
                          .arg(restoreMegabytes(need + limits.keepFree), QDir::toNativeSeparators(where),
                               restoreMegabytes(free)));
    };
    // On one disk both needs add up against its free space: 152 MB data plus 180 MB temporary plus
    // keepFree 16 MB must not exceed it. On two disks each is checked alone, and a disk whose free
    // space is unknown is not checked.
    if (tempFree >= 0 && dataFree >= 0 && tempDisk == dataDisk) {
        if (tempNeed + dataNeed + limits.keepFree > dataFree)
            refuse(tempNeed + dataNeed, dataFree, dataDir);
        return;
    }
    if (tempFree >= 0 && tempNeed + limits.keepFree > tempFree)
        refuse(tempNeed, tempFree, QFileInfo(stage).path());
    if (dataFree >= 0 && dataNeed + limits.keepFree > dataFree)
        refuse(dataNeed, dataFree, dataDir);
}

// Reads every entry of the archive into `stage` after checking its name, kind and size, and
// that the whole fits the free space.
QStringList restoreExtractChecked(const QString& archive, const QString& dataDir, const QString& stage, RestoreJob& job,
                                  const RestoreJob::Limits& limits)
{
    // ZIP_CHECKCONS asks libzip to check the archive's directory for consistency when it opens, so
    // a damaged archive fails here.
    auto* za = static_cast<zip_t*>(BackupFiles::openZip(archive, ZIP_RDONLY | ZIP_CHECKCONS,
                                                        QStringLiteral("The file is not a readable zip archive: ")));
    // zip_discard closes the archive without writing anything back, on every path out, the throws
    // included.
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    const zip_int64_t count = zip_get_num_entries(za, 0);
    // The entry count is checked before any entry is looked at, so a huge directory is refused at
    // once (1000 entries by default).
    if (count > limits.maxEntries)
        throw DbError(QStringLiteral("The archive holds %1 files: a backup holds at most %2").arg(count).arg(limits.maxEntries));
    QStringList names;
    QList<qint64> sizes;
    QSet<QString> seen;
    qint64 newDb = 0;
    qint64 newOthers = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A missing name becomes an empty string and goes through the same name check.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!BackupFiles::isDataFileName(name))
            throw DbError(QStringLiteral("The archive holds an entry that is not a data file: \"%1\"").arg(name));
        // Names are compared lower-cased, so "A.db" and "a.db", which would be one file on a
        // case-insensitive file system, count as one name given twice.
        if (seen.contains(name.toLower()))
            throw DbError(QStringLiteral("The archive holds \"%1\" twice").arg(name));
        seen.insert(name.toLower());
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the high 16 bits hold the file mode; a type of zero (none
            // recorded) is let through, any other type but a regular file, such as a link or
            // folder, is refused.
            const zip_uint32_t mode = attributes >> 16;
            if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
                throw DbError(QStringLiteral("The archive entry \"%1\" is not a plain file").arg(name));
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw DbError(QStringLiteral("Unable to read \"%1\": %2").arg(name, restoreZipError(za)));
        // Encryption is refused only when the stat says it knows the method; an entry without that
        // field goes on.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw DbError(QStringLiteral("The archive entry \"%1\" is encrypted").arg(name));
        // A size no disk holds (beyond 256 TB) is a damaged or forged entry.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > (zip_uint64_t(1) << 48))
            throw DbError(QStringLiteral("The archive entry \"%1\" does not state a size it can have").arg(name));
        const qint64 size = qint64(st.size);
        // The database is exempt from fileCap; its size counts only in the free-space check,
        // together with the other files' total.
        const bool database = name == DataStore::fileName();
        if (!database && size > limits.fileCap)
            throw DbError(QStringLiteral("The archive entry \"%1\" is too large for a data file of its kind (%2, at most %3)")
                              .arg(name, restoreMegabytes(size), restoreMegabytes(limits.fileCap)));
        (database ? newDb : newOthers) += size;
        names << name;
        sizes << size;
    }
    // Name checks passed but the database may still be absent; an archive of layouts alone is
    // refused here.
    if (!seen.contains(DataStore::fileName()))
        throw DbError(QStringLiteral("The archive holds no database (%1)").arg(DataStore::fileName()));
    // The space check runs after every entry's size is known and before a single byte is unpacked.
    restoreCheckSpace(dataDir, stage, newDb, newOthers, limits);

    // Second pass: `names` and `sizes` hold the first pass's results at the same index as the
    // archive entry.
    int done = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names.at(static_cast<int>(i));
        const qint64 declared = sizes.at(static_cast<int>(i));
        Q_EMIT job.logLine(QStringLiteral("Checking %1 ...").arg(name));
        Q_EMIT job.progress(done, count, QStringLiteral("Checking Archive"));
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!zf)
            throw DbError(QStringLiteral("Unable to read \"%1\": %2").arg(name, restoreZipError(za)));
        struct FileCloser {
            zip_file_t* zf;
            ~FileCloser() { zip_fclose(zf); }
        } fileCloser{zf};
        QFile out(QDir(stage).filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            throw DbError(QStringLiteral("Unable to write %1").arg(out.fileName()));
        // 64 KiB read buffer; Qt::Uninitialized skips filling it, as every byte used comes from
        // zip_fread first.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        zip_int64_t n = 0;
        qint64 written = 0;
        while ((n = zip_fread(zf, buffer.data(), static_cast<zip_uint64_t>(buffer.size()))) > 0) {
            // An entry that unpacks to more than it declared is refused as soon as it does.
            written += n;
            if (written > declared)
                throw DbError(QStringLiteral("The archive entry \"%1\" is damaged: it holds more than its stated size")
                                  .arg(name));
            if (out.write(buffer.constData(), n) != n)
                throw DbError(QStringLiteral("Unable to write %1").arg(out.fileName()));
            // Cancelling is checked after each chunk; the stage folder is removed by its owner
            // when the exception leaves run.
            if (job.isCancelled())
                throw DbError(QStringLiteral("Cancelled by the user"));
        }
        // A damaged entry fails its checksum at the end of the read.
        if (n < 0)
            throw DbError(QStringLiteral("The archive entry \"%1\" is damaged: %2")
                              .arg(name, QString::fromUtf8(zip_error_strerror(zip_file_get_error(zf)))));
        // Counts finished entries for the next progress signal; the last entry's completion is not
        // signalled here.
        ++done;
    }
    return names;
}

// Why the archive cannot be restored by this build: a later build stamp, or tables this
// build does not know. Empty when it can.
QString restoreNewerBuildProblem(const QString& stage)
{
    // An empty stored version shows as "unknown" in the messages; what isLaterThanThisBuild makes
    // of it decides whether the first refusal applies.
    const QString theirs = BuildStamp::storedVersion(stage);
    const QString stamps = QStringLiteral("the archive's build %1, this build %2")
                               .arg(theirs.isEmpty() ? QStringLiteral("unknown") : theirs, BuildStamp::version());
    if (BuildStamp::isLaterThanThisBuild(theirs))
        return QStringLiteral("The archive was made by a newer build of the program (%1). Restore it with that "
                              "build or a later one.")
            .arg(stamps);
    // Even when the stamp is not later, tables this build does not know refuse the archive; the
    // message lists the first five of them.
    const QStringList unknown = BackupFiles::unknownTables(QDir(stage).filePath(DataStore::fileName()));
    if (!unknown.isEmpty())
        return QStringLiteral("The archived database holds tables this build does not know (%1): it was made by a "
                              "newer build of the program (%2). Restore it with that build or a later one.")
            .arg(unknown.mid(0, 5).join(QStringLiteral(", ")), stamps);
    return {};
}

} // namespace

// Both paths are made absolute once, so later use does not depend on the current directory.
RestoreJob::RestoreJob(const QString& dataDir, const QString& archivePath, QObject* parent)
    : LongJob(parent), m_dataDir(QDir(dataDir).absolutePath()), m_archive(QFileInfo(archivePath).absoluteFilePath())
{
}

int RestoreJob::run()
{
    // A cancel left from an earlier run is cleared, and entries are emptied so a refused run
    // leaves them empty.
    resetCancel();
    m_entries.clear();
    const DatabaseSettings where = DatabaseSettings::load(m_dataDir);
    // Only a local data directory is restored; a server setup is refused with the same message the
    // backup job gives.
    if (where.isServer())
        throw DbError(BackupJob::serverRegisterMessage(where));
    const QDir data(m_dataDir);
    const QString livePath = data.filePath(DataStore::fileName());
    if (!QFileInfo(m_archive).isFile())
        throw DbError(QStringLiteral("File not found: ") + QDir::toNativeSeparators(m_archive));

    // 1. Read and check the whole archive; nothing of the data directory is touched yet.
    const std::unique_ptr<QTemporaryDir> stageDir = ProcessScratch::makeTempDir(QStringLiteral("restore"));
    const std::unique_ptr<QTemporaryDir> keepDir = ProcessScratch::makeTempDir(QStringLiteral("restore"));
    QTemporaryDir& stage = *stageDir;
    QTemporaryDir& keep = *keepDir;
    if (!stage.isValid() || !keep.isValid())
        throw DbError(QStringLiteral("Unable to create a temporary folder"));
    // Steps 1 reads only the archive and stat data of the data directory, so any refusal up to the
    // lock leaves the directory untouched.
    const QStringList names = restoreExtractChecked(m_archive, m_dataDir, stage.path(), *this, m_limits);
    const QString problem = BackupFiles::databaseProblem(stage.filePath(DataStore::fileName()));
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("The archived database is damaged: ") + problem);
    const QString newer = restoreNewerBuildProblem(stage.path());
    if (!newer.isEmpty())
        throw DbError(newer);
    if (isCancelled())
        throw DbError(QStringLiteral("Cancelled by the user"));

    // 2. No other workstation may be reading or writing meanwhile.
    QString lockError;
    // Creating the empty database gives the lock probe and replaceDatabase a file to work on;
    // `fresh` closes at the end of this block, before the probe.
    if (!QFileInfo(livePath).isFile()) {
        // A directory without a database gets an empty one to restore into.
        DataStore fresh(m_dataDir, QStringLiteral("restore-new-%1").arg(g_restoreConnectionSerial.fetchAndAddRelaxed(1)));
        fresh.open();
    }
    // The lock is probed after all checks, so a busy directory is reported only for an archive
    // that would otherwise be restored.
    if (!BackupFiles::probeExclusiveLock(livePath, lockError))
        throw DbError(QStringLiteral("The data files are in use by another workstation: ") + lockError);

    // 3. Keep the current files aside.
    Q_EMIT logLine(QStringLiteral("Keeping the current data files ..."));
    BackupFiles::snapshotDatabase(livePath, keep.filePath(DataStore::fileName()));
    // The list of other files is taken before anything is placed, so the put-back restores exactly
    // the files that existed.
    const QStringList keptFiles = BackupFiles::otherDataFiles(m_dataDir);
    for (const QString& name : keptFiles) {
        if (!QFile::copy(data.filePath(name), keep.filePath(name)))
            throw DbError(QStringLiteral("Unable to keep a copy of %1").arg(name));
    }

    // 4. Put the archived files in place; 5. the start-up checks on the result.
    QStringList added;
    try {
        Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(DataStore::fileName()));
        const QString restoring = QStringLiteral("Restoring %1").arg(DataStore::fileName());
        BackupFiles::replaceDatabase(stage.filePath(DataStore::fileName()), livePath,
                                     [this, &restoring](int done, int total) { Q_EMIT progress(done, total, restoring); });
        for (const QString& name : names) {
            if (name == DataStore::fileName())
                continue;
            Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(name));
            // A file the directory did not have is noted before it is placed, so a put-back can
            // remove it again.
            if (!QFileInfo::exists(data.filePath(name)))
                added << name;
            restorePlaceFile(stage.filePath(name), data.filePath(name));
        }
        Q_EMIT logLine(QStringLiteral("Running the start-up checks ..."));
        // The check opens its own connection on the restored files, with a new serial so its name
        // differs from `fresh`'s.
        DataStore check(m_dataDir, QStringLiteral("restore-check-%1").arg(g_restoreConnectionSerial.fetchAndAddRelaxed(1)));
        StartupSequence startup(check, nullptr);
        if (startup.run({}) != StartupSequence::Outcome::Ready)
            throw DbError(QStringLiteral("The restored data failed the start-up checks: ") + startup.errorText());
    } catch (const DbError& e) {
        Q_EMIT logLine(QStringLiteral("Putting the kept data files back ..."));
        try {
            // The kept snapshot goes back the same way the archive's database came in, in one
            // transaction.
            BackupFiles::replaceDatabase(keep.filePath(DataStore::fileName()), livePath);
            for (const QString& name : keptFiles)
                restorePlaceFile(keep.filePath(name), data.filePath(name));
            for (const QString& name : added)
                QFile::remove(data.filePath(name));
        } catch (const DbError& again) {
            // When the put-back fails too, both reasons go into one message, so the caller knows
            // the directory may hold a mix.
            throw DbError(e.message() + QStringLiteral("; the kept files could not all be put back: ") + again.message());
        }
        // After a full put-back the original failure is rethrown unchanged.
        throw;
    }
    // Entries are set only after the start-up checks passed, so a failed restore leaves them
    // empty.
    m_entries = names;
    return static_cast<int>(names.size());
}

} // namespace zephra
