// The command-line companion, run as a process on a real data directory.
#include "core/messaging/DeliveryRecords.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/TemplateStore.h"
#include "core/security/PreferencesStore.h"
#include "core/security/UserAccounts.h"
#include "core/base/AppSettings.h"
#include "core/startup/BuildStamp.h"
#include "CliRun.h"
#include "support/MailServers.h"
#include "support/Pop3Mailbox.h"
#include "support/TestDataDir.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zephra;
using zephra::test::CliResult;
using zephra::test::LocalMailServers;
using zephra::test::runCli;
using zephra::test::TestDataDir;

namespace {

// Runs a query in the test process on the store the fixture opened and returns its first value as
// an int, so a test can see what a companion run changed.
int countOf(const char* sql)
{
    return SqlQuery(QString::fromUtf8(sql)).scalar().toInt();
}

// Each test gets a fresh data directory holding one company and two contacts who share an e-mail
// address; that shared address is the duplicate DupcheckPrintsTheContactsItFound expects.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Opened by this build already: the companion goes straight to its work.
        ASSERT_TRUE(BuildStamp::write(dir.path()));
        // Record 1 is the company that every contact added through addContact points to by
        // corecno.
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme Trading')").exec();
        addContact(1, "Ann Lee", "ann@acme.com.my");
        addContact(2, "Bob Tan", "ann@acme.com.my");
    }
    void addContact(int record, const char* name, const char* email)
    {
        // :t is bound once and fills both procexp and procemail.
        SqlQuery q("INSERT INTO contact (record, corecno, name, email, procexp, procemail) VALUES (:r, 1, :n, :e, :t, :t)");
        q.bind(":r", record).bind(":n", QString::fromUtf8(name)).bind(":e", QString::fromUtf8(email)).bind(":t", true).exec();
    }
    // The fixture's directory is passed to runCli, so commands given without -d work on the
    // fixture's data.
    CliResult cli(const QStringList& args, const QStringList& env = {}) { return runCli(args, dir.path(), env); }
    // Sets a module's access level in the working list.
    void setLevel(const char* code, const char* sub, int level)
    {
        // rtrim lets codes stored with trailing spaces match. In the login test, level 2 makes the
        // backup module ask for a login and level 9 lets everyone in.
        SqlQuery q("UPDATE mnmodcod SET modaccess = :l WHERE rtrim(modcode) = :c AND rtrim(modcodesub) = :s");
        q.bind(":l", level).bind(":c", QString::fromUtf8(code)).bind(":s", QString::fromUtf8(sub)).exec();
    }
    // Output written to a pipe rather than a terminal must carry no carriage returns or escape
    // sequences, as progress bars or colour would put there.
    void expectNoProgressNoise(const CliResult& r)
    {
        EXPECT_FALSE(r.err.contains(QLatin1Char('\r'))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1Char('\x1b'))) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QLatin1Char('\r')));
    }
    TestDataDir dir;
};

} // namespace

TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhyOnStderr)
{
    // The cases cover unknown commands and options, missing or extra arguments, missing required
    // options, values that are not valid (an impossible date, an unknown column), out-of-range
    // counts, options that exclude each other and a period longer than a year.
    const std::vector<QStringList> cases{
        {},
        {"frobnicate"},
        {"--no-such-option"},
        {"backup"},
        {"backup", "a.zip", "b.zip"},
        {"check", "--no-such-option"},
        {"import", "csv", "f.csv"},                                        // no source
        {"import", "xls", "f.xls", "--source", "WEB"},
        {"import", "csv", "f.csv", "--source", "WEB", "--columns", "Shoe Size"},
        {"export", "pdf", "out.pdf"},
        {"search"},                                                        // neither saved search nor criteria
        {"search", "--saved", "X", "--channel", "fax"},
        {"report", "meetings"},                                            // no output
        {"report", "meetings", "--pdf", "a.pdf", "--xlsx", "a.xlsx"},
        {"report", "meetings", "--xlsx", "a.xlsx", "--from", "31/31/2026"},
        {"report", "birthdays", "--xlsx", "a.xlsx", "--from", "1/1/2026", "--to", "1/1/2027"}, // beyond the year
        {"send", "--template", "Offer"},                                    // what to send
        {"send", "sms", "--template", "Offer"},
        {"send", "email"},                                                 // no template
        {"send", "email", "--template", "Offer", "--bcc", "1000"},
        {"send", "email", "--template", "Offer", "--personal", "--no-personal"},
    };
    for (const QStringList& args : cases) {
        const CliResult r = cli(args);
        // Exit code 2 marks a usage error and is kept apart from the 1 of a command that fails
        // while running.
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.trimmed().isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    // None of the cases reached the data: both contacts are still there.
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 2);
}

TEST_F(CliTest, HelpForTheProgramAndEachCommand)
{
    const CliResult all = cli({"--help"});
    EXPECT_EQ(all.code, 0);
    // The top-level help must name each command, and each command's own --help must exit 0 and
    // begin with its usage line.
    for (const char* c : {"check", "backup", "restore", "import", "search", "export", "report", "dupcheck", "send"}) {
        EXPECT_TRUE(all.out.contains(QString::fromUtf8(c))) << c;
        const CliResult one = cli({QString::fromUtf8(c), "--help"});
        EXPECT_EQ(one.code, 0) << c;
        EXPECT_TRUE(one.out.startsWith(QStringLiteral("Usage: zephra-cli ") + QString::fromUtf8(c))) << one.out.toStdString();
    }
}

