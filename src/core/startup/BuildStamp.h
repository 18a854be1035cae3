#pragma once
#include <QByteArray>
#include <QString>

namespace zephra {

// The 21-byte build identifier and the "version.chk" file that records the build that last
// opened every table of a data directory.
class BuildStamp {
public:
    static constexpr int kSize = 21;
    // The stamp of this build: "2026.12.15 " and ten zero bytes.
    static QByteArray current();
    // The version text shown to users: the stamp up to its first zero byte, trimmed.
    static QString version();
    static QString versionFileName() { return QStringLiteral("version.chk"); }
    // The stored stamp of a directory: "AlwaysCheck" + zeros, overwritten by up to the first
    // 20 bytes of version.chk when that file exists.
    static QByteArray stored(const QString& dir);
    // Writes the 21 bytes at offset 0 of version.chk; false when the file cannot be written.
    static bool write(const QString& dir);
    // The version text of a directory's version.chk (up to its first zero byte, trimmed);
    // empty when there is no such file.
    static QString storedVersion(const QString& dir);
    // True when `version` is a version of this program's form ("2026.12.14") later than this
    // build's. Text of another form is never later.
    static bool isLaterThanThisBuild(const QString& version);
};

} // namespace zephra
