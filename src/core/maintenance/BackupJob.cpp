/*
 * Backs up a local SQLite register as a LongJob. It snapshots the database into a scratch folder,
 * builds the archive in a temporary file beside the target, reads that file back, and renames it
 * over the target. Each file enters the archive through backupSourceCallback, which reads it in
 * blocks, checks for cancellation and feeds BackupProgress. BackupProgress turns bytes read into
 * permille progress signals. zip_file_add only registers sources; the reading and compressing
 * happen inside zip_close. PartGuard removes the temporary archive on every exit except success.
 */
#include "core/maintenance/BackupJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/maintenance/BackupFiles.h"
#include "core/base/ProcessScratch.h"
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <zip.h>

namespace zephra {
namespace {

// Applied to every entry in add below.
constexpr zip_uint32_t kBackupDeflateLevel = 6;

// The text of the last error recorded on the archive handle, including one that a source callback
// reported.
QString backupZipError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// The archive's progress: the bytes of the files read into the compressor, of all of them.
struct BackupProgress {
    // Signals go out through this job, so it must be set before any file is read.
    BackupJob* job = nullptr;
    // The sum of the file sizes taken when each file is registered; read counts the bytes actually
    // delivered.
    qint64 total = 0;
    qint64 read = 0;
    // Starts at -1 so the first add always emits.
    qint64 shown = -1;
    // Progress is capped at 999 so that 1000 comes only from run after the rename. With total
    // 2,000,000 and read 1,234,567 it reports 617. A signal goes out only when that figure
    // changes, so at most about a thousand per backup.
    void add(qint64 n)
    {
        read += n;
        const qint64 permille = total > 0 ? std::min<qint64>(999, read * 1000 / total) : 0;
        if (permille != shown) {
            shown = permille;
            Q_EMIT job->progress(permille, 1000, QStringLiteral("Writing Archive"));
        }
    }
};

// A file read into the archive in blocks, counting what is read (the archiver's own file
// source reports how much it has written, which compression makes a fraction of the file).
struct BackupFileSource {
    // The file is opened on ZIP_SOURCE_OPEN, not when the source is made, so only one file is open
    // at a time during zip_close.
    QString path;
    QFile file;
    BackupProgress* progress = nullptr;
    // Filled on failure and handed to libzip when it asks with ZIP_SOURCE_ERROR.
    zip_error_t error{};
};

// libzip drives this source with commands. A return of -1 makes it ask ZIP_SOURCE_ERROR for the
// reason held in src->error. The state belongs to the source from creation and is deleted on
// ZIP_SOURCE_FREE.
zip_int64_t backupSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* src = static_cast<BackupFileSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        src->file.setFileName(src->path);
        if (!src->file.open(QIODevice::ReadOnly)) {
            zip_error_set(&src->error, ZIP_ER_OPEN, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        // Checked for every block, so a cancel stops compression mid-file; ZIP_ER_CANCELLED then
        // makes zip_close fail.
        if (src->progress->job->isCancelled()) {
            zip_error_set(&src->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        // A read of 0 bytes tells libzip the file has ended.
        const qint64 n = src->file.read(static_cast<char*>(data), static_cast<qint64>(length));
        if (n < 0) {
            zip_error_set(&src->error, ZIP_ER_READ, errno);
            return -1;
        }
        src->progress->add(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        src->file.close();
        return 0;
    // Size and modification time come from the file on disk; the entry gets that time.
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        const QFileInfo info(src->path);
        st->size = static_cast<zip_uint64_t>(info.size());
        st->mtime = static_cast<time_t>(info.lastModified().toSecsSinceEpoch());
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, length);
    // The only place a registered state is deleted; after zip_source_function succeeds, add must
    // not delete it.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&src->error);
        delete src;
        return 0;
    // The bitmap lists the commands handled above; -1 ends the list.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// A non-zero return makes libzip abandon zip_close.
int backupCancelCallback(zip_t*, void* state)
{
    return static_cast<BackupJob*>(state)->isCancelled() ? 1 : 0;
}

} // namespace

// Both paths are made absolute when the job is created, so a later change of working directory
// does not move them.
BackupJob::BackupJob(const QString& dataDir, const QString& archivePath, QObject* parent)
    : LongJob(parent), m_dataDir(QDir(dataDir).absolutePath()), m_archive(QFileInfo(archivePath).absoluteFilePath())
{
}

QString BackupJob::serverRegisterMessage(const DatabaseSettings& server)
{
    return QStringLiteral("The register is kept in the database \"%1\" on the PostgreSQL server %2.\n"
                          "Back it up and restore it on the server with its own tools (pg_dump and pg_restore).")
        .arg(server.databaseName(), server.serverText());
}

int BackupJob::run()
{
    // Clears a cancel left from a previous run of the same job.
    resetCancel();
    const DatabaseSettings where = DatabaseSettings::load(m_dataDir);
    if (where.isServer())
        throw DbError(BackupJob::serverRegisterMessage(where));
    const QString dbPath = QDir(m_dataDir).filePath(DataStore::fileName());
    if (!QFileInfo(dbPath).isFile())
        throw DbError(QStringLiteral("There is no database in %1").arg(QDir::toNativeSeparators(m_dataDir)));
    // Only the folder must exist; the archive itself is created or replaced.
    if (!QFileInfo(QFileInfo(m_archive).path()).isDir())
        throw DbError(QStringLiteral("The folder of %1 does not exist").arg(QDir::toNativeSeparators(m_archive)));

    // The scratch folder and the snapshot in it go away with the QTemporaryDir when run returns or
    // throws.
    const std::unique_ptr<QTemporaryDir> scratchDir = ProcessScratch::makeTempDir(QStringLiteral("backup"));
    QTemporaryDir& scratch = *scratchDir;
    if (!scratch.isValid())
        throw DbError(QStringLiteral("Unable to create a temporary folder: ") + scratch.errorString());
    Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(DataStore::fileName()));
    Q_EMIT progress(0, 0, QStringLiteral("Backing Up Data Files"));
    const QString snapshot = scratch.filePath(DataStore::fileName());
    // The archive reads this private copy, which no other connection writes, while the live
    // database stays in use.
    BackupFiles::snapshotDatabase(dbPath, snapshot);
    if (isCancelled())
        throw DbError(QStringLiteral("Cancelled by the user"));

    // What an earlier backup killed meanwhile left beside the archive goes first.
    ProcessScratch::sweepFolder(QFileInfo(m_archive).absolutePath(), QFileInfo(m_archive).fileName());
    QString why;
    // An empty result means no file could be made beside the archive; why holds the reason.
    const QString partName = ProcessScratch::createBeside(m_archive, QString(), &why);
    if (partName.isEmpty())
        throw DbError(QStringLiteral("Unable to write in the folder of %1: %2").arg(QDir::toNativeSeparators(m_archive), why));
    // The part file is removed on every exit, thrown exceptions included, until keep is set after
    // the rename.
    struct PartGuard {
        QString name;
        bool keep = false;
        ~PartGuard()
        {
            if (!keep)
                QFile::remove(name);
        }
    } guard{partName};

    // ZIP_TRUNCATE lets libzip start an empty archive in the part file even though that file may
    // already exist.
    auto* za = static_cast<zip_t*>(
        BackupFiles::openZip(partName, ZIP_CREATE | ZIP_TRUNCATE, QStringLiteral("Unable to create the archive: ")));
    // zip_discard frees the handle without writing before the throw, and the guard then removes
    // the part file.
    auto fail = [&za](const QString& why) {
        zip_discard(za);
        throw DbError(why);
    };
    BackupProgress filesRead;
    filesRead.job = this;
    // Each file becomes one entry. If the source cannot be made, the state is freed here. If the
    // entry cannot be added, zip_source_free deletes the state through ZIP_SOURCE_FREE.
    auto add = [&](const QString& entry, const QString& path) {
        auto* state = new BackupFileSource;
        state->path = path;
        state->progress = &filesRead;
        zip_error_init(&state->error);
        filesRead.total += QFileInfo(path).size();
        zip_source_t* src = zip_source_function(za, backupSourceCallback, state);
        if (!src) {
            zip_error_fini(&state->error);
            delete state;
            fail(QStringLiteral("Unable to read %1: %2").arg(QDir::toNativeSeparators(path), backupZipError(za)));
        }
        // ZIP_FL_OVERWRITE replaces an entry of the same name; names are stored as UTF-8.
        const zip_int64_t idx = zip_file_add(za, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            fail(QStringLiteral("Unable to add %1: %2").arg(entry, backupZipError(za)));
        }
        // Level 6, as zip's default: the archiver's own default for deflate is its slowest, 9,
        // which takes about a third longer for an archive about 1% smaller.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, kBackupDeflateLevel);
        // The zip format keeps a Unix mode in the upper 16 bits of the external attributes; here a
        // regular file readable and writable by owner and group.
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0100660u << 16);
    };
    // The snapshot is stored under the database's own name, so a restore finds it as "zephra.db".
    add(DataStore::fileName(), snapshot);
    // Counts the entries, both for the read-back check and as the result.
    int files = 1;
    for (const QString& name : BackupFiles::otherDataFiles(m_dataDir)) {
        Q_EMIT logLine(QStringLiteral("Processing %1 ...").arg(name));
        add(name, QDir(m_dataDir).filePath(name));
        ++files;
    }
    // Registered just before zip_close, since that call does all the compressing.
    zip_register_cancel_callback_with_state(za, backupCancelCallback, nullptr, this);
    // After a failed close the handle is still valid, so its error is read and fail discards it.
    if (zip_close(za) != 0) {
        const QString why = isCancelled() ? QStringLiteral("Cancelled by the user") : backupZipError(za);
        fail(QStringLiteral("Unable to write the archive: ") + why);
    }

    // Read the new archive back before it replaces the old one.
    int zerr = 0;
    // ZIP_CHECKCONS makes libzip check the archive's directory. A file that will not open gives
    // -1, which never equals files.
    zip_t* check = zip_open(QFile::encodeName(partName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    const zip_int64_t entries = check ? zip_get_num_entries(check, 0) : -1;
    if (check)
        zip_discard(check);
    if (entries != files)
        throw DbError(QStringLiteral("The archive written could not be read back"));

    std::error_code ec;
    // The rename replaces an existing archive, so the target holds either the old archive or the
    // whole new one.
    std::filesystem::rename(QFile::encodeName(partName).toStdString(), QFile::encodeName(m_archive).toStdString(), ec);
    if (ec)
        throw DbError(QStringLiteral("Unable to replace %1: %2")
                          .arg(QDir::toNativeSeparators(m_archive), QString::fromLocal8Bit(ec.message().c_str())));
    // The part file no longer exists under its name, so the guard must not remove anything.
    guard.keep = true;
    Q_EMIT progress(1000, 1000, QStringLiteral("Backup Completed"));
    return files;
}

} // namespace zephra