TEST_F(CliTest, CheckMakesANewRegisterAndOtherCommandsRefuseADirectoryWithout)
{
    QTemporaryDir fresh;
    const QString data = QDir(fresh.path()).filePath(QStringLiteral("data"));
    // The directory has no register yet: backup exits 1 and creates no database there.
    const CliResult refused = runCli({"backup", "-d", data, "b.zip"}, fresh.path());
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("zephra.db"))));

    // check builds the register in the new directory and prints exactly one line, with nothing on
    // stderr.
    const CliResult made = runCli({"check", "-d", data}, fresh.path());
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("zephra.db"))));
    EXPECT_EQ(made.out, "Tables created, seeded, checked and upgraded for this build. Data directory " +
                            QDir::toNativeSeparators(data) + " is ready.\n");
    EXPECT_EQ(made.err, QString());

    // A check for another build finds the tables there.
    ASSERT_TRUE(QFile::remove(QDir(data).filePath(QStringLiteral("version.chk"))));
    // With version.chk removed, the tables count as made by another build, so check reports
    // upgrading the existing tables instead of creating them.
    const CliResult checked = runCli({"check", "-d", data}, fresh.path());
    EXPECT_EQ(checked.code, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("The existing tables were checked and upgraded for this build.")))
        << checked.out.toStdString();

    // --repair also succeeds on the same directory and reports that every table was checked and
    // repaired.
    const CliResult repaired = runCli({"check", "--repair", "-d", data}, fresh.path());
    EXPECT_EQ(repaired.code, 0) << repaired.err.toStdString();
    EXPECT_TRUE(repaired.out.contains(QStringLiteral("Every table checked and repaired.")));
}

TEST_F(CliTest, BackupThenRestoreBringsTheRegisterBack)
{
    QTemporaryDir out;
    const QString archive = QDir(out.path()).filePath(QStringLiteral("NIGHT.ZIP"));
    const CliResult backup = cli({"backup", archive});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_TRUE(QFile::exists(archive));
    EXPECT_TRUE(backup.out.startsWith(QStringLiteral("Backup of "))) << backup.out.toStdString();
    expectNoProgressNoise(backup);

    // An existing archive is only overwritten when confirmed.
    EXPECT_EQ(cli({"backup", archive}).code, 1);
    EXPECT_EQ(cli({"backup", archive, "--yes"}).code, 0);

    // Removing record 2 after the backup makes the restore visible as the count going from 1 back
    // to 2.
    SqlQuery("DELETE FROM contact WHERE record = 2").exec();
    // Without --yes the restore is refused with exit 1, stderr names the option, and the data
    // stays as it was.
    const CliResult unconfirmed = cli({"restore", archive});
    EXPECT_EQ(unconfirmed.code, 1);
    EXPECT_TRUE(unconfirmed.err.contains(QStringLiteral("--yes")));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 1);

    // The test's own connection is closed while the companion replaces the data and reopened
    // afterwards, so countOf reads what the restore brought back.
    dir.store().close();
    const CliResult restore = cli({"restore", archive, "--yes"});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    dir.reopen();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 2);

    const QString none = QDir(out.path()).filePath(QStringLiteral("NONE.ZIP"));
    // A missing archive is a failure while running, exit 1, and the message gives its path.
    const CliResult missing = cli({"restore", none, "--yes"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("File not found: ") + none)) << missing.err.toStdString();
}

TEST_F(CliTest, AProtectedModuleAsksForALoginAndALoginGivenIsAlwaysChecked)
{
    // Level 5 is not good enough for a module set to level 2, so the clerk's case below is
    // refused.
    UserAccount clerk;
    clerk.name = QStringLiteral("CLERK");
    clerk.access = 5;
    UserAccounts::save(clerk, QStringLiteral("clerkpw"));
    const QString archive = dir.file(QStringLiteral("B.ZIP"));
    const QString super = AppSettings::supervisorName();

    struct Case {
        bool protectedBackup; // backup needs level 2 or better: a login is asked
        QStringList args;
        QStringList env;
        int code;
        const char* message;
    };
    // Nothing can be typed in at a pipe, so a missing user name or password ends the run with exit
    // 1 and the message that asks for it on stderr.
    const std::vector<Case> cases{
        // Every level lets everyone in, so no login is asked: one given on the command line
        // is checked all the same.
        {false, {"backup", archive, "--user", super}, {"ZEPHRA_PASSWORD=wrong"}, 1, "Password is not correct."},
        {false, {"--user", "NOBODY", "backup", archive}, {"ZEPHRA_PASSWORD=x"}, 1, "Name is not valid."},
        {false, {"search", "--contact", "Ann", "--user", super}, {}, 1, "Please enter your password"},
        {true, {"backup", archive}, {}, 1, "Please enter your user name"},
        {true, {"backup", archive, "--user", "NOBODY"}, {"ZEPHRA_PASSWORD=x"}, 1, "Name is not valid."},
        {true, {"backup", archive, "--user", super}, {}, 1, "Please enter your password"},
        {true, {"backup", archive, "--user", super}, {"ZEPHRA_PASSWORD=wrong"}, 1, "Password is not correct."},
        {true, {"backup", archive, "--user", "CLERK"}, {"ZEPHRA_PASSWORD=clerkpw"}, 1, "Access to this module not allowed"},
        {true, {"backup", archive, "--user", super}, {"ZEPHRA_PASSWORD=" + AppSettings::supervisorPassword()}, 0, "Backup of "},
    };
    for (const Case& c : cases) {
        // The level is set anew before each case, because the cases switch between an open and a
        // protected backup.
        setLevel("90030", "0", c.protectedBackup ? 2 : 9);
        const CliResult r = cli(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        // The expected text is looked for on stdout for the one success and on stderr for every
        // refusal.
        EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // The only case that succeeds comes last, so no refused case runs after the archive
        // exists.
        EXPECT_EQ(QFile::exists(archive), c.code == 0);
    }
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 0) << "the refused search selected nobody";
}

