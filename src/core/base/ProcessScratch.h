#pragma once
#include <QString>
#include <memory>

class QTemporaryDir;

namespace zephra {

// Scratch files and folders that a job makes while it runs carry the machine and the process
// that made them in their names, so that a later start can remove what a killed process left
// behind while the files of a process still running are kept:
//  - a file written beside its target: "." + target name + ".~" + machine + "-" + process id +
//    "-" + six random characters + suffix ("machine" is eight hex digits of the host name's hash);
//  - a private folder under the temporary directory: "zephra-" + kind + "-" + process id + "-"
//    + six random characters.
class ProcessScratch {
public:
    // Creates a new empty scratch file beside `target`, readable and writable by its owner and
    // group only (0660), and returns its path; an empty text when the folder cannot take it
    // (`error` then says why).
    static QString createBeside(const QString& target, const QString& suffix = QString(), QString* error = nullptr);
    // A private folder (0700) for one job of the given kind ("backup", "restore" ...) under the
    // temporary directory (`base` when given), removed with the returned object. Check isValid().
    static std::unique_ptr<QTemporaryDir> makeTempDir(const QString& kind, const QString& base = QString());

    // Removes the scratch files in `folder` (only those beside `target` when one is named)
    // whose process has ended on this machine, and those of other machines once untouched for
    // a day. Returns how many were removed.
    static int sweepFolder(const QString& folder, const QString& target = QString());
    // Removes this user's private folders of ended processes under the temporary directories
    // ($XDG_RUNTIME_DIR and $TMPDIR or /tmp). Returns how many were removed.
    static int sweepTempDirs();

    // True while a process of this machine with that id exists.
    static bool isRunning(qint64 pid);
    // The machine part of the names.
    static QString machineTag();
};

} // namespace zephra
