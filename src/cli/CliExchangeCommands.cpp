/*
 * Implements the import and export subcommands. Each command first checks its arguments and
 * options and throws a UsageError for a command line it cannot use. It then opens the session,
 * checks a permission code and asks for confirmation: a backup before an import, an overwrite
 * before an export. The job runs between CliSession::watch and unwatch. Imports branch by kind
 * into an address book (csv or vcf), the 11K list, or another program's files, and they share one
 * routine for reporting the result. Export builds an ExportRequest from the chosen format and
 * fields, then turns the job's outcome into a message and an exit status.
 */
#include "cli/CliExchangeCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliSession.h"
#include "core/datastore/DataStore.h"
#include "core/exports/ExportJob.h"
#include "core/imports/Import11kJob.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportJob.h"
#include "core/imports/ImportOtherJob.h"
#include "core/imports/ImportPreferences.h"
#include "core/imports/ImportVcardReader.h"
#include <QDir>
#include <QFileInfo>
#include <memory>

namespace zephra::cli {
namespace {

// Permission codes, passed to session.allow before the job of that kind.
constexpr int kXchgAddressBookCode = 300115;
constexpr int kXchgOtherSoftwareCode = 300120;
constexpr int kXchgExportCode = 200305;

// This is asked before every import; --yes, read through session.yes(), answers it without a
// prompt.
QString xchgBackupQuestion()
{
    return QStringLiteral("Have you perform a backup of the data files?");
}

// How an import ended, in the texts of the import dialogs.
int xchgImportOutcome(bool ok, bool cancelled, const QString& summary, const QString& fault)
{
    CliConsole& console = CliConsole::instance();
    // Success prints the job's summary on stdout and exits 0. A failure prints on stderr and exits
    // 1, with one text for a cancel and another, followed by the fault, for a stop.
    if (ok) {
        console.result(summary);
        return kExitOk;
    }
    if (cancelled)
        console.message(QStringLiteral("The import was cancelled. Nothing has been changed."));
    else
        console.message(QStringLiteral("The import stopped and nothing has been changed.\n") + fault);
    return kExitFailure;
}

// "--columns": the named column items in the file's order, ticked; "-" (or an empty name)
// for a column of the file the import skips; the other items follow unticked.
QList<ImportListEntry> xchgColumnList(const QString& text)
{
    QList<ImportListEntry> list;
    QList<int> used;
    // For example "Last Name,-,E-mail Address" gives three ticked entries (the Last Name field, -1
    // for the skipped column, the e-mail field), and then every other field unticked.
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || name == QLatin1String("-")) {
            // Field -1 marks a column of the file that the import passes over; "-" may appear any
            // number of times.
            list << ImportListEntry{-1, true, QString()};
            continue;
        }
        // The exact caption lookup comes first; if it finds nothing, each field's caption is
        // compared ignoring case, so "last name" also matches.
        int field = ImportColumns::fieldOfCaption(name);
        if (field < 0) {
            for (int f = 0; f < ImportFieldCount && field < 0; ++f)
                if (ImportColumns::caption(ImportField(f)).compare(name, Qt::CaseInsensitive) == 0)
                    field = f;
        }
        if (field < 0) {
            // The error lists every known caption, so the user can correct the name.
            QStringList known;
            for (int f = 0; f < ImportFieldCount; ++f)
                known << ImportColumns::caption(ImportField(f));
            throw CliCommand::UsageError{QStringLiteral("Unknown column \"%1\". The columns are: %2.")
                                             .arg(name, known.join(QStringLiteral(", ")))};
        }
        // Each field may be named once; naming it a second time is a usage error.
        if (used.contains(field))
            throw CliCommand::UsageError{QStringLiteral("Column \"%1\" is named twice.").arg(name)};
        used << field;
        list << ImportListEntry{field, true, QString()};
    }
    // The unnamed fields are appended unticked, so the list holds every field exactly once, after
    // the file's own columns.
    for (int f = 0; f < ImportFieldCount; ++f)
        if (!used.contains(f))
            list << ImportListEntry{f, false, QString()};
    return list;
}

struct XchgFormatName {
    const char* name;
    ExportFormat format;
};