TEST_F(CliTest, ImportCsvMergesWithTheHeadingLineAndOnlyWhenConfirmed)
{
    const QString csv = dir.file(QStringLiteral("shop.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The heading line names the columns; each line ends in CR LF.
    f.write("First Name,Last Name,Company,E-mail Address\r\n"
            "Carol,Wong,Web Shop,carol@shop.example\r\n"
            "Dan,Lim,Web Shop,dan@shop.example\r\n");
    f.close();

    // Without --yes the import is refused, the backup question goes to stderr, and nobody is
    // added.
    const CliResult unconfirmed = cli({"import", "csv", csv, "--source", "web"});
    EXPECT_EQ(unconfirmed.code, 1);
    EXPECT_TRUE(unconfirmed.err.contains(QStringLiteral("Have you perform a backup of the data files?")));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 2);

    const CliResult r = cli({"import", "csv", csv, "--source", "web", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 records imported"))) << r.out.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email LIKE '%@shop.example'"), 2);
    expectNoProgressNoise(r);

    // Clear takes away what the source brought before: the same two again, not four.
    const CliResult again = cli({"import", "csv", csv, "--source", "WEB", "--clear", "--yes"});
    // The source was given as "web" and now as "WEB", yet --clear removed the first two, so source
    // names match in any case.
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email LIKE '%@shop.example'"), 2);

    // A file that does not exist is a failure while running, exit 1.
    EXPECT_EQ(cli({"import", "csv", dir.file("none.csv"), "--source", "WEB", "--yes"}).code, 1);

    // A file without a heading line, its columns given: its first row is a person too.
    QFile bare(dir.file(QStringLiteral("bare.csv")));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write("Erin,Koh,x,erin@shop.example\r\nFay,Ong,y,fay@shop.example\r\n");
    bare.close();
    // A "-" in --columns skips that column, here the third, so the list needs one entry for each
    // column of the file.
    const CliResult columns = cli({"import", "csv", bare.fileName(), "--source", "BARE", "--columns",
                                   "First Name,Last Name,-,E-mail Address", "--yes"});
    ASSERT_EQ(columns.code, 0) << columns.err.toStdString();
    EXPECT_TRUE(columns.out.contains(QStringLiteral("2 records imported. 2 companies and 2 contacts added.")))
        << columns.out.toStdString();
    // impsrce holds the name of the source each imported contact came from.
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE impsrce = 'BARE'"), 2);
}

TEST_F(CliTest, SearchMakesTheSelectionAndExportWritesIt)
{
    // Ann has an e-mail address and no handphone, which gives the counts 0 and 1; she alone
    // becomes the selection.
    const CliResult search = cli({"search", "--contact", "Ann", "--channel", "email"});
    ASSERT_EQ(search.code, 0) << search.err.toStdString();
    EXPECT_EQ(search.out.trimmed(), QStringLiteral("No E-mail Addresses: 0, No Handphones: 1. Total Contacts: 1."));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 1);

    // --add keeps the current selection and adds Bob to it.
    const CliResult added = cli({"search", "--contact", "Bob", "--add"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 2);

    // An unknown saved search is a failure while running, exit 1.
    const CliResult missing = cli({"search", "--saved", "No Such Search"});
    EXPECT_EQ(missing.code, 1);

    // A saved search replaces the selection with what it finds.
    SqlQuery q("INSERT INTO sgroup (record, name, contact, sex, age1, age2, srchmethod, useor, inccontact) "
               "VALUES (1, 'Bob only', 'Bob', 'All', 0, 150, 1, :t, :t)");
    q.bind(":t", true).exec();
    const CliResult saved = cli({"search", "--saved", "bob only"});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains(QStringLiteral("Total Contacts: 1.")));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 1);
    // Everybody is selected again for the export.
    SqlQuery("UPDATE contact SET selected = 1").exec();

    const QString out = dir.file(QStringLiteral("sel.csv"));
    // --fields accepts field codes and column headings alike.
    const CliResult exported = cli({"export", "csv", out, "--fields", "coname,cnname,Contact E-Mail Address"});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, QStringLiteral("2 contacts exported to ") + QDir::toNativeSeparators(out) + "\n");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Ann Lee")) && text.contains(QStringLiteral("Bob Tan"))) << text.toStdString();
    EXPECT_EQ(cli({"export", "csv", out, "--fields", "coname"}).code, 1); // exists, not confirmed
    // The file exists and --yes is missing, yet the exit is 2: the unknown field is reported
    // before the file is looked at.
    EXPECT_EQ(cli({"export", "csv", out, "--fields", "shoesize"}).code, 2);
}

