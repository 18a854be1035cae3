#pragma once
#include "core/shell/LongJob.h"
#include <QStringList>

namespace zephra {

// Puts the data files of a backup archive in place of a data directory's own. Nothing is
// written until the whole archive has been read and checked: every entry a plain data file
// name (no folders, "..", absolute paths or links), the database sound by the engine's
// integrity check. Then the current files are kept aside, the database content is replaced
// in one engine transaction under its write lock (a process killed meanwhile leaves the old
// content), the other files are renamed into place, and the start-up checks run on the
// result; any failure puts the kept files back. Runs without widgets, on any thread; the
// caller closes its own connection first and reopens it afterwards.
class RestoreJob : public LongJob {
    Q_OBJECT
public:
    RestoreJob(const QString& dataDir, const QString& archivePath, QObject* parent = nullptr);
    // Returns the number of files restored. Throws DbError with the reason on failure.
    // Cancelling is possible while the archive is checked, not once files are replaced.
    int run();

    // The entries of the archive after the check (empty before run or on refusal).
    const QStringList& entries() const { return m_entries; }

private:
    QString m_dataDir;
    QString m_archive;
    QStringList m_entries;
};

} // namespace zephra