// This one table feeds both the help's value list and the case-insensitive lookup in exportData;
// its order is the order shown.
constexpr XchgFormatName kXchgFormats[] = {
    {"tab", ExportFormat::Tab},     {"csv", ExportFormat::Comma},   {"sdf", ExportFormat::Sdf},
    {"dbf", ExportFormat::XBase},   {"xlsx", ExportFormat::Excel},  {"sqlite", ExportFormat::Sqlite},
    {"vcf", ExportFormat::VCard},
};

QString xchgFormatNames()
{
    QStringList names;
    for (const XchgFormatName& f : kXchgFormats)
        names << QLatin1String(f.name);
    // Joined with '|' for the placeholder of the format argument and for the unknown-format
    // message.
    return names.join(QLatin1Char('|'));
}

} // namespace

QList<CliCommand> CliExchangeCommands::commands()
{
    QList<CliCommand> list;
    list << CliCommand{
        QStringLiteral("import"),
        QStringLiteral("Import contacts: an address book's CSV or vCard file, the 11K e-mail list, or another "
                       "program's files."),
        [](QCommandLineParser& p) {
            p.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("csv, vcf, 11k or other."),
                                    QStringLiteral("csv|vcf|11k|other"));
            p.addPositionalArgument(QStringLiteral("path"),
                                    QStringLiteral("The file (csv, vcf) or the directory holding the files (11k, "
                                                   "other)."),
                                    QStringLiteral("FILE-OR-DIR"));
            p.addOption({QStringLiteral("source"),
                         QStringLiteral("The import source label (up to 10 characters) the contacts are marked "
                                        "with; Clear removes what it brought before."),
                         QStringLiteral("NAME")});
            p.addOption({QStringLiteral("clear"), QStringLiteral("Remove what the last import of this source brought "
                                                                 "first.")});
            p.addOption({QStringLiteral("columns"),
                         QStringLiteral("csv: the file's columns in order, as column items (\"First Name,Last "
                                        "Name,E-mail Address\"); \"-\" skips a column. Without it the heading line "
                                        "or the stored column list is used."),
                         QStringLiteral("LIST")});
            p.addOption({QStringLiteral("software"),
                         QStringLiteral("other: windows (ARDATA.DAT), dos (ARPAC.DAT) or former (an older data "
                                        "directory); found from the files when not given."),
                         QStringLiteral("KIND")});
            // Here --yes answers only the backup question.
            p.addOption({QStringLiteral("yes"), QStringLiteral("Confirm that a backup of the data files was made.")});
        },
        &CliExchangeCommands::importData};
    list << CliCommand{
        QStringLiteral("export"),
        QStringLiteral("Export the selected contacts to a file."),
        [](QCommandLineParser& p) {
            p.addPositionalArgument(QStringLiteral("format"), QStringLiteral("The file format."), xchgFormatNames());
            p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to write."),
                                    QStringLiteral("FILE"));
            p.addOption({QStringLiteral("fields"),
                         QStringLiteral("The fields to export, by name or description, comma-separated (default: "
                                        "the fields ticked in the export dialog)."),
                         QStringLiteral("LIST")});
            p.addOption({QStringLiteral("no-direct-phone"),
                         QStringLiteral("Do not let a contact's direct phone stand in for the company's telephone.")});
            p.addOption({QStringLiteral("no-direct-fax"),
                         QStringLiteral("Do not let a contact's direct fax stand in for the company's fax.")});
            // Here --yes answers the overwrite question.
            p.addOption({QStringLiteral("yes"), QStringLiteral("Overwrite an existing file.")});
        },
        &CliExchangeCommands::exportData};
    return list;
}