TEST_F(CliTest, ReportsGoToFilesWithoutAPreview)
{
    SqlQuery("UPDATE contact SET selected = 1").exec();
    const QString xlsx = dir.file(QStringLiteral("LIST.XLSX"));
    // Both contacts are selected, so the list has 2 rows.
    const CliResult list = cli({"report", "contacts", "--xlsx", xlsx});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(QFile::exists(xlsx));
    EXPECT_TRUE(list.out.contains(QStringLiteral("2 rows"))) << list.out.toStdString();

    const QString pdf = dir.file(QStringLiteral("LIST.PDF"));
    const CliResult printed = cli({"report", "contacts", "--pdf", pdf});
    ASSERT_EQ(printed.code, 0) << printed.err.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes.
    EXPECT_TRUE(f.read(5) == "%PDF-");

    // Reports also accept dates as year-month-day; 2020 has no provisions, so nothing is written
    // and the run fails.
    const CliResult empty = cli({"report", "provisions", "--pdf", dir.file("P.PDF"), "--from", "2020-01-01", "--to", "2020-12-31"});
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("No data available within criteria selected")));
}

TEST_F(CliTest, DupcheckPrintsTheContactsItFound)
{
    const CliResult r = cli({"dupcheck"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A heading line, then one line for each contact of the pair sharing an address, separated by
    // tabs.
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Reason\t")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Duplicate email\t"))) << lines.at(1).toStdString();
    // spamchek holds one row for each contact found.
    EXPECT_EQ(countOf("SELECT count(*) FROM spamchek"), 2);
    expectNoProgressNoise(r);
}

TEST_F(CliTest, ImportVcardElevenKAndOtherSoftware)
{
    QTemporaryDir in;
    auto write = [&in](const char* name, const QByteArray& bytes) {
        QFile f(QDir(in.path()).filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // One card with a work e-mail address.
    const QString vcf = write("card.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ng;Eve;;;\r\nFN:Eve Ng\r\nORG:Card Co\r\n"
                                          "EMAIL;TYPE=WORK:eve@card.example\r\nEND:VCARD\r\n");
    const CliResult card = cli({"import", "vcf", vcf, "--source", "CARDS", "--yes"});
    EXPECT_EQ(card.code, 0) << card.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email = 'eve@card.example'"), 1);

    write("11k.txt", "one@list.example\r\nnot an address\r\ntwo@list.example\r\n");
    // 11k is given a directory, reads 11k.txt in it and passes over the line that is not an
    // address: 2 added from 3 lines.
    const CliResult list = cli({"import", "11k", in.path(), "--yes"});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("2 records added"))) << list.out.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email LIKE '%@list.example'"), 2);

    QTemporaryDir empty;
    // An empty directory has nothing to import from: exit 1.
    const CliResult other = cli({"import", "other", empty.path(), "--source", "OLD", "--yes"});
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("No file of a supported software"))) << other.err.toStdString();
}

TEST_F(CliTest, ASuccessfulRunSaysOneLineOnStdoutAndNothingOnStderr)
{
    // What a nightly job mails: nothing but the one line, for every command that succeeds.
    SqlQuery("UPDATE contact SET selected = 1").exec();
    QFile csv(dir.file(QStringLiteral("shop.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("First Name,Last Name,Company,E-mail Address\r\nCarol,Wong,Web Shop,carol@shop.example\r\n");
    csv.close();
    const CliResult checked = cli({"check"});
    // The fixture's build stamp makes check skip its work and say so.
    EXPECT_EQ(checked.out, "The tables were checked for this build before: opened without a new check. Data directory " +
                               QDir::toNativeSeparators(dir.path()) + " is ready.\n");
    EXPECT_EQ(checked.err, QString());
    struct Case {
        QStringList args;
        QString line; // empty: any one line
    };
    const QString pdf = dir.file(QStringLiteral("LIST.PDF"));
    const QString archive = dir.file(QStringLiteral("NIGHT.ZIP"));
    // One more than the number of .rtm files and version.chk found; with one .rtm file that is 1 +
    // 2 = 3 data files.
    const int dataFiles = 1 + static_cast<int>(QDir(dir.path()).entryList({"*.rtm", "version.chk"}).size());
    // Order matters: the export runs while both contacts are selected, then the search leaves only
    // Ann, so the report after it has 1 row.
    const std::vector<Case> cases{
        {{"backup", archive}, "Backup of " + QString::number(dataFiles) + " data files completed"},
        {{"export", "csv", dir.file(QStringLiteral("sel.csv")), "--fields", "coname,cnname"},
         "2 contacts exported to " + QDir::toNativeSeparators(dir.file(QStringLiteral("sel.csv")))},
        {{"search", "--contact", "Ann", "--channel", "email"}, "No E-mail Addresses: 0, No Handphones: 1. Total Contacts: 1."},
        {{"report", "contacts", "--pdf", pdf}, "1 row, 1 page written to " + QDir::toNativeSeparators(pdf)},
        {{"import", "csv", csv.fileName(), "--source", "web", "--yes"}, QString()},
        {{"--version"}, "zephra-cli " + BuildStamp::version()},
    };
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, 0) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (c.line.isEmpty()) {
            // For the import only the line count is checked: exactly one newline.
            EXPECT_EQ(r.out.count('\n'), 1) << r.out.toStdString();
        } else {
            EXPECT_EQ(r.out, c.line + "\n") << c.args.join(' ').toStdString();
        }
        EXPECT_EQ(r.err, QString()) << c.args.join(' ').toStdString();
    }
    // dupcheck prints several lines, so only its exit code and empty stderr are checked.
    const CliResult dup = cli({"dupcheck"});
    EXPECT_EQ(dup.code, 0);
    EXPECT_EQ(dup.err, QString());
}

TEST_F(CliTest, ADatabaseIniThatCannotBeUsedIsReportedByEveryCommandAsTheWindowDoes)
{
    struct Ini {
        const char* text; // empty: a folder stands where the file should be
        const char* reason;
    };
    // A folder where the file should be, a port that is not a number, and a server on port 1 that
    // cannot be reached.
    const Ini inis[] = {
        {"", "Unable to read "},
        {"[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=none\nname=office\n", "the port \"none\" is not a number"},
        {"[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=1\nname=office\n",
         "Unable to connect to the database \"office\" on the PostgreSQL server 127.0.0.1:1"},
    };
    const std::vector<QStringList> commands{
        {"check"},
        {"backup", "B.ZIP"},
        {"restore", "B.ZIP", "--yes"},
        {"import", "csv", "in.csv", "--source", "WEB", "--yes"},
        {"search", "--contact", "Ann"},
        {"export", "csv", "out.csv"},
        {"report", "contacts", "--pdf", "r.pdf"},
        {"dupcheck"},
        {"send", "email", "--template", "Offer"},
    };
    for (const Ini& ini : inis) {
        QTemporaryDir data;
        const QString path = QDir(data.path()).filePath(QStringLiteral("database.ini"));
        // An empty text stands for a folder made in place of the file.
        if (*ini.text == '\0') {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ini.text);
        }
        for (const QStringList& args : commands) {
            const CliResult r = runCli(QStringList{"-d", data.path()} + args, data.path());
            EXPECT_EQ(r.code, 1) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
            // Every command gives the same first line and the reason, and never the message for a
            // directory without data files.
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("Unable to open all data files\n"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(ini.reason))) << args.join(' ').toStdString() << "\n"
                                                                       << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("No data files"))) << r.err.toStdString();
        }
        // Only database.ini remains: no command made a database, a check file or its output file
        // in the directory.
        EXPECT_EQ(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"database.ini"})
            << "nothing is made in the directory meanwhile";
    }
}

