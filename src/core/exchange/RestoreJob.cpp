/*
 * Restores a data directory from a backup zip in stages. restoreExtractChecked first judges every
 * entry's name, uniqueness, kind and encryption from the central directory, then extracts the
 * entries into a temporary stage folder. run then checks the staged database, takes an exclusive
 * lock on the live one and copies the current files aside into a second temporary folder. It swaps
 * in the staged files: the database through BackupFiles::replaceDatabase and the rest through
 * restorePlaceFile. A start-up check on the result decides success; on a DbError during
 * replacement the kept copies go back, files the archive added are removed, and the error is
 * rethrown.
 */
#include "core/exchange/RestoreJob.h"
#include "core/exchange/BackupJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/exchange/BackupFiles.h"
#include "core/shell/StartupSequence.h"
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <filesystem>
#include <sys/stat.h>
#include <zip.h>

namespace zephra {
namespace {

// Shared by all restore runs so each temporary DataStore gets its own connection name
// ("restore-new-0", "restore-check-1", ...), even when jobs run on several threads at once.
QAtomicInt g_restoreConnectionSerial;

QString restoreZipError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// Puts `from` in place of `to` in one rename (the copy is first made beside the target, so
// the rename stays within one file system and a reader sees the old file or the new one).
void restorePlaceFile(const QString& from, const QString& to)
{
    // Any leftover ".zrestore" copy is removed first, because QFile::copy does not overwrite an
    // existing file.
    const QString beside = to + QStringLiteral(".zrestore");
    QFile::remove(beside);
    if (!QFile::copy(from, beside))
        throw DbError(QStringLiteral("Unable to write %1").arg(QDir::toNativeSeparators(beside)));
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, which QFile::rename would not; the
    // error_code form turns a failure into a DbError instead of a filesystem exception.
    std::filesystem::rename(QFile::encodeName(beside).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (ec) {
        // The half-made copy is dropped so a failed replace leaves only the untouched target.
        QFile::remove(beside);
        throw DbError(QStringLiteral("Unable to replace %1: %2")
                          .arg(QDir::toNativeSeparators(to), QString::fromLocal8Bit(ec.message().c_str())));
    }
}

// Reads every entry of the archive into `stage` after checking its name and kind.
QStringList restoreExtractChecked(const QString& archive, const QString& stage, RestoreJob& job)
{
    // ZIP_CHECKCONS makes libzip check the archive's directory for consistency on open; the Closer
    // discards the handle on every exit, throws included, since nothing is written to the archive.
    auto* za = static_cast<zip_t*>(BackupFiles::openZip(archive, ZIP_RDONLY | ZIP_CHECKCONS,
                                                        QStringLiteral("The file is not a readable zip archive: ")));
    struct Closer {
        zip_t* za;
        ~Closer() { zip_discard(za); }
    } closer{za};

    // First pass: only directory data is read, so a refused archive leaves nothing in the stage
    // folder.
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QStringList names;
    QSet<QString> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        // An entry whose name cannot be read becomes an empty string and is judged by
        // isDataFileName like any other.
        const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!BackupFiles::isDataFileName(name))
            throw DbError(QStringLiteral("The archive holds an entry that is not a data file: \"%1\"").arg(name));
        // Names are compared lower-cased, so "Data.db" and "data.db" count as the same entry.
        if (seen.contains(name.toLower()))
            throw DbError(QStringLiteral("The archive holds \"%1\" twice").arg(name));
        seen.insert(name.toLower());
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Only entries made on Unix carry a file mode, in the upper 16 bits of the external
        // attributes; a mode with type bits other than regular (a symbolic link, a directory) is
        // refused, while a type of 0 or a non-Unix entry passes.
        if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const zip_uint32_t mode = attributes >> 16;
            if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
                throw DbError(QStringLiteral("The archive entry \"%1\" is not a plain file").arg(name));
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw DbError(QStringLiteral("Unable to read \"%1\": %2").arg(name, restoreZipError(za)));
        // The encryption field counts only when its valid bit is set.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw DbError(QStringLiteral("The archive entry \"%1\" is encrypted").arg(name));
        names << name;
    }
    if (!seen.contains(DataStore::fileName()))
        throw DbError(QStringLiteral("The archive holds no database (%1)").arg(DataStore::fileName()));

    // Second pass: extraction in the same order as the first, so index i matches names.at(i); done
    // counts finished entries for the progress signal.
    int done = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names.at(static_cast<int>(i));
        Q_EMIT job.logLine(QStringLiteral("Checking %1 ...").arg(name));
        Q_EMIT job.progress(done, count, QStringLiteral("Checking Archive"));
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!zf)
            throw DbError(QStringLiteral("Unable to read \"%1\": %2").arg(name, restoreZipError(za)));
        QFile out(QDir(stage).filePath(name));
        if (!out.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            throw DbError(QStringLiteral("Unable to write %1").arg(out.fileName()));
        }
        // One 64 KiB buffer is reused for every chunk of the entry.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        zip_int64_t n = 0;
        while ((n = zip_fread(zf, buffer.data(), static_cast<zip_uint64_t>(buffer.size()))) > 0) {
            if (out.write(buffer.constData(), n) != n) {
                zip_fclose(zf);
                throw DbError(QStringLiteral("Unable to write %1").arg(out.fileName()));
            }
            // Cancelling is checked after every chunk; the partly written file stays in the stage
            // folder, which QTemporaryDir removes when run leaves.
            if (job.isCancelled()) {
                zip_fclose(zf);
                throw DbError(QStringLiteral("Cancelled by the user"));
            }
        }
        // A damaged entry fails its checksum at the end of the read.
        const QString why = n < 0 ? QString::fromUtf8(zip_error_strerror(zip_file_get_error(zf))) : QString();
        // The error text was taken before this close, since the error belongs to the file handle.
        zip_fclose(zf);
        if (n < 0)
            throw DbError(QStringLiteral("The archive entry \"%1\" is damaged: %2").arg(name, why));
        ++done;
    }
    return names;
}

} // namespace

