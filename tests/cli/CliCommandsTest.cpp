// The command-line companion, run as a process on a real data directory.
#include "core/datastore/SqlQuery.h"
#include "core/messaging/TemplateStore.h"
#include "core/security/PreferencesStore.h"
#include "core/security/UserAccounts.h"
#include "core/shell/AppSettings.h"
#include "core/shell/BuildStamp.h"
#include "CliRun.h"
#include "support/MailServers.h"
#include "support/TestDataDir.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::CliResult;
using zephra::test::LocalMailServers;
using zephra::test::runCli;
using zephra::test::TestDataDir;

namespace {

int countOf(const char* sql)
{
    return SqlQuery(QString::fromUtf8(sql)).scalar().toInt();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Opened by this build already: the companion goes straight to its work.
        ASSERT_TRUE(BuildStamp::write(dir.path()));
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme Trading')").exec();
        addContact(1, "Ann Lee", "ann@acme.com.my");
        addContact(2, "Bob Tan", "ann@acme.com.my");
    }
    void addContact(int record, const char* name, const char* email)
    {
        SqlQuery q("INSERT INTO contact (record, corecno, name, email, procexp, procemail) VALUES (:r, 1, :n, :e, :t, :t)");
        q.bind(":r", record).bind(":n", QString::fromUtf8(name)).bind(":e", QString::fromUtf8(email)).bind(":t", true).exec();
    }
    CliResult cli(const QStringList& args, const QStringList& env = {}) { return runCli(args, dir.path(), env); }
    // Sets a module's access level in the working list.
    void setLevel(const char* code, const char* sub, int level)
    {
        SqlQuery q("UPDATE mnmodcod SET modaccess = :l WHERE rtrim(modcode) = :c AND rtrim(modcodesub) = :s");
        q.bind(":l", level).bind(":c", QString::fromUtf8(code)).bind(":s", QString::fromUtf8(sub)).exec();
    }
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
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.trimmed().isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 2);
}

TEST_F(CliTest, HelpForTheProgramAndEachCommand)
{
    const CliResult all = cli({"--help"});
    EXPECT_EQ(all.code, 0);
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
    const CliResult refused = runCli({"backup", "-d", data, "b.zip"}, fresh.path());
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("zephra.db"))));

    const CliResult made = runCli({"check", "-d", data}, fresh.path());
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("zephra.db"))));
    EXPECT_TRUE(made.out.contains(QStringLiteral("Tables created, seeded, checked and upgraded")));
    expectNoProgressNoise(made);

    // A check for another build finds the tables there.
    ASSERT_TRUE(QFile::remove(QDir(data).filePath(QStringLiteral("version.chk"))));
    const CliResult checked = runCli({"check", "-d", data}, fresh.path());
    EXPECT_EQ(checked.code, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("The existing tables were checked and upgraded for this build.")))
        << checked.out.toStdString();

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
    EXPECT_TRUE(backup.err.contains(QStringLiteral("Backup of ")));
    expectNoProgressNoise(backup);

    // An existing archive is only overwritten when confirmed.
    EXPECT_EQ(cli({"backup", archive}).code, 1);
    EXPECT_EQ(cli({"backup", archive, "--yes"}).code, 0);

    SqlQuery("DELETE FROM contact WHERE record = 2").exec();
    const CliResult unconfirmed = cli({"restore", archive});
    EXPECT_EQ(unconfirmed.code, 1);
    EXPECT_TRUE(unconfirmed.err.contains(QStringLiteral("--yes")));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 1);

    dir.store().close();
    const CliResult restore = cli({"restore", archive, "--yes"});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    dir.reopen();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact"), 2);

    const CliResult missing = cli({"restore", QDir(out.path()).filePath(QStringLiteral("NONE.ZIP")), "--yes"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("File not found")));
}