TEST_F(CliTest, FilesAreMadeForTheGroupAndNoOneElse)
{
    // Whatever the umask, what the companion makes is its owner's and group's only.
    const mode_t old = ::umask(022);
    QTemporaryDir fresh;
    const QString data = QDir(fresh.path()).filePath(QStringLiteral("data"));
    const CliResult made = runCli({"check", "-d", data}, fresh.path());
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    SqlQuery("UPDATE contact SET selected = 1").exec();
    const QString pdf = dir.file(QStringLiteral("LIST.PDF"));
    const QString exported = dir.file(QStringLiteral("sel.csv"));
    const QString archive = dir.file(QStringLiteral("NIGHT.ZIP"));
    EXPECT_EQ(cli({"report", "contacts", "--pdf", pdf}).code, 0);
    EXPECT_EQ(cli({"export", "csv", exported, "--fields", "coname,cnname"}).code, 0);
    EXPECT_EQ(cli({"backup", archive}).code, 0);
    ::umask(old);
    const struct {
        QString path;
        int mode;
    } files[] = {
        {data, 0770},
        {QDir(data).filePath(QStringLiteral("zephra.db")), 0660},
        {QDir(data).filePath(QStringLiteral("version.chk")), 0660},
        {QDir(data).filePath(QStringLiteral("repList.rtm")), 0660},
        {pdf, 0660},
        {exported, 0660},
        {archive, 0660},
    };
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f.path).constData(), &st), 0) << f.path.toStdString();
        // Only the permission bits of st_mode are compared, not the file type bits.
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(f.mode)) << f.path.toStdString();
    }
}

namespace {

// The selection of three contacts, a recording SMTP server and an unsent template.
class CliSendTest : public CliTest {
protected:
    // Adds Cy as record 3 and gives Bob his own address, so all three addresses differ; every
    // contact is selected and none is processed.
    void SetUp() override
    {
        CliTest::SetUp();
        addContact(3, "Cy Ong", "cy@acme.com.my");
        SqlQuery("UPDATE contact SET email = 'bob@acme.com.my' WHERE record = 2").exec();
        SqlQuery q("UPDATE contact SET selected = :y, processed = :n");
        q.bind(":y", QVariant(true)).bind(":n", QVariant(false)).exec();
        LocalMailServers::RecordingOptions o;
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        // o.dir is where the recording server keeps the messages it takes.
        ASSERT_TRUE(servers.startRecordingSmtp(o));
        usePort(servers.smtpPort());
        MessageTemplate t;
        t.subject = QStringLiteral("Spring offer");
        t.message = QStringLiteral("Dear ^name^, our offer.");
        // record is the new template's number, used to load it back and as the key of its delivery
        // marks.
        record = TemplateStore(TemplateKind::Email).save(t);
    }
    // Points the e-mail preferences at the local server on port; the list address set here is also
    // one of the addresses the refusing server turns away.
    void usePort(int port)
    {
        QVariantMap prefs;
        prefs.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        prefs.insert(QStringLiteral("smtpport"), port);
        prefs.insert(QStringLiteral("username"), QString());
        prefs.insert(QStringLiteral("mainemailfrom"), QStringLiteral("news@zephra.test"));
        prefs.insert(QStringLiteral("mainemailto"), QStringLiteral("list@zephra.test"));
        prefs.insert(QStringLiteral("pausecount"), 0);
        prefs.insert(QStringLiteral("emailonebyone"), true);
        PreferencesStore::save(prefs, {});
    }
    MessageTemplate stored() const { return TemplateStore(TemplateKind::Email).load(record); }
    QStringList recipients() const
    {
        QStringList to;
        for (const QJsonValue& m : servers.recordedMessages())
            to << m.toObject().value(QStringLiteral("toAddress")).toString();
        // Sorted, so the comparison does not depend on the order of sending.
        to.sort();
        return to;
    }

