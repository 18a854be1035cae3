#include "cli/CliSession.h"
#include "cli/CliCommand.h"
#include "cli/CliConsole.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/security/ModuleAccess.h"
#include "core/security/TriesCounter.h"
#include "core/startup/AppState.h"
#include "core/base/LongJob.h"
#include "core/base/StatusSink.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <csignal>

namespace zephra::cli {
namespace {

// Start-up reports through this: its status lines on the progress line (or as the result of
// a check), its messages on stderr, its one question (recovering damaged files) confirmed
// by --yes or on the terminal.
class CliStartupSink : public StatusSink {
public:
    CliStartupSink(bool printStatus, bool yes) : m_print(printStatus), m_yes(yes) {}
    void status(const QString& text) override
    {
        // The check shows a person at the terminal what it checked, repaired and upgraded
        // (opening is no news); a script gets the check's one line of result.
        static const QStringList routine{QStringLiteral("Opening"), QStringLiteral("Creating Common Data Module"),
                                         QStringLiteral("Creating Query Module"), QStringLiteral("Closing Queries")};
        const bool isRoutine =
            std::any_of(routine.begin(), routine.end(), [&text](const QString& r) { return text.startsWith(r); });
        if (m_print && !isRoutine)
            CliConsole::instance().note(text);
        else
            CliConsole::instance().progress(0, 0, text);
    }
    bool message(const QString& kind, const QString& text) override
    {
        if (kind == QLatin1String("confirm"))
            return CliConsole::instance().confirm(text, m_yes);
        CliConsole::instance().message(text);
        return false;
    }

private:
    bool m_print;
    bool m_yes;
};

std::atomic<LongJob*> cliWatchedJob{nullptr};

extern "C" void cliInterrupted(int)
{
    // The first Ctrl+C asks the job to stop at its next check (its own clean-up runs); a
    // second one ends the process at once.
    if (LongJob* job = cliWatchedJob.exchange(nullptr)) {
        job->cancel();
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

} // namespace

CliSession::CliSession(Options options) : m_options(std::move(options))
{
}

CliSession::~CliSession()
{
    if (m_store) {
        m_store->close();
        if (DataStore::hasCurrent() && &DataStore::current() == m_store.get())
            DataStore::setCurrent(nullptr);
    }
}

void CliSession::watch(LongJob& job)
{
    QObject::connect(&job, &LongJob::progress, &job, [](qint64 done, qint64 total, const QString& text) {
        CliConsole::instance().progress(done, total, text);
    });
    cliWatchedJob.store(&job);
    std::signal(SIGINT, cliInterrupted);
}

void CliSession::unwatch()
{
    cliWatchedJob.store(nullptr);
    std::signal(SIGINT, SIG_DFL);
    CliConsole::instance().endProgress();
}

int CliSession::open()
{
    CliConsole& console = CliConsole::instance();
    const QString dir = QDir(m_options.dataDir.isEmpty() ? QDir::currentPath() : m_options.dataDir).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        // A new data directory is shared by the users of one group (0770), as its files are.
        if (!m_options.createDir || !QDir().mkpath(dir) ||
            !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                            QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::WriteGroup |
                                            QFile::ExeGroup)) {
            console.message(QStringLiteral("Data directory ") + QDir::toNativeSeparators(dir) +
                            QStringLiteral(" not found"));
            return kExitFailure;
        }
    }
    AppState& state = AppState::instance();
    state.dataDir = dir;
    m_store = std::make_unique<DataStore>(dir);
    if (!m_options.createDir && !m_store->databaseFileExists()) {
        // Only the check makes a new register: a mistyped directory must not get one. (A
        // directory whose database.ini names a server, or cannot be read, goes on to the
        // start-up, which says what is wrong with it as the window does.)
        console.message(StartupSequence::cannotOpenMessage() + QStringLiteral("\nNo data files in ") +
                        QDir::toNativeSeparators(dir) + QStringLiteral(": run \"zephra-cli check -d DIR\" to create them."));
        return kExitFailure;
    }
    DataStore::setCurrent(m_store.get());

