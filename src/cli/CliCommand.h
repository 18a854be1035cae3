#pragma once
#include <QCommandLineParser>
#include <QString>
#include <functional>

namespace zephra::cli {

class CliSession;

// Exit status of the companion.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // the job failed, was refused or not confirmed
constexpr int kExitUsage = 2;   // the command line cannot be used

// One subcommand: its name, its line in the program's help, its own options and arguments,
// and what it does once the data directory is open. `opensRegister` false: the command
// opens the data directory itself.
struct CliCommand {
    // Thrown for a command line that cannot be used; the text says why.
    struct UsageError {
        QString text;
    };

    QString name;
    QString summary;
    std::function<void(QCommandLineParser&)> setup;
    std::function<int(CliSession&, const QCommandLineParser&)> run;
    bool needsFonts = false; // draws text (PDF reports): started with the offscreen platform
};

} // namespace zephra::cli