int CliExchangeCommands::importData(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    // Exactly two arguments are needed. The kind is compared lower-cased, so "CSV" is accepted,
    // while the error message repeats the text as given.
    if (args.size() != 2)
        throw CliCommand::UsageError{QStringLiteral("Give the kind of import and the file or directory.")};
    const QString kind = args.at(0).toLower();
    if (kind != QLatin1String("csv") && kind != QLatin1String("vcf") && kind != QLatin1String("11k") &&
        kind != QLatin1String("other"))
        throw CliCommand::UsageError{QStringLiteral("Unknown kind of import \"%1\".").arg(args.at(0))};
    // Trimmed and upper-cased: " abc " becomes "ABC". The 11k import takes no source, so the blank
    // and length checks apply only to the other kinds; "ABCDEFGHIJK" (11 characters) is refused.
    const QString source = parser.value(QStringLiteral("source")).trimmed().toUpper();
    if (kind != QLatin1String("11k")) {
        if (source.isEmpty())
            throw CliCommand::UsageError{QStringLiteral("Source cannot be blank (--source NAME).")};
        if (source.size() > 10)
            throw CliCommand::UsageError{QStringLiteral("Source is at most 10 characters.")};
    }
    // An option that belongs to another kind is refused rather than ignored.
    if (parser.isSet(QStringLiteral("columns")) && kind != QLatin1String("csv"))
        throw CliCommand::UsageError{QStringLiteral("--columns applies to a csv import only.")};
    if (parser.isSet(QStringLiteral("software")) && kind != QLatin1String("other"))
        throw CliCommand::UsageError{QStringLiteral("--software applies to an import of kind other only.")};
    // Checked before anything is opened: a wrong column list is a usage error.
    if (parser.isSet(QStringLiteral("columns")))
        xchgColumnList(parser.value(QStringLiteral("columns")));

    // Stored in the session options before open, so that session.yes() can answer the
    // confirmations later on.
    session.options().yes = parser.isSet(QStringLiteral("yes"));
    if (const int rc = session.open())
        return rc;
    // The 11k kind gets only the directory; --source, --clear and --columns play no part in it.
    if (kind == QLatin1String("11k"))
        return import11k(session, args.at(1));
    if (kind == QLatin1String("other"))
        return importOther(session, parser, args.at(1), source);
    return importAddressBook(session, parser, kind == QLatin1String("vcf"), args.at(1), source);
}

int CliExchangeCommands::importAddressBook(CliSession& session, const QCommandLineParser& parser, bool vcard,
                                           const QString& path, const QString& source)
{
    // The permission is checked before the file is looked at.
    if (!session.allow(kXchgAddressBookCode))
        return kExitFailure;
    CliConsole& console = CliConsole::instance();
    if (!QFileInfo(path).isFile()) {
        console.message(QStringLiteral("File not found: ") + QDir::toNativeSeparators(path));
        return kExitFailure;
    }
    // The stored import preferences supply the column list the csv reader uses, unless --columns
    // or a recognised heading line replaces it.
    ImportPreferences prefs = ImportPreferences::load();
    std::unique_ptr<ImportSource> reader;
    if (vcard) {
        reader = std::make_unique<ImportVcardReader>(path);
    } else {
        if (parser.isSet(QStringLiteral("columns"))) {
            // --columns replaces the stored list outright; it was already checked in importData.
            prefs.list = xchgColumnList(parser.value(QStringLiteral("columns")));
        } else {
            // A heading line that names the columns gives the list, as in the dialog.
            ImportCsvReader head(path);
            QStringList headings;
            // The file's first record is read as headings. When the proposal is empty or equals
            // the stored list, the stored list stays and no note is printed.
            if (head.open() && head.readFields(headings)) {
                const QList<ImportListEntry> proposed = ImportColumns::proposeFromHeadings(headings);
                if (!proposed.isEmpty() && proposed != prefs.list) {
                    prefs.list = proposed;
                    console.note(QStringLiteral("Column list taken from the file's heading line"));
                }
            }
        }
        // A fresh reader is made for the job; the reader used to look at the headings goes out of
        // scope with its block.
        auto csv = std::make_unique<ImportCsvReader>(path);
        csv->setColumns(ImportColumns::columnsOf(prefs.list));
        reader = std::move(csv);
    }
    // The question comes only after the file and columns are settled, so a refusal changes nothing
    // and saves no preferences.
    if (!console.confirm(xchgBackupQuestion(), session.yes()))
        return kExitFailure;

    // The job's options are the source and whether --clear was given.
    ImportJob job(session.store(), *reader, {source, parser.isSet(QStringLiteral("clear"))});
    CliSession::watch(job);
    const ImportJob::Summary s = job.run();
    CliSession::unwatch();
    // The dialog keeps its column list, file and source for the next time.
    prefs.fileName = QFileInfo(path).absoluteFilePath();
    prefs.source = source;
    // A failure to save is swallowed, so it cannot change the import's exit status.
    try {
        prefs.save();
    } catch (const std::exception&) {
        // settings are a convenience
    }
    return xchgImportOutcome(s.ok, s.cancelled, s.text(), s.fault);
}