    CliStartupSink sink(m_options.reportStatus, m_options.yes);
    m_startup = std::make_unique<StartupSequence>(*m_store, &sink);
    QStringList args{QStringLiteral("zephra-cli")};
    if (m_options.repair)
        args << QStringLiteral("/fr");
    const StartupSequence::Outcome outcome = m_startup->run(args);
    console.endProgress();
    if (outcome != StartupSequence::Outcome::Ready) {
        console.message(m_startup->failureText(outcome));
        return kExitFailure;
    }
    // A user named on the command line logs in whatever the access levels ask: a login that
    // fails is refused, never passed over. Otherwise the start-up login, unless the directory
    // carries the marker file.
    if (!m_options.user.isEmpty()) {
        try {
            if (!login(999990, true))
                return kExitFailure;
        } catch (const DbError& e) {
            console.message(e.userText());
            return kExitFailure;
        }
    } else if (!m_startup->markerFile() && !allow(999990, true)) {
        return kExitFailure;
    }
    return kExitOk;
}

bool CliSession::allow(int moduleCode, bool switchUser)
{
    try {
        switch (ModuleAccess::decide(moduleCode, AppState::instance().userLevel)) {
        case AccessDecision::Granted:
            return true;
        case AccessDecision::NotListed:
            CliConsole::instance().message(ModuleAccess::notListedMessage(moduleCode));
            return true;
        case AccessDecision::LoginNeeded:
            break;
        }
        return login(moduleCode, switchUser);
    } catch (const DbError& e) {
        CliConsole::instance().message(e.userText());
        return false;
    }
}

std::optional<UserAccount> CliSession::askUser(int moduleLevel)
{
    CliConsole& console = CliConsole::instance();
    QString name = m_options.user;
    const bool typed = name.isEmpty();
    TriesCounter tries;
    for (;;) {
        if (typed)
            name = console.ask(QStringLiteral("User Name: "));
        if (name.trimmed().isEmpty()) {
            console.message(QStringLiteral("Please enter your user name") +
                            (console.stdinIsTerminal() ? QString() : QStringLiteral(" (--user NAME)")));
            return std::nullopt;
        }
        std::optional<UserAccount> user = UserAccounts::findByName(name);
        if (!user) {
            // A name given on the command line has one try; a typed one the dialog's three.
            const QString text = tries.fail(ModuleAccess::loginNameText());
            console.message(typed ? text : TriesCounter::message(ModuleAccess::loginNameText(), 0));
            if (!typed || tries.exhausted())
                return std::nullopt;
            continue;
        }
        if (!ModuleAccess::levelPermits(moduleLevel, user->access)) {
            console.message(ModuleAccess::notAllowedText());
            return std::nullopt;
        }
        return user;
    }
}

bool CliSession::askPassword(const UserAccount& user)
{
    CliConsole& console = CliConsole::instance();
    if (qEnvironmentVariableIsSet("ZEPHRA_PASSWORD")) {
        if (UserAccounts::verifyPassword(user, qEnvironmentVariable("ZEPHRA_PASSWORD")))
            return true;
        console.message(TriesCounter::message(ModuleAccess::loginPasswordText(), 0));
        return false;
    }
    if (!console.stdinIsTerminal()) {
        console.message(QStringLiteral("Please enter your password") + QStringLiteral(" (ZEPHRA_PASSWORD)"));
        return false;
    }
    TriesCounter tries;
    while (!tries.exhausted()) {
        const QString typed = console.ask(QStringLiteral("User Password: "), false);
        if (typed.trimmed().isEmpty()) {
            console.message(QStringLiteral("Please enter your password"));
            return false;
        }
        if (UserAccounts::verifyPassword(user, typed))
            return true;
        console.message(tries.fail(ModuleAccess::loginPasswordText()));
    }
    return false;
}

bool CliSession::login(int moduleCode, bool switchUser)
{
    int moduleLevel = 9;
    if (moduleCode != 0) {
        const ModuleEntry entry = ModuleAccess::lookup(moduleCode);
        if (entry.found)
            moduleLevel = entry.level;
    }
    // The user who logged in earlier in this run is not asked again for a module he may use.
    std::optional<UserAccount> user;
    if (m_verified && ModuleAccess::levelPermits(moduleLevel, m_verified->access)) {
        user = m_verified;
    } else {
        user = askUser(moduleLevel);
        if (!user || !askPassword(*user))
            return false;
        m_verified = user;
    }
    if (switchUser) {
        AppState& state = AppState::instance();
        state.userName = user->name;
        state.userRecord = user->record;
        state.userLevel = user->access;
    }
    return true;
}

} // namespace zephra::cli
