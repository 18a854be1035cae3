/*
 * Builds a fixed-size build stamp of kSize bytes, reads the stamp stored in a data directory's
 * version file, and writes the current stamp into that file. current() is the source for both
 * version() and write(). stored() returns a default buffer overlaid with whatever prefix the file
 * holds, so callers can compare it byte for byte with current().
 */
#include "core/shell/BuildStamp.h"
#include "core/datastore/DataStore.h"
#include <QDir>
#include <QFile>

namespace zephra {

QByteArray BuildStamp::current()
{
    QByteArray stamp("2026.12.15 ");
    // Pads with NUL bytes up to kSize, so the text must be shorter than kSize.
    stamp.append(QByteArray(kSize - stamp.size(), '\0'));
    return stamp;
}

QString BuildStamp::version()
{
    const QByteArray s = current();
    // The text ends at the first NUL, and trimmed() then drops the trailing space.
    const int end = s.indexOf('\0');
    return QString::fromLatin1(end < 0 ? s : s.left(end)).trimmed();
}

QByteArray BuildStamp::stored(const QString& dir)
{
    QByteArray buffer("AlwaysCheck");
    buffer.append(QByteArray(kSize - buffer.size(), '\0'));
    QFile f(QDir(dir).filePath(versionFileName()));
    if (f.open(QIODevice::ReadOnly)) {
        // Reads at most kSize - 1 bytes, so the last byte stays NUL. A file shorter than the
        // default text overwrites only its own length, and the rest of the default remains.
        const QByteArray head = f.read(kSize - 1);
        buffer.replace(0, head.size(), head);
    }
    return buffer;
}

bool BuildStamp::write(const QString& dir)
{
    QFile f(QDir(dir).filePath(versionFileName()));
    // Checked before opening, because opening in ReadWrite mode creates a missing file.
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::ReadWrite))
        return false;
    if (fresh)
        RestrictDataFile(f.fileName());
    // Writes from the start over the existing bytes; the file is not truncated first.
    if (!f.seek(0))
        return false;
    const QByteArray stamp = current();
    if (f.write(stamp) != stamp.size())
        return false;
    return f.flush();
}

} // namespace zephra
