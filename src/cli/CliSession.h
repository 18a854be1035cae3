#pragma once
#include "core/security/UserAccounts.h"
#include "core/startup/StartupSequence.h"
#include <QString>
#include <memory>
#include <optional>

namespace zephra {
class DataStore;
class LongJob;
}

namespace zephra::cli {

// One run of the companion on a data directory: the start-up checks of the program, the
// start-up login and the module access check, with the user name from --user and the
// password from ZEPHRA_PASSWORD or a prompt without echo.
class CliSession {
public:
    struct Options {
        QString dataDir;
        QString user;
        bool yes = false;
        bool repair = false;       // the force-rebuild switch of start-up
        bool createDir = false;    // a new data directory may be made (check)
        bool reportStatus = false; // start-up's status lines shown on a terminal (check)
    };

    explicit CliSession(Options options);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Runs the start-up checks and the start-up login. Returns kExitOk when the register is
    // open and the user let in; else the exit status (the message is shown).
    int open();
    // The module access check of a command; may ask for a login. False when refused.
    bool allow(int moduleCode, bool switchUser = false);

    DataStore& store() { return *m_store; }
    const Options& options() const { return m_options; }
    // A command sets its own switches (--yes, --repair ...) before open().
    Options& options() { return m_options; }
    const StartupSequence* startup() const { return m_startup.get(); }
    bool yes() const { return m_options.yes; }

    // Shows the job's progress on the terminal and lets Ctrl+C cancel it while it runs.
    static void watch(LongJob& job);
    static void unwatch();

private:
    bool login(int moduleCode, bool switchUser);
    std::optional<UserAccount> askUser(int moduleLevel);
    bool askPassword(const UserAccount& user);

    Options m_options;
    std::unique_ptr<DataStore> m_store;
    std::unique_ptr<StartupSequence> m_startup;
    std::optional<UserAccount> m_verified; // the user who logged in already in this run
};

} // namespace zephra::cli