int CliExchangeCommands::import11k(CliSession& session, const QString& directory)
{
    CliConsole& console = CliConsole::instance();
    // The list file is looked for before the confirmation; an empty path from listFile means it is
    // not there.
    if (Import11kJob::listFile(directory).isEmpty()) {
        console.message(QStringLiteral("File 11K.TXT does not exist in the directory specified"));
        return kExitFailure;
    }
    if (!console.confirm(xchgBackupQuestion(), session.yes()))
        return kExitFailure;
    Import11kJob job(session.store());
    CliSession::watch(job);
    // The directory is handed to run rather than to the constructor.
    const Import11kJob::Result r = job.run(directory);
    CliSession::unwatch();
    return xchgImportOutcome(r.ok, r.cancelled, r.text(), r.fault);
}

int CliExchangeCommands::importOther(CliSession& session, const QCommandLineParser& parser, const QString& location,
                                     const QString& source)
{
    using Kind = ImportOtherJob::Kind;
    CliConsole& console = CliConsole::instance();
    std::optional<Kind> kind;
    // Compared lower-cased, so "Windows" picks the Windows accounting kind. Any other non-empty
    // value is a usage error, thrown here after the session is already open.
    const QString software = parser.value(QStringLiteral("software")).toLower();
    if (software == QLatin1String("windows"))
        kind = Kind::WindowsAccounting;
    else if (software == QLatin1String("dos"))
        kind = Kind::DosAccounting;
    else if (software == QLatin1String("former"))
        kind = Kind::FormerVersion;
    else if (!software.isEmpty())
        throw CliCommand::UsageError{QStringLiteral("Unknown software \"%1\": windows, dos or former.").arg(software)};
    if (!kind) {
        // The one kind whose file the directory holds.
        QList<Kind> found;
        // Without --software each kind is probed by its expected file. Exactly one must be found:
        // finding none, or two or more, stops with a message and status 1.
        for (Kind k : {Kind::WindowsAccounting, Kind::DosAccounting, Kind::FormerVersion})
            if (!ImportOtherJob::findFile(location, ImportOtherJob::expectedFile(k)).isEmpty())
                found << k;
        if (found.size() != 1) {
            console.message(found.isEmpty() ? QStringLiteral("No file of a supported software in ") +
                                                  QDir::toNativeSeparators(location)
                                            : QStringLiteral("Files of several programs in %1: choose one with --software.")
                                                  .arg(QDir::toNativeSeparators(location)));
            return kExitFailure;
        }
        kind = found.first();
    }
    if (!session.allow(kXchgOtherSoftwareCode))
        return kExitFailure;
    // checkLocation also gets the data directory and returns a non-empty text when the location
    // cannot be used; that text is shown as it is.
    const QString problem =
        ImportOtherJob::checkLocation(location, session.store().dataDir(), ImportOtherJob::expectedFile(*kind));
    if (!problem.isEmpty()) {
        console.message(problem);
        return kExitFailure;
    }
    if (!console.confirm(xchgBackupQuestion(), session.yes()))
        return kExitFailure;
    ImportOtherJob job(session.store(), {*kind, QFileInfo(location).absoluteFilePath(), source,
                                         parser.isSet(QStringLiteral("clear"))});
    CliSession::watch(job);
    const ImportOtherJob::Summary s = job.run();
    CliSession::unwatch();
    // A failed run flagged as a warning shows only its fault text, without the "nothing has been
    // changed" wording of xchgImportOutcome.
    if (!s.ok && s.warning) {
        console.message(s.fault);
        return kExitFailure;
    }
    return xchgImportOutcome(s.ok, s.cancelled, s.text(), s.fault);
}

