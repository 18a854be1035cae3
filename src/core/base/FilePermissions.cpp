/*
 * Sets fixed permission bits on a file, replacing whatever the umask left: owner and group read
 * and write, or owner read and write only.
 */
#include "core/base/FilePermissions.h"
#include <QFile>

namespace zephra {

void RestrictDataFile(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                    QFile::ReadGroup | QFile::WriteGroup);
}

void RestrictPrivateFile(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace zephra
