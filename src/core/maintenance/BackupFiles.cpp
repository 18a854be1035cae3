/*
 * Provides the file work that backup and restore share: deciding by name which directory entries
 * are data files, checking a database file's tables and integrity, and copying whole databases
 * through SQLite's online backup API. BackupConnection owns one sqlite3 handle with a busy
 * timeout, closes it on every exit, and throws DbError when it cannot open. Each helper opens its
 * own connections. snapshotDatabase and replaceDatabase both run backupCopy and differ only in
 * open flags and in stepping. databaseProblem and probeExclusiveLock catch DbError and turn it
 * into returned text. openZip wraps libzip's open and reports failure the same way.
 */
#include "core/maintenance/BackupFiles.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/startup/BuildStamp.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <zip.h>

namespace zephra {
namespace {

// Milliseconds each connection waits on a locked database before the engine reports SQLITE_BUSY,
// so 30 seconds.
constexpr int kBackupBusyMs = 30000;

// One engine connection of the C library, closed whatever way the scope is left.
class BackupConnection {
public:
    // sqlite3_open_v2 can hand back a handle even when it fails. The reason is taken from that
    // handle when there is one, then the handle is closed. A constructed object therefore always
    // holds an open connection.
    BackupConnection(const QString& path, int flags)
    {
        const QByteArray p = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(p.constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A null handle means the engine could not allocate one, so only the result code can
            // describe the failure.
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(m_db);
            m_db = nullptr;
            throw DbError(QStringLiteral("Unable to open %1: %2").arg(QDir::toNativeSeparators(path), why));
        }
        sqlite3_busy_timeout(m_db, kBackupBusyMs);
    }
    ~BackupConnection() { sqlite3_close(m_db); }
    BackupConnection(const BackupConnection&) = delete;
    BackupConnection& operator=(const BackupConnection&) = delete;
    sqlite3* get() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    // Runs SQL that returns no rows. The engine's own message is preferred and is freed before the
    // throw, and DbError also carries the statement text.
    void exec(const char* sql)
    {
        char* msg = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            const QString why = msg ? QString::fromUtf8(msg) : error();
            sqlite3_free(msg);
            throw DbError(why, QString::fromUtf8(sql));
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// With no step callback, one step of -1 pages copies everything. With a callback, steps of 16
// pages report (pages done, total) after each one. For 40 pages the reports are 16/40, 32/40,
// 40/40, the last on SQLITE_DONE. BUSY or LOCKED ends the loop at once. Only SQLITE_DONE counts as
// success.
void backupCopy(sqlite3* from, sqlite3* to, const std::function<void(int, int)>& step)
{
    // "main" is the primary schema on both connections; an init failure is recorded on the
    // destination handle.
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw DbError(QStringLiteral("Unable to copy the database: ") + QString::fromUtf8(sqlite3_errmsg(to)));
    int rc = SQLITE_OK;
    // With the destination's write transaction held from the first step to the last, the
    // copy is one transaction however many steps it takes.
    const int pages = step ? 16 : -1;
    do {
        rc = sqlite3_backup_step(b, pages);
        if (step && (rc == SQLITE_OK || rc == SQLITE_DONE))
            step(sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b), sqlite3_backup_pagecount(b));
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            break; // the busy timeout has already been waited
    } while (rc == SQLITE_OK);
    // Finish runs on every path before any throw, so the backup object is released. The error text
    // comes from the step's code, not from finish.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw DbError(QStringLiteral("Unable to copy the database: ") + QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace

// The archive name is fixed; only its folder varies.
QString BackupFiles::defaultArchiveName(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("TOLVANDAT.ZIP"));
}

// Rejects by shape first, then accepts only the listed kinds. "report.rtm" passes. ".rtm" fails on
// the leading dot, "a/b.rtm" on the separator, and "notes.txt" on the kind.
bool BackupFiles::isDataFileName(const QString& name)
{
    // The leading-dot test also rejects "." and ".." along with hidden files.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    // The database name must match exactly; the build-stamp and "qbtolvan.ini" names match in any
    // case.
    if (name == DataStore::fileName() || name.compare(BuildStamp::versionFileName(), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("qbtolvan.ini"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.startsWith(QLatin1String("cfgcol"), Qt::CaseInsensitive) &&
        name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        return true;
    return name.endsWith(QLatin1String(".rtm"), Qt::CaseInsensitive) && name.size() > 4;
}

// Decides by name alone: the "sqlite_" prefix is matched case-sensitively, the "nc" prefix in any
// case.
bool BackupFiles::isKnownTable(const QString& table)
{
    // "outlist" belongs to earlier releases (the start-up drops it); "nc..." tables are scratch.
    return SchemaDefinition::table(table) != nullptr || table == QLatin1String("outlist") ||
           table.startsWith(QLatin1String("sqlite_")) || table.startsWith(QLatin1String("nc"), Qt::CaseInsensitive);
}

// Opens read-only and throws DbError if opening or preparing fails. ORDER BY gives the sorted
// result, and a step error ends the loop like the end of the rows.
QStringList BackupFiles::unknownTables(const QString& path)
{
    BackupConnection db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st,
                           nullptr) != SQLITE_OK)
        throw DbError(db.error());
    QStringList unknown;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (!isKnownTable(name))
            unknown << name;
    }
    sqlite3_finalize(st);
    return unknown;
}

// The name filters preselect candidates and isDataFileName re-checks each one. The database is
// left out because the engine copies it, not the file system.
QStringList BackupFiles::otherDataFiles(const QString& dataDir)
{
    QStringList names;
    const QFileInfoList files =
        QDir(dataDir).entryInfoList({QStringLiteral("cfgcol*.ini"), QStringLiteral("qbtolvan.ini"), QStringLiteral("*.rtm"),
                                     BuildStamp::versionFileName()},
                                    QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : files) {
        if (isDataFileName(f.fileName()) && f.fileName() != DataStore::fileName())
            names << f.fileName();
    }
    return names;
}

// Blank names (after trimming) and names holding any of < > " [ ] | are refused before anything
// changes. ".ZIP" anywhere counts, in any case: "backup" becomes "backup.ZIP", while "save.zip"
// and "x.zipold" stay as they are. The existence check uses the possibly extended name.
QString BackupFiles::checkArchiveName(QString& name, bool mustExist)
{
    static const QString bad = QStringLiteral("<>\"[]|");
    if (name.trimmed().isEmpty())
        return QStringLiteral("File name is not valid");
    for (const QChar c : name) {
        if (bad.contains(c))
            return QStringLiteral("File name is not valid");
    }
    if (!name.contains(QLatin1String(".ZIP"), Qt::CaseInsensitive))
        name += QStringLiteral(".ZIP");
    if (mustExist && !QFileInfo(name).isFile())
        return QStringLiteral("File not found");
    return {};
}

// Everything from the first dot of the file part is cut, so "/d/old.backup.zip" becomes
// "/d/old.ZIP". An empty choice (dialog cancelled) is returned unchanged.
QString BackupFiles::zipNameFromBrowse(const QString& chosen)
{
    if (chosen.isEmpty())
        return chosen;
    const QFileInfo info(chosen);
    QString base = info.fileName();
    const qsizetype dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return QDir(info.path()).filePath(base + QStringLiteral(".ZIP"));
}

// The old target is removed so the engine creates a fresh file. Without a step callback the whole
// source is copied in a single step.
void BackupFiles::snapshotDatabase(const QString& source, const QString& target)
{
    QFile::remove(target);
    BackupConnection from(source, SQLITE_OPEN_READONLY);
    BackupConnection to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    backupCopy(from.get(), to.get(), {});
}

// The existence check gives a clear message first; without SQLITE_OPEN_CREATE the open would fail
// as well. A missing callback is replaced by a no-op, so backupCopy always copies in 16-page steps
// here.
void BackupFiles::replaceDatabase(const QString& source, const QString& target,
                                  const std::function<void(int, int)>& step)
{
    if (!QFileInfo(target).isFile())
        throw DbError(QStringLiteral("The database %1 does not exist").arg(QDir::toNativeSeparators(target)));
    BackupConnection from(source, SQLITE_OPEN_READONLY);
    BackupConnection to(target, SQLITE_OPEN_READWRITE);
    backupCopy(from.get(), to.get(), step ? step : [](int, int) {});
}

// Lines of integrity_check other than "ok" are collected, and a step error adds the engine
// message. Then the mere preparing of a count on contact proves that the table exists; the count
// itself is not read. Opening failures come back as the DbError text.
QString BackupFiles::databaseProblem(const QString& path)
{
    try {
        BackupConnection db(path, SQLITE_OPEN_READONLY);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
            return db.error();
        QStringList problems;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString line = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (line != QLatin1String("ok"))
                problems << line;
        }
        if (rc != SQLITE_DONE)
            problems << db.error();
        sqlite3_finalize(st);
        if (!problems.isEmpty())
            return problems.mid(0, 3).join(QLatin1Char('\n'));
        if (sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM contact", -1, &st, nullptr) != SQLITE_OK)
            return QStringLiteral("It holds no contact table");
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW)
            return db.error();
        return {};
    } catch (const DbError& e) {
        return e.message();
    }
}

// BEGIN EXCLUSIVE waits up to kBackupBusyMs for other connections. ROLLBACK releases the lock at
// once, since nothing was written.
bool BackupFiles::probeExclusiveLock(const QString& path, QString& error)
{
    try {
        BackupConnection db(path, SQLITE_OPEN_READWRITE);
        db.exec("BEGIN EXCLUSIVE");
        db.exec("ROLLBACK");
        return true;
    } catch (const DbError& e) {
        error = e.message();
        return false;
    }
}

// libzip reports only an error code on open; it is wrapped in a zip_error_t to get its text. The
// handle is returned as void* so the header needs no zip.h. The caller casts it back and must
// close or discard it.
void* BackupFiles::openZip(const QString& path, int flags, const QString& failureText)
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw DbError(failureText + why);
    }
    return za;
}

} // namespace zephra
