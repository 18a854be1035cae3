#include "cli/CliSendCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DbError.h"
#include "core/datastore/DataStore.h"
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/TestMailSend.h"
#include "core/messaging/MailboxJob.h"
#include "core/messaging/TemplateStore.h"
#include <algorithm>

namespace zephra::cli {
namespace {

constexpr int kSendEmailCode = 800030;

// The unsent e-mail template with exactly this subject; 0 when there is none or (with the
// message shown) more than one.
int sendFindTemplate(const QString& subject)
{
    QList<int> records;
    for (const MessageTemplate& t : TemplateStore(TemplateKind::Email).unsent())
        if (t.subject.trimmed() == subject)
            records << t.record;
    CliConsole& console = CliConsole::instance();
    if (records.isEmpty()) {
        console.message(QStringLiteral("No unsent e-mail template with subject \"%1\"").arg(subject));
        return 0;
    }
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

QList<CliCommand> CliSendCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{
        QStringLiteral("send"),
        QStringLiteral("Send an unsent e-mail template to the selection (\"send email --template SUBJECT\")."),
        [](QCommandLineParser& p) {
            p.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("What to send: email."), QStringLiteral("email"));
            p.addOption({QStringLiteral("template"),
                         QStringLiteral("The unsent e-mail template to send, by its exact subject."),
                         QStringLiteral("SUBJECT")});
            p.addOption({QStringLiteral("skip-sent"),
                         QStringLiteral("Pass over the contacts this template was already sent to (continues a stopped run).")});
            p.addOption({QStringLiteral("bcc"),
                         QStringLiteral("The blind copies per message when not personalised, 0 to 999 (0 means 200; "
                                        "default: the preferences)."),
                         QStringLiteral("N")});
            p.addOption({QStringLiteral("personal"),
                         QStringLiteral("One personalised message per contact (default: the preferences).")});
            p.addOption({QStringLiteral("no-personal"),
                         QStringLiteral("One message with the contacts as blind copies, in batches.")});
            p.addOption({QStringLiteral("yes"),
                         QStringLiteral("Answer Yes to the question before sending (no template codes).")});
            p.addOption({QStringLiteral("test"),
                         QStringLiteral("Send one test message to ADDRESS only, filled in for a selected contact; "
                                        "nobody is marked and the template stays unsent."),
                         QStringLiteral("ADDRESS")});
            p.addOption({QStringLiteral("contact"),
                         QStringLiteral("With --test: the selected contact to fill the message in for, by name or "
                                        "record number (default: the first one the run would send to)."),
                         QStringLiteral("NAME")});
        },
        &CliSendCommands::send};
    list << CliCommand{
        QStringLiteral("mailbox"),
        QStringLiteral("Read the mailbox of the preferences and act on bounces and unsubscribe requests "
                       "(\"mailbox process [--delete]\")."),
        [](QCommandLineParser& p) {
            p.addPositionalArgument(QStringLiteral("action"), QStringLiteral("What to do: process."),
                                    QStringLiteral("process"));
            p.addOption({QStringLiteral("delete"),
                         QStringLiteral("Delete the bounces and requests acted on from the server (never anything "
                                        "else).")});
        },
        &CliSendCommands::mailbox};
    return list;
}

int CliSendCommands::mailbox(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1 || args.first() != QLatin1String("process"))
        throw CliCommand::UsageError{QStringLiteral("Say what to do with the mailbox: \"mailbox process\".")};
    if (const int rc = session.open())
        return rc;
    if (!session.allow(kSendEmailCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    MailboxJob job(MailboxOptions::fromPreferences(parser.isSet(QStringLiteral("delete"))));
    const bool live = console.stderrIsTerminal();
    QStringList log;
    QObject::connect(&job, &LongJob::logLine, &job, [&console, &log, live](const QString& line) {
        log << line;
        if (live)
            console.message(line);
    });
    CliSession::watch(job);
    MailboxSummary summary;
    try {
        summary = job.run();
    } catch (const DbError& e) {
        summary.end = MailboxSummary::End::Failed;
        summary.error = e.userText();
    } catch (const std::exception& e) {
        summary.end = MailboxSummary::End::Failed;
        summary.error = LongJob::failureText(e);
    }
    CliSession::unwatch();
    if (summary.end == MailboxSummary::End::Failed) {
        if (!live)
            for (const QString& line : log)
                console.message(line);
        if (!log.contains(summary.error))
            console.message(summary.error);
        return kExitFailure;
    }
    console.result(summary.text());
    if (summary.end == MailboxSummary::End::Cancelled) {
        if (!live)
            console.message(QStringLiteral("Stopped by the user."));
        return kExitFailure;
    }
    return kExitOk;
}

int CliSendCommands::send(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1 || args.first() != QLatin1String("email"))
        throw CliCommand::UsageError{args.isEmpty() ? QStringLiteral("Say what to send: \"send email\".")
                                                    : QStringLiteral("Only e-mail can be sent: \"send email\".")};
    const QString subject = parser.value(QStringLiteral("template")).trimmed();
    if (subject.isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Give the template to send (--template SUBJECT).")};
    if (parser.isSet(QStringLiteral("personal")) && parser.isSet(QStringLiteral("no-personal")))
        throw CliCommand::UsageError{QStringLiteral("Give either --personal or --no-personal, not both.")};
    int maxBcc = -1;
    if (parser.isSet(QStringLiteral("bcc"))) {
        bool ok = false;
        maxBcc = parser.value(QStringLiteral("bcc")).trimmed().toInt(&ok);
        if (!ok || maxBcc < 0 || maxBcc > 999)
            throw CliCommand::UsageError{QStringLiteral("--bcc takes a number from 0 to 999.")};
    }
    session.options().yes = parser.isSet(QStringLiteral("yes"));
    const bool test = parser.isSet(QStringLiteral("test"));
    if (test) {
        const QString problem = TestMailSend::addressProblem(parser.value(QStringLiteral("test")));
        if (!problem.isEmpty())
            throw CliCommand::UsageError{QStringLiteral("--test: ") + problem + QLatin1Char('.')};
        if (parser.isSet(QStringLiteral("skip-sent")))
            throw CliCommand::UsageError{QStringLiteral("--skip-sent has no meaning for a test message.")};
    } else if (parser.isSet(QStringLiteral("contact"))) {
        throw CliCommand::UsageError{QStringLiteral("--contact goes with --test.")};
    }

    if (const int rc = session.open())
        return rc;
    if (!session.allow(kSendEmailCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    const int record = sendFindTemplate(subject);
    if (record == 0)
        return kExitFailure;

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
    if (check == EmailCampaign::Check::CodesWithoutPersonalising) {
        console.message(EmailCampaign::checkText(check));
        return kExitFailure;
    }
    if (!test && check == EmailCampaign::Check::NoCodesToPersonalise &&
        !console.confirm(EmailCampaign::checkText(check), session.yes()))
        return kExitFailure;
    if (EmailCampaign::usableAddress(o.from).isEmpty()) {
        console.message(EmailCampaign::badSenderText());
        return kExitFailure;
    }
    if (test)
        return sendTest(o, parser.value(QStringLiteral("test")), parser.value(QStringLiteral("contact")));

    // The status box's lines as they come, on a terminal only: a script gets the summary, and
    // the log when the run failed.
    EmailCampaign job(o);
    const bool live = console.stderrIsTerminal();
    if (live)
        QObject::connect(&job, &LongJob::logLine, &job, [&console](const QString& line) { console.message(line); });
    CliSession::watch(job);
    SendOutcome outcome;
    QString runError;
    try {
        outcome = job.run();
    } catch (const DbError& e) {
        runError = e.userText();
    } catch (const std::exception& e) {
        runError = QString::fromLocal8Bit(e.what());
    }
    CliSession::unwatch();
    if (!runError.isEmpty()) {
        outcome.end = SendOutcome::End::Failed;
        outcome.log << QStringLiteral("Job could not be carried out") + QStringLiteral(" - ") + runError;
        if (live)
            console.message(outcome.log.last());
    }

    // Stored as the form stores it: the log always, the stamp when something went out.
    int rc = kExitOk;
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
    if (failed && !live)
        for (const QString& line : outcome.log)
            console.message(line);
    for (const QString& text : {runError, outcome.error, outcome.warning})
        if (!text.isEmpty())
            console.message(text);
    if (!outcome.failed() && outcome.toSend > 0 && outcome.accepted == 0)
        console.message(QStringLiteral("No e-mail message was accepted by the mail server."));
    if (failed)
        return kExitFailure;
    if (!outcome.summary.isEmpty())
        console.result(outcome.summary);
    if (outcome.end == SendOutcome::End::Aborted) {
        // Stopped with Ctrl+C: what went out is marked; the template stays unsent, noted as
        // partly sent, and --skip-sent continues it.
        if (!live)
            console.message(QStringLiteral("User aborted process."));
        return kExitFailure;
    }
    return rc;
}

int CliSendCommands::sendTest(const EmailCampaignOptions& o, const QString& to, const QString& contact)
{
    CliConsole& console = CliConsole::instance();
    const QList<PreviewContact> contacts = MessagePreview::contacts(DataStore::current().db());
    PreviewContact who = contacts.isEmpty() ? PreviewContact{} : contacts.first();
    const QString wanted = contact.trimmed();
    if (!wanted.isEmpty()) {
        bool number = false;
        const int record = wanted.toInt(&number);
        auto match = [&](const PreviewContact& c) {
            return number ? c.record == record : c.name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
        };
        const auto found = std::find_if(contacts.begin(), contacts.end(), match);
        if (found == contacts.end()) {
            console.message(QStringLiteral("No selected contact who accepts e-mail is \"%1\"").arg(wanted));
            return kExitFailure;
        }
        who = *found;
    }
    TestMailSend job(o, who, to);
    const bool live = console.stderrIsTerminal();
    if (live)
        QObject::connect(&job, &LongJob::logLine, &job, [&console](const QString& line) { console.message(line); });
    CliSession::watch(job);
    const TestMailSend::Result r = job.run();
    CliSession::unwatch();
    if (!r.ok) {
        if (!live)
            console.message(r.text);
        return kExitFailure;
    }
    console.result(r.text);
    return kExitOk;
}

} // namespace zephra::cli
