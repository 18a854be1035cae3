#pragma once
#include "core/base/LongJob.h"
#include <QStringList>

namespace zephra {

// Puts the data files of a backup archive in place of a data directory's own. Nothing is
// written until the whole archive has been read and checked: every entry a data file name a
// backup writes (no folders, "..", absolute paths, links or other files), each file other than
// the database within a size cap, the whole within the free space, the database sound by the
// engine's integrity check and not of a newer build than this one. Then the current files are kept aside, the database content is replaced
// in one engine transaction under its write lock (a process killed meanwhile leaves the old
// content), the other files are renamed into place, and the start-up checks run on the
// result; any failure puts the kept files back. Runs without widgets, on any thread; the
// caller closes its own connection first and reopens it afterwards.
class RestoreJob : public LongJob {
    Q_OBJECT
public:
    // How much an archive may hold. The files other than the database (layouts, templates,
    // the build stamp) are small; the disk must keep `keepFree` bytes free after the restore.
    struct Limits {
        qint64 fileCap = 8 * 1024 * 1024;
        int maxEntries = 1000;
        qint64 keepFree = 16 * 1024 * 1024;
    };

    RestoreJob(const QString& dataDir, const QString& archivePath, QObject* parent = nullptr);
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Returns the number of files restored. Throws DbError with the reason on failure.
    // Cancelling is possible while the archive is checked, not once files are replaced.
    int run();

    // The entries of the archive after the check (empty before run or on refusal).
    const QStringList& entries() const { return m_entries; }

private:
    QString m_dataDir;
    QString m_archive;
    QStringList m_entries;
    Limits m_limits;
};

} // namespace zephra
