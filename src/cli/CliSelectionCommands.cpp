/*
 * Provides the search command, which builds a SearchCriteria and runs an AdvancedSearch to make
 * the selection. Arguments and the channel are checked before the session opens. The criteria
 * start from their defaults, are replaced by a saved search when --saved names one, and then each
 * criterion option given on the command line overrides its field. The search runs while CliSession
 * watches it, and the counts line is printed only when it was not cancelled.
 */
#include "cli/CliSelectionCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DataStore.h"
#include "core/selection/AdvancedSearch.h"
#include "core/selection/SavedSearches.h"

namespace zephra::cli {
namespace {

constexpr int kSelSearchCode = 200300;
// Loading a saved search needs this second access check on top of kSelSearchCode.
constexpr int kSelLoadSavedCode = 700005;

// The criteria options: option name, help text, the field of the criteria it sets.
struct SelCriterionOption {
    const char* name;
    const char* help;
    // A pointer to a QString member, so one loop can register, detect and apply every criterion
    // option.
    QString SearchCriteria::*field;
};

// Option names need not match field names: source-list sets source and occasion sets festival.
const SelCriterionOption kSelCriteria[] = {
    {"company", "Company name (from the beginning or within, as the saved search says).", &SearchCriteria::company},
    {"contact", "Contact name.", &SearchCriteria::contact},
    {"postcode", "Postcode.", &SearchCriteria::postcode},
    {"business", "Business type, by its name in the list.", &SearchCriteria::business},
    {"area", "Area, by its name in the list.", &SearchCriteria::area},
    {"source-list", "Source, by its name in the list.", &SearchCriteria::source},
    {"occasion", "Special occasion, by its name in the list.", &SearchCriteria::festival},
    {"remarks", "Words of the remarks, comma-separated.", &SearchCriteria::remarks},
};

} // namespace

QList<CliCommand> CliSelectionCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{
        QStringLiteral("search"),
        QStringLiteral("Make the selection from a saved search or from criteria; prints the counts line."),
        [](QCommandLineParser& p) {
            p.addOption({QStringLiteral("saved"), QStringLiteral("The saved search to run, by its name."),
                         QStringLiteral("NAME")});
            for (const SelCriterionOption& o : kSelCriteria)
                p.addOption({QLatin1String(o.name), QLatin1String(o.help), QStringLiteral("TEXT")});
            p.addOption({QStringLiteral("channel"),
                         QStringLiteral("Only contacts who agreed to this channel: email, sms, label or export "
                                        "(default)."),
                         QStringLiteral("CHANNEL"), QStringLiteral("export")});
            p.addOption({QStringLiteral("add"),
                         QStringLiteral("Add the contacts found to the selection instead of replacing it.")});
        },
        &CliSelectionCommands::search};
    return list;
}

int CliSelectionCommands::search(CliSession& session, const QCommandLineParser& parser)
{
    if (!parser.positionalArguments().isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first())};
    // The value is lowercased, so "EMAIL" is accepted; "export" is the default.
    const QString channel = parser.value(QStringLiteral("channel")).toLower();
    if (!QStringList{QStringLiteral("email"), QStringLiteral("sms"), QStringLiteral("label"), QStringLiteral("export")}
             .contains(channel))
        throw CliCommand::UsageError{QStringLiteral("Unknown channel \"%1\": email, sms, label or export.").arg(channel)};
    bool anyCriterion = false;
    for (const SelCriterionOption& o : kSelCriteria)
        anyCriterion = anyCriterion || parser.isSet(QLatin1String(o.name));
    const QString savedName = parser.value(QStringLiteral("saved")).trimmed();
    // A blank --saved counts as not given, so it must come with at least one criterion.
    if (savedName.isEmpty() && !anyCriterion)
        throw CliCommand::UsageError{QStringLiteral("Give a saved search (--saved NAME) or criteria.")};

    if (const int rc = session.open())
        return rc;
    if (!session.allow(kSelSearchCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    QSqlDatabase db = session.store().db();
    SearchCriteria criteria = SearchCriteria::defaults();
    if (!savedName.isEmpty()) {
        int record = 0;
        // Names are compared trimmed and ignoring case; the loop does not stop, so with duplicates
        // the last match wins, and a record of 0 means no match.
        for (const SavedSearches::Entry& e : SavedSearches::list(db))
            if (e.name.trimmed().compare(savedName, Qt::CaseInsensitive) == 0)
                record = e.record;
        if (record == 0) {
            console.message(QStringLiteral("Saved search \"%1\" not found").arg(savedName));
            return kExitFailure;
        }
        if (!session.allow(kSelLoadSavedCode))
            return kExitFailure;
        criteria = SavedSearches::load(db, record);
    }
    // Options are applied after any saved search is loaded, so they override its fields.
    for (const SelCriterionOption& o : kSelCriteria)
        if (parser.isSet(QLatin1String(o.name)))
            criteria.*(o.field) = parser.value(QLatin1String(o.name));
    // The export channel of the main window has no name of its own.
    criteria.channel = channel == QLatin1String("export") ? QString() : channel;
    criteria.extract = true;
    // --add keeps the current selection by turning clearPrev off.
    criteria.clearPrev = !parser.isSet(QStringLiteral("add"));

    AdvancedSearch search(db);
    CliSession::watch(search);
    SearchOutcome outcome;
    // The catch-all unwatches and rethrows, so unwatch runs on both paths.
    try {
        outcome = search.run(criteria);
    } catch (...) {
        CliSession::unwatch();
        throw;
    }
    CliSession::unwatch();
    // Dropped criteria and warnings are printed before the cancellation check, so they also appear
    // when the search was cancelled.
    if (!outcome.dropped.isEmpty())
        console.message(QStringLiteral("These criteria are no longer in their lists and were left out of the search: ") +
                        outcome.dropped.join(QStringLiteral(", ")) + QLatin1Char('.'));
    for (const QString& w : outcome.warnings)
        console.message(w);
    if (outcome.cancelled) {
        console.message(QStringLiteral("Search cancelled; the selection is as it was."));
        return kExitFailure;
    }
    console.result(outcome.countText());
    return kExitOk;
}

} // namespace zephra::cli