// Both paths are made absolute here, so later changes of the working directory do not move the
// job's target.
RestoreJob::RestoreJob(const QString& dataDir, const QString& archivePath, QObject* parent)
    : LongJob(parent), m_dataDir(QDir(dataDir).absolutePath()), m_archive(QFileInfo(archivePath).absoluteFilePath())
{
}

int RestoreJob::run()
{
    // Clears an earlier cancel request and the entry list, so a refusal leaves entries() empty.
    resetCancel();
    m_entries.clear();
    const DatabaseSettings where = DatabaseSettings::load(m_dataDir);
    // A database held by a server is refused before the archive is even opened, with the same
    // message a backup gives.
    if (where.isServer())
        throw DbError(BackupJob::serverRegisterMessage(where));
    const QDir data(m_dataDir);
    const QString livePath = data.filePath(DataStore::fileName());
    if (!QFileInfo(m_archive).isFile())
        throw DbError(QStringLiteral("File not found"));

    // 1. Read and check the whole archive; nothing of the data directory is touched yet.
    QTemporaryDir stage;
    // keep receives the copies of the current files; both folders are deleted when run returns or
    // throws, so the kept copies last exactly as long as a rollback may need them.
    QTemporaryDir keep;
    if (!stage.isValid() || !keep.isValid())
        throw DbError(QStringLiteral("Unable to create a temporary folder"));
    const QStringList names = restoreExtractChecked(m_archive, stage.path(), *this);
    // An empty text means the staged database passed the check; any other text is the reason it
    // failed.
    const QString problem = BackupFiles::databaseProblem(stage.filePath(DataStore::fileName()));
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("The archived database is damaged: ") + problem);
    // The last point where cancelling is honoured; from here the replacement runs to success or to
    // rollback.
    if (isCancelled())
        throw DbError(QStringLiteral("Cancelled by the user"));

    // 2. No other workstation may be reading or writing meanwhile.
    QString lockError;
    if (!QFileInfo(livePath).isFile()) {
        // A directory without a database gets an empty one to restore into.
        DataStore fresh(m_dataDir, QStringLiteral("restore-new-%1").arg(g_restoreConnectionSerial.fetchAndAddRelaxed(1)));
        // Opening a DataStore on the directory creates the database, so the lock probe and the
        // snapshot below have a file; its connection closes when the block ends.
        fresh.open();
    }
    if (!BackupFiles::probeExclusiveLock(livePath, lockError))
        throw DbError(QStringLiteral("The data files are in use by another workstation: ") + lockError);

    // 3. Keep the current files aside.
    Q_EMIT logLine(QStringLiteral("Keeping the current data files ..."));
    // The database is copied through snapshotDatabase, the other data files by plain copy; any
    // failure throws here, before a live file is touched.
    BackupFiles::snapshotDatabase(livePath, keep.filePath(DataStore::fileName()));
    const QStringList keptFiles = BackupFiles::otherDataFiles(m_dataDir);
    for (const QString& name : keptFiles) {
        if (!QFile::copy(data.filePath(name), keep.filePath(name)))
            throw DbError(QStringLiteral("Unable to keep a copy of %1").arg(name));
    }

    // 4. Put the archived files in place; 5. the start-up checks on the result.
    QStringList added;
    // Only DbError triggers the rollback below; added collects files that did not exist before, so
    // the rollback deletes them instead of leaving archive files behind.
    try {
        Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(DataStore::fileName()));
        const QString restoring = QStringLiteral("Restoring %1").arg(DataStore::fileName());
        BackupFiles::replaceDatabase(stage.filePath(DataStore::fileName()), livePath,
                                     [this, &restoring](int done, int total) { Q_EMIT progress(done, total, restoring); });
        for (const QString& name : names) {
            if (name == DataStore::fileName())
                continue;
            Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(name));
            // Tested before placing, since after restorePlaceFile the file always exists.
            if (!QFileInfo::exists(data.filePath(name)))
                added << name;
            restorePlaceFile(stage.filePath(name), data.filePath(name));
        }
        Q_EMIT logLine(QStringLiteral("Running the start-up checks ..."));
        // A fresh connection runs the same start-up sequence on the restored files; any outcome
        // other than Ready counts as failure and brings the kept files back.
        DataStore check(m_dataDir, QStringLiteral("restore-check-%1").arg(g_restoreConnectionSerial.fetchAndAddRelaxed(1)));
        StartupSequence startup(check, nullptr);
        if (startup.run({}) != StartupSequence::Outcome::Ready)
            throw DbError(QStringLiteral("The restored data failed the start-up checks: ") + startup.errorText());
    } catch (const DbError& e) {
        Q_EMIT logLine(QStringLiteral("Putting the kept data files back ..."));
        try {
            // A failure while putting things back is joined to the first error, so the caller gets
            // both reasons.
            BackupFiles::replaceDatabase(keep.filePath(DataStore::fileName()), livePath);
            for (const QString& name : keptFiles)
                restorePlaceFile(keep.filePath(name), data.filePath(name));
            for (const QString& name : added)
                QFile::remove(data.filePath(name));
        } catch (const DbError& again) {
            throw DbError(e.message() + QStringLiteral("; the kept files could not all be put back: ") + again.message());
        }
        // After a successful rollback the original error goes on to the caller unchanged.
        throw;
    }
    // Set only on success; the count includes the database itself.
    m_entries = names;
    return static_cast<int>(names.size());
}

} // namespace zephra
