#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace zephra {

// What a backup archive holds and the file work backup and restore share. The data files are
// the database "zephra.db", the layout files the program writes ("cfgcol<user>.ini" and
// "qbtolvan.ini"), the report templates "*.rtm" and "version.chk", all plain files of the
// data directory itself. Other files ("database.ini" above all, which would point the
// directory at another register) are neither archived nor restored. The database is never copied
// as a file: it is read and written through the engine (its online backup), so a copy is a
// consistent snapshot even while other workstations are connected.
class BackupFiles {
public:
    static QString defaultArchiveName(const QString& dataDir);
    // True for a plain data file name of the kinds above: no path separators, no "..", no
    // drive or absolute path, no control characters.
    static bool isDataFileName(const QString& name);
    // True for a table this build makes or knows from earlier releases (the engine's own and
    // scratch tables included).
    static bool isKnownTable(const QString& table);
    // The tables of a database file that this build does not know (a newer build's), sorted.
    static QStringList unknownTables(const QString& path);
    // The data files of the directory other than the database, in name order (no links).
    static QStringList otherDataFiles(const QString& dataDir);

    // The archive name rules: empty when `name` is valid, else the warning to show. A valid
    // name without ".ZIP" in it gets ".ZIP" appended (in `name`). For a restore the file must
    // exist ("File not found").
    static QString checkArchiveName(QString& name, bool mustExist);
    // The name the browse dialog chose, with its extension made ".ZIP" (the name up to the
    // first "." of the file part).
    static QString zipNameFromBrowse(const QString& chosen);

    // Copies the database `source` into the file `target` (created or replaced) through the
    // engine, as one consistent read. Throws DbError.
    static void snapshotDatabase(const QString& source, const QString& target);
    // Replaces the content of the live database `target` with that of `source`, as one write
    // transaction of the engine: a process killed meanwhile leaves the old content. Waits up
    // to the busy timeout for other connections. Throws DbError.
    static void replaceDatabase(const QString& source, const QString& target,
                                const std::function<void(int done, int total)>& step = {});
    // Empty when the database file passes the engine's integrity check and is one of ours;
    // else the problem.
    static QString databaseProblem(const QString& path);
    // Waits for and takes the live database's exclusive lock, then lets it go: true when no
    // other connection is reading or writing. On false `error` says why.
    static bool probeExclusiveLock(const QString& path, QString& error);

    // Opens a zip archive with the archiver's flags; throws DbError with `failureText` and the
    // archiver's reason when it cannot. The result is the archiver's handle (zip_t*).
    static void* openZip(const QString& path, int flags, const QString& failureText);
};

} // namespace zephra
