/*
 * Implements the "send email" command, which sends one unsent e-mail template to the selection. It
 * checks the command line, opens the session, passes the module access check and finds the
 * template by subject. It then starts from the preferences, applies the switches and runs the same
 * checks as the form. The EmailCampaign job runs under CliSession::watch, so progress shows and
 * Ctrl+C cancels it. Last, it stores the outcome and turns it into messages and an exit status.
 */
#include "cli/CliSendCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DbError.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/TemplateStore.h"

namespace zephra::cli {
namespace {

// The module code that session.allow checks before anything is sent; that check may ask for a
// login.
constexpr int kSendEmailCode = 800030;

// The unsent e-mail template with exactly this subject; 0 when there is none or (with the
// message shown) more than one.
int sendFindTemplate(const QString& subject)
{
    // Both sides are compared trimmed, because the caller passes a trimmed subject; the match is
    // exact otherwise.
    QList<int> records;
    for (const MessageTemplate& t : TemplateStore(TemplateKind::Email).unsent())
        if (t.subject.trimmed() == subject)
            records << t.record;
    CliConsole& console = CliConsole::instance();
    if (records.isEmpty()) {
        console.message(QStringLiteral("No unsent e-mail template with subject \"%1\"").arg(subject));
        return 0;
    }
    // A duplicate subject is refused, not guessed: subjects "News" in records 12 and 15 give the
    // message "(records 12, 15)" and 0.
    if (records.size() > 1) {
        QStringList numbers;
        for (int r : records)
            numbers << QString::number(r);
        console.message(QStringLiteral("Several unsent e-mail templates have the subject \"%1\" (records %2): give "
                                       "each its own subject in the e-mail templates first.")
                            .arg(subject, numbers.join(QStringLiteral(", "))));
        return 0;
    }
    return records.first();
}

} // namespace

// One command: the lambda declares its options on the parser, and send reads them back.
QList<CliCommand> CliSendCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{
        QStringLiteral("send"),
        QStringLiteral("Send an unsent e-mail template to the selection (\"send email --template SUBJECT\")."),
        [](QCommandLineParser& p) {
            // The parser accepts any word here; send refuses everything but "email".
            p.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("What to send: email."), QStringLiteral("email"));
            p.addOption({QStringLiteral("template"),
                         QStringLiteral("The unsent e-mail template to send, by its exact subject."),
                         QStringLiteral("SUBJECT")});
            p.addOption({QStringLiteral("skip-sent"),
                         QStringLiteral("Pass over the contacts already marked processed.")});
            // The range 0 to 999 is checked in send, not by the parser.
            p.addOption({QStringLiteral("bcc"),
                         QStringLiteral("The blind copies per message when not personalised, 0 to 999 (0 means 200; "
                                        "default: the preferences)."),
                         QStringLiteral("N")});
            // --personal and --no-personal may both be declared and given; send refuses the pair,
            // and giving neither keeps the preference.
            p.addOption({QStringLiteral("personal"),
                         QStringLiteral("One personalised message per contact (default: the preferences).")});
            p.addOption({QStringLiteral("no-personal"),
                         QStringLiteral("One message with the contacts as blind copies, in batches.")});
            p.addOption({QStringLiteral("yes"),
                         QStringLiteral("Answer Yes to the question before sending (no template codes).")});
        },
        &CliSendCommands::send};
    return list;
}