int CliExchangeCommands::exportData(CliSession& session, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        throw CliCommand::UsageError{QStringLiteral("Give the format and the file.")};
    std::optional<ExportFormat> format;
    // Matched ignoring case against the name table, so "XLSX" and "xlsx" both select the Excel
    // format.
    for (const XchgFormatName& f : kXchgFormats)
        if (args.at(0).compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            format = f.format;
    if (!format)
        throw CliCommand::UsageError{
            QStringLiteral("Unknown format \"%1\": %2.").arg(args.at(0), xchgFormatNames())};
    // --yes is recorded before open, so it can answer the overwrite question later on.
    session.options().yes = parser.isSet(QStringLiteral("yes"));
    if (const int rc = session.open())
        return rc;
    if (!session.allow(kXchgExportCode))
        return kExitFailure;

    CliConsole& console = CliConsole::instance();
    ExportRequest request;
    request.format = *format;
    request.directPhone = !parser.isSet(QStringLiteral("no-direct-phone"));
    request.directFax = !parser.isSet(QStringLiteral("no-direct-fax"));
    // The field definitions are read from the register, each with its ticked state; without
    // --fields that state decides what is exported.
    const QList<ExportField> all = ExportField::load(session.store().db());
    if (parser.isSet(QStringLiteral("fields"))) {
        // Each name matches a field's name or its trimmed description, ignoring case. Matches are
        // added in the order given, a name given twice is added twice, and empty items such as
        // ",," are skipped.
        for (const QString& raw : parser.value(QStringLiteral("fields")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = raw.trimmed();
            auto it = std::find_if(all.begin(), all.end(), [&name](const ExportField& f) {
                return f.name.compare(name, Qt::CaseInsensitive) == 0 || f.desc.trimmed().compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it == all.end())
                throw CliCommand::UsageError{QStringLiteral("Unknown export field \"%1\".").arg(name)};
            ExportField f = *it;
            f.ticked = true;
            request.fields << f;
        }
    } else {
        for (const ExportField& f : all)
            if (f.ticked)
                request.fields << f;
    }
    // Reached when no --fields is given and no field is ticked, and also when --fields holds only
    // commas.
    if (request.fields.isEmpty()) {
        console.message(QStringLiteral("Unable to export data\n\nNo field is ticked for the export (--fields)."));
        return kExitFailure;
    }
    const QString name = args.at(1);
    // The path is made absolute here, so the folder check, the overwrite question and the job all
    // use the same path.
    const QString path = QFileInfo(name).absoluteFilePath();
    if (QFileInfo(path).isDir()) {
        console.message(QStringLiteral("Unable to export data\n\n") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" is a folder."));
        return kExitFailure;
    }
    // An existing file needs confirmation; with no terminal and no --yes the answer is No, and
    // nothing is written.
    if (QFileInfo::exists(path) &&
        !console.confirm(QStringLiteral("File ") + name + QStringLiteral(" exists. Do you wish to overwrite this file?"),
                         session.yes()))
        return kExitFailure;
    request.fileName = path;

    // The job is given the data directory path, not the open store.
    ExportJob job(session.store().dataDir(), request);
    CliSession::watch(job);
    const ExportJob::Outcome outcome = job.run();
    CliSession::unwatch();
    // Only Exported exits 0. Failed falls through to the general message below, which has the
    // job's error text appended when there is one.
    switch (outcome) {
    case ExportJob::Outcome::Exported:
        // For example, one written row gives "1 contact exported to PATH".
        console.result(CliConsole::counted(job.rowsWritten(), QStringLiteral("contact"), QStringLiteral("contacts")) +
                       QStringLiteral(" exported to ") + QDir::toNativeSeparators(path));
        return kExitOk;
    case ExportJob::Outcome::Cancelled:
        console.message(QStringLiteral("Cancelled - the file was not changed"));
        return kExitFailure;
    case ExportJob::Outcome::NoData:
        console.message(QStringLiteral("No data available within criteria selected"));
        return kExitFailure;
    case ExportJob::Outcome::Failed:
        break;
    }
    console.message(QStringLiteral("Unable to export data") +
                    (job.errorText().isEmpty() ? QString() : QStringLiteral("\n\n") + job.errorText()));
    return kExitFailure;
}

} // namespace zephra::cli
