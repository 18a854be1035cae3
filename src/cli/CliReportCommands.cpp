/*
 * Provides the report command, which writes one report kind to a PDF or XLSX file without a
 * preview. report turns every argument into a ReportRequest before opening the session, so usage
 * errors need no data directory. It then checks access, the PDF template and the output file name,
 * runs a ReportExtraction through ReportOutput while CliSession watches it, and maps the outcome
 * status to a console message and an exit code. kRepKinds is the single table behind the kind
 * argument, its help syntax and its error texts.
 */
#include "cli/CliReportCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DataStore.h"
#include "core/reports/ReportExtraction.h"
#include "core/reports/ReportOptionRules.h"
#include "core/reports/ReportOutput.h"
#include "core/reports/ReportTemplates.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace zephra::cli {
namespace {

using zephra::reports::ReportKind;

// Pairs a command-line word with the report kind it selects.
struct RepKindName {
    const char* name;
    ReportKind kind;
};

// The order here is the order shown in help and in errors; matching against it ignores case.
constexpr RepKindName kRepKinds[] = {
    {"contacts", ReportKind::ContactList},        {"meetings", ReportKind::MeetingAnalysis},
    {"provisions", ReportKind::ReferralProvision}, {"receipts", ReportKind::ReferralReceipt},
    {"reminders", ReportKind::ContactReminder},   {"birthdays", ReportKind::BirthdayList},
};

// The contact list is reached through the labels command of the menu.
constexpr int kRepContactListCode = 600025;

// Joins the names with '|', for example
// "contacts|meetings|provisions|receipts|reminders|birthdays", used as the syntax of the kind
// argument and in usage errors.
QString repKindNames()
{
    QStringList names;
    for (const RepKindName& k : kRepKinds)
        names << QLatin1String(k.name);
    return names.join(QLatin1Char('|'));
}

// A date of the options: day/month/year as the dialog takes it, or year-month-day.
QDate repDate(const QCommandLineParser& parser, const QString& option, const QDate& fallback)
{
    // An option that was not given takes the fallback without any parsing.
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option).trimmed();
    // year-month-day is tried first; only if that fails is the text given to the dialog's
    // day/month/year parser.
    QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        d = reports::ReportOptionRules::parseDate(text);
    // Failing both parsers is a usage error naming the option, for example "--from: Type the date
    // as day/month/year".
    if (!d.isValid())
        throw CliCommand::UsageError{QStringLiteral("--%1: Type the date as day/month/year").arg(option)};
    return d;
}

} // namespace

QList<CliCommand> CliReportCommands::commands()
{
    QList<CliCommand> list;
    CliCommand c{
        QStringLiteral("report"),
        QStringLiteral("Write a report to a PDF or spreadsheet file."),
        [](QCommandLineParser& p) {
            p.addPositionalArgument(QStringLiteral("kind"),
                                    QStringLiteral("The report: contacts (the contact list of the selection), "
                                                   "meetings, provisions, receipts (referrals), reminders, birthdays."),
                                    repKindNames());
            p.addOption({QStringLiteral("pdf"), QStringLiteral("Write the report as a PDF file."), QStringLiteral("FILE")});
            p.addOption({QStringLiteral("xlsx"), QStringLiteral("Write the report's columns to a spreadsheet file."),
                         QStringLiteral("FILE")});
            p.addOption({QStringLiteral("from"),
                         QStringLiteral("Starting date, day/month/year or year-month-day (default: the first of this "
                                        "month)."),
                         QStringLiteral("DATE")});
            p.addOption({QStringLiteral("to"), QStringLiteral("Ending date (default: today)."), QStringLiteral("DATE")});
            p.addOption({QStringLiteral("type"),
                         QStringLiteral("Meetings: only this communication type (default: All)."),
                         QStringLiteral("TYPE"), QStringLiteral("All")});
            p.addOption({QStringLiteral("counts"),
                         QStringLiteral("Meetings: contacts with FROM to TO meetings instead of those without any."),
                         QStringLiteral("FROM-TO")});
            p.addOption({QStringLiteral("summary"), QStringLiteral("Contacts: the summary layout.")});
            p.addOption({QStringLiteral("omit-details"), QStringLiteral("Contacts: company blocks only.")});
            p.addOption({QStringLiteral("yes"), QStringLiteral("Overwrite an existing file.")});
        },
        &CliReportCommands::report};
    c.needsFonts = true;
    list << c;
    return list;
}

