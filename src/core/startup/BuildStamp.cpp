/*
 * Makes this build's fixed 21-byte stamp and reads and writes the version.chk file of a data
 * directory. It also turns version text into numbers to tell whether another version is later than
 * this build.
 */
#include "core/startup/BuildStamp.h"
#include "core/datastore/DataStore.h"
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace zephra {

QByteArray BuildStamp::current()
{
    QByteArray stamp("2026.12.15 ");
    // Zero bytes pad the stamp to exactly `kSize` (21), so comparisons with a stored 21-byte
    // buffer are byte for byte.
    stamp.append(QByteArray(kSize - stamp.size(), '\0'));
    return stamp;
}

QString BuildStamp::version()
{
    const QByteArray s = current();
    const int end = s.indexOf('\0');
    return QString::fromLatin1(end < 0 ? s : s.left(end)).trimmed();
}

namespace {

// The numbers of a version of the form "2026.12.14"; empty for text of another form.
QList<int> stampParts(const QString& version)
{
    // Two to six dot-separated groups of one to six digits: "1.2" gives [1, 2], while "1.2a" or
    // "7" give an empty list.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6}){1,5}$"));
    QList<int> parts;
    if (!form.match(version).hasMatch())
        return parts;
    for (const QString& p : version.split(QLatin1Char('.')))
        parts << p.toInt();
    return parts;
}

} // namespace

QString BuildStamp::storedVersion(const QString& dir)
{
    QFile f(QDir(dir).filePath(versionFileName()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 20 bytes are read, and the text stops at the first zero byte.
    QByteArray head = f.read(kSize - 1);
    const int end = head.indexOf('\0');
    if (end >= 0)
        head.truncate(end);
    return QString::fromLatin1(head).trimmed();
}

bool BuildStamp::isLaterThanThisBuild(const QString& version)
{
    const QList<int> theirs = stampParts(version);
    const QList<int> ours = stampParts(BuildStamp::version());
    if (theirs.isEmpty() || ours.isEmpty())
        return false;
    // True only when ours orders strictly before theirs: [1, 2] against [1, 2, 1] is true, because
    // a shorter prefix orders first, while equal lists give false.
    return std::lexicographical_compare(ours.cbegin(), ours.cend(), theirs.cbegin(), theirs.cend());
}

QByteArray BuildStamp::stored(const QString& dir)
{
    // The default text stays when the file is missing. A file shorter than 20 bytes overwrites
    // only its own length: five bytes replace bytes 0 to 4, and the default's tail stays. Byte 21
    // is always zero.
    QByteArray buffer("AlwaysCheck");
    buffer.append(QByteArray(kSize - buffer.size(), '\0'));
    QFile f(QDir(dir).filePath(versionFileName()));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.read(kSize - 1);
        buffer.replace(0, head.size(), head);
    }
    return buffer;
}

bool BuildStamp::write(const QString& dir)
{
    QFile f(QDir(dir).filePath(versionFileName()));
    // Checked before opening, because opening ReadWrite creates the file.
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::ReadWrite))
        return false;
    if (fresh)
        RestrictDataFile(f.fileName());
    // Only the first 21 bytes are rewritten; a longer file keeps its tail.
    if (!f.seek(0))
        return false;
    const QByteArray stamp = current();
    if (f.write(stamp) != stamp.size())
        return false;
    return f.flush();
}

} // namespace zephra