// Returns an exit status. Mistakes on the command line are thrown as UsageError before open(), so
// a bad call never opens the data directory.
int CliSendCommands::send(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    // Exactly one positional argument, and it must be "email"; giving none gets its own message.
    if (args.size() != 1 || args.first() != QLatin1String("email"))
        throw CliCommand::UsageError{args.isEmpty() ? QStringLiteral("Say what to send: \"send email\".")
                                                    : QStringLiteral("Only e-mail can be sent: \"send email\".")};
    const QString subject = parser.value(QStringLiteral("template")).trimmed();
    if (subject.isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Give the template to send (--template SUBJECT).")};
    if (parser.isSet(QStringLiteral("personal")) && parser.isSet(QStringLiteral("no-personal")))
        throw CliCommand::UsageError{QStringLiteral("Give either --personal or --no-personal, not both.")};
    // -1 means "not given" and keeps the preference; it cannot clash with a given value, because
    // only 0 to 999 pass. "--bcc 50" gives 50; "--bcc 1000" or "--bcc x" is a usage error.
    int maxBcc = -1;
    if (parser.isSet(QStringLiteral("bcc"))) {
        bool ok = false;
        maxBcc = parser.value(QStringLiteral("bcc")).trimmed().toInt(&ok);
        if (!ok || maxBcc < 0 || maxBcc > 999)
            throw CliCommand::UsageError{QStringLiteral("--bcc takes a number from 0 to 999.")};
    }
    // Set before open(), because the start-up sink takes its answer to the recovery question from
    // this flag.
    session.options().yes = parser.isSet(QStringLiteral("yes"));

    // A non-zero status from open() has already shown its message.
    if (const int rc = session.open())
        return rc;
    if (!session.allow(kSendEmailCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    const int record = sendFindTemplate(subject);
    if (record == 0)
        return kExitFailure;

    // Preferences first, then the switches: personalisation and blind copies change only when
    // given, while skipSent always follows the switch.
    EmailCampaignOptions o = EmailCampaignOptions::fromPreferences(record);
    if (parser.isSet(QStringLiteral("personal")))
        o.personalised = true;
    else if (parser.isSet(QStringLiteral("no-personal")))
        o.personalised = false;
    if (maxBcc >= 0)
        o.maxBcc = maxBcc;
    o.skipSent = parser.isSet(QStringLiteral("skip-sent"));

    // The checks of the form, with its texts.
    const EmailCampaign::Check check = EmailCampaign::check(o.message.message, o.personalised);
    // Codes in a message that is not personalised stop the run outright; a personalised message
    // without codes is only a question, which --yes answers.
    if (check == EmailCampaign::Check::CodesWithoutPersonalising) {
        console.message(EmailCampaign::checkText(check));
        return kExitFailure;
    }
    if (check == EmailCampaign::Check::NoCodesToPersonalise && !console.confirm(EmailCampaign::checkText(check), session.yes()))
        return kExitFailure;
    if (EmailCampaign::usableAddress(o.from).isEmpty()) {
        console.message(EmailCampaign::badSenderText());
        return kExitFailure;
    }

    // The status box's lines as they come, on a terminal only: a script gets the summary, and
    // the log when the run failed.
    EmailCampaign job(o);
    // On a terminal the log lines stream as they come; otherwise they are printed only after a
    // failed run.
    const bool live = console.stderrIsTerminal();
    if (live)
        QObject::connect(&job, &LongJob::logLine, &job, [&console](const QString& line) { console.message(line); });
    // Progress display and Ctrl+C cancelling start here; unwatch below ends both.
    CliSession::watch(job);
    SendOutcome outcome;
    QString runError;
    // Exceptions are caught so that unwatch always runs and the run is still stored and reported
    // as Failed.
    try {
        outcome = job.run();
    } catch (const DbError& e) {
        runError = e.userText();
    } catch (const std::exception& e) {
        runError = QString::fromLocal8Bit(e.what());
    }
    CliSession::unwatch();
    // The error becomes the last log line; it is printed now only on a terminal, since a script
    // gets the whole log below.
    if (!runError.isEmpty()) {
        outcome.end = SendOutcome::End::Failed;
        outcome.log << QStringLiteral("Job could not be carried out") + QStringLiteral(" - ") + runError;
        if (live)
            console.message(outcome.log.last());
    }

    // Stored as the form stores it: the log always, the stamp when something went out.
    int rc = kExitOk;
    // A run that never started stores nothing. A failed save sets the exit status but lets the
    // reporting go on.
    if (outcome.end != SendOutcome::End::NotStarted) {
        try {
            SendingJob::storeOutcome(TemplateKind::Email, record, outcome);
        } catch (const DbError& e) {
            console.message(QStringLiteral("Unable to save data - ") + e.userText());
            rc = kExitFailure;
        }
    }
    // A run the server took nothing from fails as well (every address refused or unusable),
    // unless every contact had been sent to before.
    const bool failed = outcome.failed() || outcome.nothingAccepted();
    // Without a terminal, the log is printed only when the run failed.
    if (failed && !live)
        for (const QString& line : outcome.log)
            console.message(line);
    for (const QString& text : {runError, outcome.error, outcome.warning})
        if (!text.isEmpty())
            console.message(text);
    // For example, 40 to send and 0 accepted gives this message, even when the run did not end in
    // failure.
    if (!outcome.failed() && outcome.toSend > 0 && outcome.accepted == 0)
        console.message(QStringLiteral("No e-mail message was accepted by the mail server."));
    // A failed run shows no summary.
    if (failed)
        return kExitFailure;
    if (!outcome.summary.isEmpty())
        console.result(outcome.summary);
    if (outcome.end == SendOutcome::End::Aborted) {
        // Stopped with Ctrl+C: what went out is marked and stamped, the rest waits.
        if (!live)
            console.message(QStringLiteral("User aborted process."));
        return kExitFailure;
    }
    // Can still be kExitFailure when the e-mails went out but storing the outcome failed.
    return rc;
}

} // namespace zephra::cli