TEST_F(CliTest, AProtectedModuleAsksForALogin)
{
    setLevel("90030", "0", 2); // backup: level 2 or better
    UserAccount clerk;
    clerk.name = QStringLiteral("CLERK");
    clerk.access = 5;
    UserAccounts::save(clerk, QStringLiteral("clerkpw"));
    const QString archive = dir.file(QStringLiteral("B.ZIP"));
    const QString super = AppSettings::supervisorName();

    struct Case {
        QStringList args;
        QStringList env;
        int code;
        const char* message;
    };
    const std::vector<Case> cases{
        {{"backup", archive}, {}, 1, "Please enter your user name"},
        {{"backup", archive, "--user", "NOBODY"}, {"ZEPHRA_PASSWORD=x"}, 1, "Name is not valid."},
        {{"backup", archive, "--user", super}, {}, 1, "Please enter your password"},
        {{"backup", archive, "--user", super}, {"ZEPHRA_PASSWORD=wrong"}, 1, "Password is not correct."},
        {{"backup", archive, "--user", "CLERK"}, {"ZEPHRA_PASSWORD=clerkpw"}, 1, "Access to this module not allowed"},
        {{"backup", archive, "--user", super}, {"ZEPHRA_PASSWORD=" + AppSettings::supervisorPassword()}, 0, "Backup of "},
    };
    for (const Case& c : cases) {
        const CliResult r = cli(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_EQ(QFile::exists(archive), c.code == 0);
    }
}

TEST_F(CliTest, ImportCsvMergesWithTheHeadingLineAndOnlyWhenConfirmed)
{
    const QString csv = dir.file(QStringLiteral("shop.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("First Name,Last Name,Company,E-mail Address\r\n"
            "Carol,Wong,Web Shop,carol@shop.example\r\n"
            "Dan,Lim,Web Shop,dan@shop.example\r\n");
    f.close();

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
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email LIKE '%@shop.example'"), 2);

    EXPECT_EQ(cli({"import", "csv", dir.file("none.csv"), "--source", "WEB", "--yes"}).code, 1);
}

TEST_F(CliTest, SearchMakesTheSelectionAndExportWritesIt)
{
    const CliResult search = cli({"search", "--contact", "Ann", "--channel", "email"});
    ASSERT_EQ(search.code, 0) << search.err.toStdString();
    EXPECT_EQ(search.out.trimmed(), QStringLiteral("No E-mail Addresses: 0, No Handphones: 1. Total Contacts: 1."));
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 1);

    const CliResult added = cli({"search", "--contact", "Bob", "--add"});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE selected = 1"), 2);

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
    SqlQuery("UPDATE contact SET selected = 1").exec();

    const QString out = dir.file(QStringLiteral("sel.csv"));
    const CliResult exported = cli({"export", "csv", out, "--fields", "coname,cnname,Contact E-Mail Address"});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.err.contains(QStringLiteral("Data exported successfully")));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Ann Lee")) && text.contains(QStringLiteral("Bob Tan"))) << text.toStdString();
    EXPECT_EQ(cli({"export", "csv", out, "--fields", "coname"}).code, 1); // exists, not confirmed
    EXPECT_EQ(cli({"export", "csv", out, "--fields", "shoesize"}).code, 2);
}

TEST_F(CliTest, ReportsGoToFilesWithoutAPreview)
{
    SqlQuery("UPDATE contact SET selected = 1").exec();
    const QString xlsx = dir.file(QStringLiteral("LIST.XLSX"));
    const CliResult list = cli({"report", "contacts", "--xlsx", xlsx});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(QFile::exists(xlsx));
    EXPECT_TRUE(list.out.contains(QStringLiteral("2 rows"))) << list.out.toStdString();

    const QString pdf = dir.file(QStringLiteral("LIST.PDF"));
    const CliResult printed = cli({"report", "contacts", "--pdf", pdf});
    ASSERT_EQ(printed.code, 0) << printed.err.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");

    const CliResult empty = cli({"report", "provisions", "--pdf", dir.file("P.PDF"), "--from", "2020-01-01", "--to", "2020-12-31"});
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("No data available within criteria selected")));
}

