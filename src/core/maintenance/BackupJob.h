#pragma once
#include "core/datastore/DatabaseSettings.h"
#include "core/base/LongJob.h"

namespace zephra {

// Writes the data files of a data directory into a zip archive (deflate): a consistent
// snapshot of the database and the layout, template and build-stamp files. The archive is
// written to a temporary file beside the target and renamed over it only when complete, so
// an existing archive is replaced by a whole one or not at all. Runs without widgets, on any
// thread (it opens its own connections).
class BackupJob : public LongJob {
    Q_OBJECT
public:
    BackupJob(const QString& dataDir, const QString& archivePath, QObject* parent = nullptr);
    // Returns the number of files archived. Throws DbError with the reason on failure (the
    // target is then untouched) or when cancelled.
    int run();
    // Why a register on a database server is not backed up (or restored) here.
    static QString serverRegisterMessage(const DatabaseSettings& server);

private:
    QString m_dataDir;
    QString m_archive;
};

} // namespace zephra