int CliReportCommands::report(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1)
        throw CliCommand::UsageError{QStringLiteral("Give one report kind: %1.").arg(repKindNames())};
    std::optional<ReportKind> kind;
    // The loop does not stop at a match; the names are distinct, so at most one can match.
    for (const RepKindName& k : kRepKinds)
        if (args.first().compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            kind = k.kind;
    if (!kind)
        throw CliCommand::UsageError{QStringLiteral("Unknown report \"%1\": %2.").arg(args.first(), repKindNames())};
    const bool pdf = parser.isSet(QStringLiteral("pdf"));
    // Exactly one output is required: setting both --pdf and --xlsx, or neither, gives the same
    // usage error.
    if (pdf == parser.isSet(QStringLiteral("xlsx")))
        throw CliCommand::UsageError{QStringLiteral("Give one output: --pdf FILE or --xlsx FILE.")};

    reports::ReportRequest req;
    req.kind = *kind;
    const reports::ReportKindInfo& info = req.info();
    const QDate today = Clock::today();
    // Both dates are always filled, defaulting to the first of the current month and today, but
    // the ending-date rule is applied only to kinds whose info is dated.
    req.date1 = repDate(parser, QStringLiteral("from"), FirstOfMonth(today));
    req.date2 = repDate(parser, QStringLiteral("to"), today);
    if (info.dated) {
        const QString dateError = reports::ReportOptionRules::endingDateError(info, req.date1, req.date2);
        if (!dateError.isEmpty())
            throw CliCommand::UsageError{QStringLiteral("--to: ") + dateError};
    }
    // The option has the default "All", so commType is never empty.
    req.commType = parser.value(QStringLiteral("type"));
    if (parser.isSet(QStringLiteral("counts"))) {
        // Splitting on '-' turns "1-5" into 1 and 5; "5" or "1-2-3" does not give two parts, so
        // both ok flags stay false and a usage error follows.
        const QStringList bounds = parser.value(QStringLiteral("counts")).split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        if (bounds.size() == 2) {
            req.countFrom = bounds.at(0).trimmed().toInt(&ok1);
            req.countTo = bounds.at(1).trimmed().toInt(&ok2);
        }
        if (!ok1 || !ok2)
            throw CliCommand::UsageError{QStringLiteral("--counts: give FROM-TO, for example 1-5.")};
        const QString countError = reports::ReportOptionRules::countError(req.countFrom, req.countTo);
        if (!countError.isEmpty())
            throw CliCommand::UsageError{QStringLiteral("--counts: ") + countError};
        // Giving counts switches the meetings report from contacts without meetings to those with
        // FROM to TO meetings.
        req.noContact = false;
    }
    req.summary = parser.isSet(QStringLiteral("summary"));
    req.omitDetails = parser.isSet(QStringLiteral("omit-details"));

    // --yes is read before open(), like the other commands that overwrite files.
    session.options().yes = parser.isSet(QStringLiteral("yes"));
    if (const int rc = session.open())
        return rc;
    // Kinds whose info code is 0 are checked against kRepContactListCode instead.
    if (!session.allow(info.code != 0 ? info.code : kRepContactListCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    const QString dataDir = session.store().dataDir();
    // Only PDF output needs the report template; it is looked for in the data directory before any
    // file is written.
    if (pdf && !QFile::exists(reports::ReportTemplates::pathIn(dataDir, req.templateName()))) {
        console.message(QStringLiteral("Report file ") + req.templateName().toUpper() + QStringLiteral(" not found"));
        return kExitFailure;
    }
    // The extension is added as in the dialog; the name keeps the case it was given in.
    QString name = parser.value(pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx")).trimmed();
    // Quotes are stripped, so a name passed with quotes is used as typed inside them.
    name.remove(QLatin1Char('"'));
    const QString extension = pdf ? QStringLiteral(".PDF") : QStringLiteral(".XLSX");
    // The test is contains, not endsWith: "a.pdf.txt" already contains ".PDF" and gets nothing
    // added, while "report" becomes "report.XLSX".
    if (!name.contains(extension, Qt::CaseInsensitive))
        name += extension;
    // The blank-name rule is applied after the extension is added.
    if (!reports::ReportOptionRules::blankFileNameError(name).isEmpty())
        throw CliCommand::UsageError{reports::ReportOptionRules::blankFileNameError(name)};
    const QString path = QFileInfo(name).absoluteFilePath();
    // A folder at the target path fails before the overwrite question is asked.
    if (QFileInfo(path).isDir()) {
        console.message(QDir::toNativeSeparators(path) + QStringLiteral(" is a folder."));
        return kExitFailure;
    }
    if (QFileInfo::exists(path) &&
        !console.confirm(QStringLiteral("File name ") + name + QStringLiteral(" exists. Do you wish to overwrite?"),
                         session.yes()))
        return kExitFailure;

    // The request's title is stored in the shared AppState before the extraction is built.
    AppState::instance().reportTitle = req.title();
    reports::ReportExtraction job(session.store().db(), req);
    CliSession::watch(job);
    reports::ReportOutcome outcome;
    // The catch-all unwatches and rethrows, so unwatch runs on both paths and any exception still
    // reaches the caller.
    try {
        outcome = pdf ? reports::ReportOutput::toPdf(job, dataDir, path) : reports::ReportOutput::toXlsx(job, path);
    } catch (...) {
        CliSession::unwatch();
        throw;
    }
    CliSession::unwatch();
    // A note is printed whatever the status turns out to be.
    if (!outcome.note.isEmpty())
        console.message(outcome.note);
    switch (outcome.status) {
    case reports::ReportOutcome::Status::Done:
        // The page count is added only for PDF output.
        console.result(CliConsole::counted(outcome.rows, QStringLiteral("row"), QStringLiteral("rows")) +
                       (pdf ? QStringLiteral(", ") + CliConsole::counted(outcome.pages, QStringLiteral("page"), QStringLiteral("pages"))
                            : QString()) +
                       QStringLiteral(" written to ") + QDir::toNativeSeparators(path));
        return kExitOk;
    case reports::ReportOutcome::Status::NoData:
        console.message(QStringLiteral("No data available within criteria selected"));
        return kExitFailure;
    case reports::ReportOutcome::Status::Cancelled:
        console.message(QStringLiteral("The report was cancelled."));
        return kExitFailure;
    case reports::ReportOutcome::Status::Failed:
        // Failed falls through to the message after the switch, which prints outcome.error.
        break;
    }
    console.message(outcome.error);
    return kExitFailure;
}

} // namespace zephra::cli