TEST_F(CliTest, DupcheckPrintsTheContactsItFound)
{
    const CliResult r = cli({"dupcheck"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Reason\t")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Duplicate email\t"))) << lines.at(1).toStdString();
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
    const QString vcf = write("card.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ng;Eve;;;\r\nFN:Eve Ng\r\nORG:Card Co\r\n"
                                          "EMAIL;TYPE=WORK:eve@card.example\r\nEND:VCARD\r\n");
    const CliResult card = cli({"import", "vcf", vcf, "--source", "CARDS", "--yes"});
    EXPECT_EQ(card.code, 0) << card.err.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email = 'eve@card.example'"), 1);

    write("11k.txt", "one@list.example\r\nnot an address\r\ntwo@list.example\r\n");
    const CliResult list = cli({"import", "11k", in.path(), "--yes"});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("2 records added"))) << list.out.toStdString();
    EXPECT_EQ(countOf("SELECT count(*) FROM contact WHERE email LIKE '%@list.example'"), 2);

    QTemporaryDir empty;
    const CliResult other = cli({"import", "other", empty.path(), "--source", "OLD", "--yes"});
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("No file of a supported software"))) << other.err.toStdString();
}

namespace {

// The selection of three contacts, a recording SMTP server and an unsent template.
class CliSendTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        addContact(3, "Cy Ong", "cy@acme.com.my");
        SqlQuery("UPDATE contact SET email = 'bob@acme.com.my' WHERE record = 2").exec();
        SqlQuery q("UPDATE contact SET selected = :y, processed = :n");
        q.bind(":y", QVariant(true)).bind(":n", QVariant(false)).exec();
        LocalMailServers::RecordingOptions o;
        o.dir = QDir(scratch.path()).filePath(QStringLiteral("mail"));
        ASSERT_TRUE(servers.startRecordingSmtp(o));
        usePort(servers.smtpPort());
        MessageTemplate t;
        t.subject = QStringLiteral("Spring offer");
        t.message = QStringLiteral("Dear ^name^, our offer.");
        record = TemplateStore(TemplateKind::Email).save(t);
    }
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
    EXPECT_EQ(r.out, QStringLiteral("3 e-mail messages, 0 files attached and 0 BCCs sent\n"));
    expectNoProgressNoise(r);
    EXPECT_FALSE(r.err.contains(QStringLiteral("Sending e-mail message"))) << "status lines only on a terminal";
    EXPECT_EQ(recipients(), (QStringList{"ann@acme.com.my", "bob@acme.com.my", "cy@acme.com.my"}));
    bool named = false;
    for (const QJsonValue& m : servers.recordedMessages())
        named = named || m.toObject().value(QStringLiteral("parts")).toArray().first().toObject()
                             .value(QStringLiteral("text")).toString().contains(QStringLiteral("Dear Bob Tan,"));
    EXPECT_TRUE(named);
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
    EXPECT_EQ(servers.recordedMessages().size(), 3);
}

TEST_F(CliSendTest, SkipSentPassesOverProcessedContacts)
{
    SqlQuery q("UPDATE contact SET processed = :y WHERE record <> 2");
    q.bind(":y", QVariant(true)).exec();
    const CliResult r = cli({"send", "email", "--template", "Spring offer", "--skip-sent"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("1 e-mail message, 0 files attached and 0 BCCs sent\n"));
    EXPECT_EQ(recipients(), QStringList{"bob@acme.com.my"});
    EXPECT_TRUE(stored().isSent());
}

TEST_F(CliSendTest, AnUnreachableServerFailsAndLeavesTheTemplateUnsentWithItsLog)
{
    usePort(LocalMailServers::closedPort());
    const CliResult r = cli({"send", "email", "--template", "Spring offer"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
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
    TemplateStore(TemplateKind::Email).save(plain); // the same subject twice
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
    EXPECT_TRUE(stored().log.isEmpty());
}
