/*
 * Names, creates and later removes per-process scratch files and temporary folders. createBeside
 * and makeTempDir put this machine's tag and the process id into each name; sweepFolder and
 * sweepTempDirs read them back with the patterns below and remove entries whose process no longer
 * runs. Where no live process can be probed, they fall back to a one-day age test. The older
 * patterns match names that carry no owner, which can only be judged by age.
 */
#include "core/base/ProcessScratch.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace zephra {
namespace {

QString scratchOwner()
{
    // Example: tag 1a2b3c4d and process 4711 give "1a2b3c4d-4711", the owner part that
    // scratchBesidePattern captures.
    return ProcessScratch::machineTag() + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
}

bool scratchUntouchedForADay(const QFileInfo& info)
{
    // True when the last modification is more than 24 hours before now, both taken in UTC.
    return info.lastModified().toUTC() < QDateTime::currentDateTimeUtc().addDays(-1);
}

// A scratch file of this release: the owner's machine and process in its name.
const QRegularExpression& scratchBesidePattern()
{
    // Captures the machine tag and the process id; the optional tail admits an empty suffix or one
    // starting with a dot, so a suffix without a leading dot does not match.
    static const QRegularExpression re(QStringLiteral("^\\..+\\.~([0-9a-f]{8})-([0-9]+)-[A-Za-z0-9]{6}(\\..*)?$"));
    return re;
}

// Scratch names of earlier releases, which carry no owner: only those of the program's own
// default files (export, report, backup archive, restored data files), once untouched for a day.
const QRegularExpression& scratchOlderPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\.ADEXPORT\\.[A-Z]+\\.[A-Za-z0-9]{6}(\\.dbf|\\.xlsx|\\.db)?"
                       "|(MEETANLY|REFPROV|REFRCT|CONRMD|BDAY|CONTACT)\\.(PDF|XLSX)\\.part"
                       "|TOLVANDAT\\.ZIP\\.part-[A-Za-z0-9]{6}"
                       "|(zephra\\.db|version\\.chk|[^/]+\\.rtm|cfgcol[^/]*\\.ini|qbtolvan\\.ini)\\.zrestore)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& scratchDirPattern()
{
    // Captures the process id; the kind must be lowercase letters for makeTempDir's folders to
    // match.
    static const QRegularExpression re(QStringLiteral("^zephra-[a-z]+-([0-9]+)-[A-Za-z0-9]{6}$"));
    return re;
}

// Private folders of earlier releases: the engine's, and the backup's and restore's under
// the application's name.
const QRegularExpression& scratchOlderDirPattern()
{
    static const QRegularExpression re(QStringLiteral("^(zephra|ZEPHRA Contacts)-[A-Za-z0-9]{6}$"));
    return re;
}

QStringList scratchTempBases()
{
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR counts only when it is set and names an existing directory; the temp path is
    // added unless it is that same folder.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        bases << QDir(runtime).absolutePath();
    const QString temp = QDir(QDir::tempPath()).absolutePath();
    if (!bases.contains(temp))
        bases << temp;
    return bases;
}

} // namespace

QString ProcessScratch::machineTag()
{
    // The first eight hex digits of the SHA-1 of the host name, computed once per process.
    static const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    return tag;
}

bool ProcessScratch::isRunning(qint64 pid)
{
    // Zero and negative ids address process groups in kill(), so they are never probed.
    if (pid <= 0)
        return false;
    if (pid == QCoreApplication::applicationPid())
        return true;
    // Signal 0 only tests existence; EPERM means the process exists under another user, so only
    // ESRCH counts as ended.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

QString ProcessScratch::createBeside(const QString& target, const QString& suffix, QString* error)
{
    const QFileInfo info(target);
    // QTemporaryFile replaces the XXXXXX with six random characters, e.g. /data/zephra.db and
    // ".tmp" give /data/.zephra.db.~1a2b3c4d-4711-Ab12Cd.tmp.
    QTemporaryFile file(info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".~") + scratchOwner() +
                                            QStringLiteral("-XXXXXX") + suffix));
    // The file must outlive this object; the caller owns it from here on.
    file.setAutoRemove(false);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QString path = file.fileName();
    file.close();
    // Shared by the users of one group, as every file of the data directory.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                    QFile::ReadGroup | QFile::WriteGroup);
    return path;
}

std::unique_ptr<QTemporaryDir> ProcessScratch::makeTempDir(const QString& kind, const QString& base)
{
    const QString folder = base.isEmpty() ? QDir::tempPath() : base;
    return std::make_unique<QTemporaryDir>(QDir(folder).filePath(
        QStringLiteral("zephra-%1-%2-XXXXXX").arg(kind).arg(QCoreApplication::applicationPid())));
}

int ProcessScratch::sweepFolder(const QString& folder, const QString& target)
{
    const QDir dir(folder);
    // With no target every hidden file is a candidate; with one, only that target's scratch names.
    const QStringList filter{target.isEmpty() ? QStringLiteral(".*") : QLatin1Char('.') + target + QStringLiteral(".~*")};
    QStringList names = dir.entryList(filter, QDir::Files | QDir::Hidden | QDir::System);
    if (target.isEmpty())
        names << dir.entryList({QStringLiteral("*.part-*"), QStringLiteral("*.part"), QStringLiteral("*.zrestore")},
                               QDir::Files | QDir::Hidden);
    const QString machine = machineTag();
    int removed = 0;
    // A set, because a hidden name can match both lists.
    for (const QString& name : QSet<QString>(names.cbegin(), names.cend())) {
        const QFileInfo info(dir.filePath(name));
        bool stale = false;
        const QRegularExpressionMatch m = scratchBesidePattern().match(name);
        if (m.hasMatch()) {
            // This machine's files go once their process has ended; another machine's processes
            // cannot be probed, so its files wait a day.
            stale = m.captured(1) == machine ? !isRunning(m.captured(2).toLongLong()) : scratchUntouchedForADay(info);
        } else if (target.isEmpty() && scratchOlderPattern().match(name).hasMatch()) {
            stale = scratchUntouchedForADay(info);
        }
        // A file that cannot be removed is left in place and not counted.
        if (stale && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

int ProcessScratch::sweepTempDirs()
{
    int removed = 0;
    const uint me = ::getuid();
    for (const QString& base : scratchTempBases()) {
        const QDir dir(base);
        const QFileInfoList entries =
            dir.entryInfoList({QStringLiteral("zephra-*"), QStringLiteral("ZEPHRA Contacts-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo& info : entries) {
            // Links are never followed, and folders of other users are never removed.
            if (info.isSymLink() || info.ownerId() != me)
                continue;
            bool stale = false;
            const QRegularExpressionMatch m = scratchDirPattern().match(info.fileName());
            if (m.hasMatch())
                stale = !isRunning(m.captured(1).toLongLong());
            else if (scratchOlderDirPattern().match(info.fileName()).hasMatch())
                stale = scratchUntouchedForADay(info);
            // A folder that is only partly removed is not counted.
            if (stale && QDir(info.filePath()).removeRecursively())
                ++removed;
        }
    }
    return removed;
}

} // namespace zephra