    QTemporaryDir scratch;
    LocalMailServers servers;
    int record = 0;
};

} // namespace

TEST_F(CliSendTest, SendsOnePersonalisedMessageToEachSelectedContactAndStampsTheTemplate)
{
    const CliResult r = cli({"send", "email", "--template", "Spring offer"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Three selected contacts give three messages, one each.
    EXPECT_EQ(r.out, QStringLiteral("3 e-mail messages, 0 files attached and 0 BCCs sent\n"));
    expectNoProgressNoise(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("Sending e-mail message"))) << "status lines only on a terminal";
    EXPECT_EQ(recipients(), (QStringList{"ann@acme.com.my", "bob@acme.com.my", "cy@acme.com.my"}));
    bool named = false;
    // At least one message's first part carries Bob's full name in place of ^name^.
    for (const QJsonValue& m : servers.recordedMessages())
        named = named || m.toObject().value(QStringLiteral("parts")).toArray().first().toObject()
                             .value(QStringLiteral("text")).toString().contains(QStringLiteral("Dear Bob Tan,"));
    EXPECT_TRUE(named);
    // Every recipient is marked processed, and the template is marked sent with a log of start and
    // end.
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE processed = TRUE"), 3);
    const MessageTemplate t = stored();
    EXPECT_TRUE(t.isSent());
    EXPECT_TRUE(t.log.startsWith(QStringLiteral("Job started at "))) << t.log.toStdString();
    EXPECT_TRUE(t.log.contains(QStringLiteral("Job completed at ")));

    // A sent template is no longer offered.
    const CliResult again = cli({"send", "email", "--template", "Spring offer"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("No unsent e-mail template with subject \"Spring offer\"")))
        << again.err.toStdString();
    // The refused run sent nothing: the server still has only the three.
    EXPECT_EQ(servers.recordedMessages().size(), 3);
}

// --test sends the template once, filled in for a selected contact, to the given address only;
// nobody is marked and the template stays unsent (and can still be sent).
TEST_F(CliSendTest, TestMessageGoesOnlyToTheGivenAddress)
{
    // The contact is named in lower case and still found; the output gives the name as stored.
    const CliResult r = cli({"send", "email", "--template", "Spring offer", "--test", "me@zephra.test", "--contact", "bob tan"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Test message sent to me@zephra.test, filled in for Bob Tan\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonArray messages = servers.recordedMessages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages.at(0).toObject();
    // The envelope carried only the test address.
    EXPECT_EQ(m.value(QStringLiteral("rcpt")).toArray(), QJsonArray{QStringLiteral("me@zephra.test")});
    EXPECT_TRUE(m.value(QStringLiteral("parts")).toArray().first().toObject().value(QStringLiteral("text")).toString()
                    .contains(QStringLiteral("Dear Bob Tan,")));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE processed = TRUE"), 0);
    EXPECT_FALSE(stored().isSent());
    EXPECT_TRUE(stored().log.isEmpty());

    // An address with no dot after the @, one with a line break and a second SMTP command,
    // --contact without --test, and --test with --skip-sent are usage errors; an unknown contact
    // is a failure while running.
    const std::pair<QStringList, int> refused[] = {
        {{"--test", "me@zephra"}, 2},
        {{"--test", "me@zephra.test\r\nRCPT TO:<x@evil.test>"}, 2},
        {{"--contact", "Bob Tan"}, 2},
        {{"--test", "me@zephra.test", "--skip-sent"}, 2},
        {{"--test", "me@zephra.test", "--contact", "Nobody Here"}, 1},
    };
    for (const auto& [extra, code] : refused) {
        const CliResult bad = cli(QStringList{"send", "email", "--template", "Spring offer"} + extra);
        EXPECT_EQ(bad.code, code) << extra.join(QLatin1Char(' ')).toStdString() << bad.err.toStdString();
        EXPECT_FALSE(bad.err.isEmpty());
    }
    // None of the refused runs reached the server.
    EXPECT_EQ(servers.recordedMessages().size(), 1);

    // The template still goes to everybody afterwards.
    const CliResult run = cli({"send", "email", "--template", "Spring offer"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Four addresses: the three of the full run and the earlier test message, since the server
    // keeps every message it took.
    EXPECT_EQ(recipients(), (QStringList{"ann@acme.com.my", "bob@acme.com.my", "cy@acme.com.my", "me@zephra.test"}));
}

TEST_F(CliSendTest, SkipSentPassesOverProcessedContacts)
{
    // Marked for this template (an earlier run of it); "processed" alone is another run's.
    SqlQuery q("UPDATE contact SET processed = :y");
    q.bind(":y", QVariant(true)).exec();
    // Records 1 and 3 are marked for this template; record 2 is not.
    DeliveryRecords::setMarks(DataStore::current().db(), DeliveryKey::email(record), {1, 3}, true);
    const CliResult r = cli({"send", "email", "--template", "Spring offer", "--skip-sent"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Only Bob, the unmarked contact, is sent to, and after that the template is marked sent.
    EXPECT_EQ(r.out, QStringLiteral("1 e-mail message, 0 files attached and 0 BCCs sent\n"));
    EXPECT_EQ(recipients(), QStringList{"bob@acme.com.my"});
    EXPECT_TRUE(stored().isSent());
}

TEST_F(CliSendTest, AnUnreachableServerFailsAndLeavesTheTemplateUnsentWithItsLog)
{
    // closedPort gives a port nothing listens on.
    usePort(LocalMailServers::closedPort());
    const CliResult r = cli({"send", "email", "--template", "Spring offer"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The failure leaves stdout empty, the template unsent with the failure in its log, and nobody
    // processed.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Could not connect to mail server!"))) << r.err.toStdString();
    const MessageTemplate t = stored();
    EXPECT_FALSE(t.isSent());
    EXPECT_TRUE(t.log.contains(QStringLiteral("Job could not be carried out"))) << t.log.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE processed = TRUE"), 0);
}

TEST_F(CliSendTest, RefusalsSendNothing)
{
    MessageTemplate plain;
    plain.subject = QStringLiteral("Plain news");
    plain.message = QStringLiteral("News for all.");
    TemplateStore(TemplateKind::Email).save(plain);
    // Two unsent templates with one subject make that subject ambiguous.
    TemplateStore(TemplateKind::Email).save(plain); // the same subject twice
    // An unknown subject; --no-personal with the Spring template, whose text holds ^name^; and the
    // ambiguous subject: each is refused with exit 1.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"send", "email", "--template", "Autumn offer"}, "No unsent e-mail template with subject \"Autumn offer\""},
        {{"send", "email", "--template", "Spring offer", "--no-personal"}, "personalized"},
        {{"send", "email", "--template", "Plain news"}, "Several unsent e-mail templates"},
    };
    for (const auto& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says), Qt::CaseInsensitive)) << r.err.toStdString();
    }
    EXPECT_TRUE(servers.recordedMessages().isEmpty());
    // No case sent anything, and the Spring template's log was never written.
    EXPECT_TRUE(stored().log.isEmpty());
}

// "E-Mail From" with a display name goes as the address in the envelope and as name and
// address in the header; a run the server took nothing from fails.
TEST_F(CliSendTest, ADisplayNameSenderIsSentAndARunWithNothingAcceptedFails)
{
    // Sets the sender directly in the prefer table, with a display name in front of the address.
    SqlQuery q("UPDATE prefer SET mainemailfrom = :f");
    q.bind(":f", QStringLiteral("Sales Team <sales@zephra.test>")).exec();
    const CliResult r = cli({"send", "email", "--template", "Spring offer"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("3 e-mail messages, 0 files attached and 0 BCCs sent\n"));
    const QJsonArray sent = servers.recordedMessages();
    ASSERT_EQ(sent.size(), 3);
    // Only the bare address goes into the envelope's sender.
    for (const QJsonValue& m : sent)
        EXPECT_EQ(m.toObject().value(QStringLiteral("from")).toString(), QStringLiteral("sales@zephra.test"));

    // Every recipient refused, one by one and as blind copies: exit 1, and why.
    servers.stopSmtp();
    LocalMailServers::RecordingOptions o;
    o.dir = QDir(scratch.path()).filePath(QStringLiteral("refusing"));
    // The refusing server turns away every address either mode uses: the three contacts and the
    // list address.
    o.refuse = QStringList{"ann@acme.com.my", "bob@acme.com.my", "cy@acme.com.my", "list@zephra.test"};
    ASSERT_TRUE(servers.startRecordingSmtp(o));
    usePort(servers.smtpPort());
    for (const char* mode : {"--personal", "--no-personal"}) {
        MessageTemplate t;
        // Each mode gets a template of its own without ^name^, so --no-personal is not refused for
        // that reason.
        t.subject = QStringLiteral("Refused %1").arg(QLatin1String(mode));
        t.message = QStringLiteral("News for all.");
        TemplateStore(TemplateKind::Email).save(t);
        const CliResult refused = cli({"send", "email", "--template", t.subject, mode, "--yes"});
        EXPECT_EQ(refused.code, 1) << mode << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("No e-mail message was accepted by the mail server.")))
            << refused.err.toStdString();
        // The server's 550 reply is passed on in the message.
        EXPECT_TRUE(refused.err.contains(QStringLiteral("550"))) << refused.err.toStdString();
    }
    // The restarted server recorded nothing; the first server's three messages are not counted
    // here.
    EXPECT_TRUE(servers.recordedMessages().isEmpty());
}

// A sending process killed in the middle of a run, twice, then resumed with --skip-sent: every
// contact gets the message exactly once. The server holds its reply to a message's MAIL
// command, so the kill comes while the next message is under way.
TEST_F(CliSendTest, KilledRunsResumedWithSkipSentSendEachMessageOnce)
{
    // Nine more contacts, 4 to 12, with two-digit names such as Zed 04, make twelve in all.
    for (int i = 4; i <= 12; ++i)
        addContact(i, QStringLiteral("Zed %1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(),
                   QStringLiteral("zed%1@acme.com.my").arg(i).toUtf8().constData());
    SqlQuery q("UPDATE contact SET selected = :y, processed = :n");
    q.bind(":y", QVariant(true)).bind(":n", QVariant(false)).exec();
    servers.stopSmtp();
    LocalMailServers::RecordingOptions o;
    o.dir = QDir(scratch.path()).filePath(QStringLiteral("held"));
    // The server holds its reply to the 4th and the 9th MAIL command it receives, counted across
    // runs.
    o.holdAt = {4, 9};
    ASSERT_TRUE(servers.startRecordingSmtp(o));
    usePort(servers.smtpPort());

    int kills = 0;
    for (const int held : {4, 9}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The run gets no password from the environment.
        env.remove(QStringLiteral("ZEPHRA_PASSWORD"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        // Started directly rather than through runCli, so the test can kill it in the middle of a
        // run.
        p.start(QStringLiteral(ZEPHRA_CLI_PATH), {"send", "email", "--template", "Spring offer", "--skip-sent"});
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // Polls every 20 ms, for at most two minutes, until the server holds the expected message
        // or the run ends by itself.
        while (servers.heldMail() != held && waited.elapsed() < 120000 && p.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_EQ(servers.heldMail(), held) << p.readAllStandardError().constData();
        p.kill(); // SIGKILL: nothing of the program runs after it
        ASSERT_TRUE(p.waitForFinished(10000));
        ++kills; // the held message of each killed run never went
        // Traced: the first run delivers 3 and loses the 4th, so 4 - 1 = 3; the second skips those
        // 3, delivers 4 more at MAIL 5 to 8 and loses MAIL 9, so 9 - 2 = 7.
        EXPECT_EQ(servers.recordedMessages().size(), held - kills);
        EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE processed = TRUE"), held - kills)
            << "every message the server took is marked";
    }
    const CliResult last = cli({"send", "email", "--template", "Spring offer", "--skip-sent"});
    ASSERT_EQ(last.code, 0) << last.err.toStdString();
    // The last run sends to the 12 - 7 = 5 contacts not yet marked.
    EXPECT_EQ(last.out, QStringLiteral("5 e-mail messages, 0 files attached and 0 BCCs sent\n")) << last.out.toStdString();

    QMap<QString, int> deliveries;
    for (const QJsonValue& m : servers.recordedMessages())
        for (const QJsonValue& to : m.toObject().value(QStringLiteral("rcpt")).toArray())
            ++deliveries[to.toString()];
    // Each of the twelve addresses got exactly one message.
    EXPECT_EQ(deliveries.size(), 12);
    for (auto it = deliveries.cbegin(); it != deliveries.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE processed = TRUE"), 12);
    EXPECT_TRUE(stored().isSent());
    EXPECT_FALSE(QFile::exists(dir.file("zephra.db-journal"))) << "a completed run leaves no journal behind";
}

TEST_F(CliSendTest, MailboxProcessActsOnWhatCameBackAndTheNextRunLeavesThoseContactsOut)
{
    ASSERT_EQ(cli({"send", "email", "--template", "Spring offer"}).code, 0);
    // A bounce for Bob with a permanent 5.1.1 status, an unsubscribe request from Cy, and an
    // ordinary reply from Ann.
    zephra::test::Pop3Mailbox box(QDir(scratch.path()).filePath(QStringLiteral("inbox")));
    box.add(QStringLiteral("1-bounce"),
            "From: MAILER-DAEMON@mx.acme.com.my\nTo: news@zephra.test\nSubject: Undelivered Mail Returned to Sender\n"
            "MIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; boundary=\"R\"\n\n--R\n"
            "Content-Type: text/plain\n\nYour message could not be delivered.\n\n--R\n"
            "Content-Type: message/delivery-status\n\nReporting-MTA: dns; mx.acme.com.my\n\n"
            "Final-Recipient: rfc822; bob@acme.com.my\nAction: failed\nStatus: 5.1.1\n"
            "Diagnostic-Code: smtp; 550 5.1.1 no such user\n\n--R--\n");
    box.add(QStringLiteral("2-unsubscribe"),
            "From: Cy Ong <cy@acme.com.my>\nTo: news@zephra.test\nSubject: UNSUB: cy@acme.com.my\n\nPlease stop.\n");
    box.add(QStringLiteral("3-reply"), "From: Ann Lee <ann@acme.com.my>\nTo: news@zephra.test\nSubject: Re: Spring offer\n\n"
                                       "Thanks, call me.\n");
    ASSERT_TRUE(box.start());
    QVariantMap prefs;
    prefs.insert(QStringLiteral("port"), box.port());
    prefs.insert(QStringLiteral("username"), LocalMailServers::pop3User());
    // The POP3 password goes in the second argument, apart from the other preferences.
    PreferencesStore::save(prefs, {{QStringLiteral("userpass"), LocalMailServers::pop3Password()}});

    const CliResult r = cli({"mailbox", "process", "--delete"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The bounce and the unsubscribe are acted on and deleted; the reply stays on the server.
    EXPECT_EQ(r.out, QStringLiteral("1 bounce (1 hard, 0 soft), 1 unsubscribe, 1 left alone; 2 messages deleted from "
                                    "the server\n"));
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(box.names(), QStringList{QStringLiteral("3-reply")}) << "only processed messages are deleted";
    // Bob's record gets a bounce stamp, and one contact has procemail turned off.
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE emailbounced IS NOT NULL AND record = 2"), 1);
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE procemail = FALSE"), 1);

    const CliResult again = cli({"mailbox", "process"});
    // Without --delete, the reply still on the server is counted as read before and not again as
    // left alone.
    EXPECT_EQ(again.out, QStringLiteral("0 bounces (0 hard, 0 soft), 0 unsubscribes, 0 left alone, 1 read before\n"));

    MessageTemplate next;
    next.subject = QStringLiteral("Summer offer");
    next.message = QStringLiteral("Dear ^name^, more.");
    TemplateStore(TemplateKind::Email).save(next);
    const CliResult sent = cli({"send", "email", "--template", "Summer offer"});
    ASSERT_EQ(sent.code, 0) << sent.err.toStdString();
    // Only one of the three contacts is sent to, the other two being left out after the bounce and
    // the unsubscribe.
    EXPECT_EQ(sent.out, QStringLiteral("1 e-mail message, 0 files attached and 0 BCCs sent\n"));
}
