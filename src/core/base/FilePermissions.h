#pragma once
#include <QString>

namespace zephra {

// Files of the data directory (database, layouts) get read and write for their owner and
// group only (0660), whatever the umask; a user's own settings file gets 0600.
void RestrictDataFile(const QString& path);
void RestrictPrivateFile(const QString& path);

} // namespace zephra
