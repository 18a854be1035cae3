// The report extractions against a small register whose answers were worked out by hand, the
// option checks as tables of cases, and the PDF and spreadsheet files read back by outside tools.
#include "core/datastore/SqlQuery.h"
#include "core/messaging/RecipientListModel.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportExtraction.h"
#include "core/reports/ReportOptionRules.h"
#include "core/reports/ReportOutput.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportRegister.h"
#include "core/reports/ReportTemplates.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::reports;

namespace {

// The register of ReportRegister.h; its answers were worked out by hand there.
class ReportRegister : public ::testing::Test {
protected:
    // Every test starts from a freshly filled register, so a test may change data without
    // affecting the others.
    void SetUp() override
    {
        dir.initialise();
        test::FillReportRegister();
    }

    // Only the kind and the dates are set; every other field keeps its ReportRequest default.
    static ReportRequest dated(ReportKind kind, QDate from, QDate to)
    {
        ReportRequest r;
        r.kind = kind;
        r.date1 = from;
        r.date2 = to;
        return r;
    }
    // Each row as "field=value|field=value" over the given fields.
    QStringList extract(const ReportRequest& r, const QStringList& fields, int* leftOff = nullptr)
    {
        // A Failed status is only an expectation, so the test goes on with whatever rows holds;
        // NoData and Cancelled come back as a plain empty list.
        ReportExtraction job(dir.store().db(), r);
        QList<QVariantMap> rows;
        const ReportOutcome o = ReportOutput::toRows(job, rows);
        EXPECT_NE(o.status, ReportOutcome::Status::Failed) << o.error.toStdString();
        if (leftOff)
            *leftOff = job.leftOff();
        QStringList out;
        for (const QVariantMap& row : rows) {
            QStringList cells;
            // A field missing from the row becomes an empty string through QVariant::toString, so
            // a contact without a town shows an empty last cell.
            for (const QString& f : fields)
                cells << row.value(f).toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Runs an outside program for up to 60 seconds; a nonzero exit fails the expectation and
    // prints stderr, and stdout is returned either way.
    static QString tool(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    test::TestDataDir dir;
    // The whole of March 2024; 2024 is a leap year, so 29 February falls just before the range.
    const QDate march1{2024, 3, 1}, march31{2024, 3, 31};
};

TEST_F(ReportRegister, MeetingAnalysisNoContactByType)
{
    const QStringList f{"coname", "conname"};
    ReportRequest r = dated(ReportKind::MeetingAnalysis, march1, march31);
    EXPECT_EQ(extract(r, f), QStringList{"Gamma Supplies|Devi Nair"}); // meetings on both edges count
    r.commType = "Telephone";
    EXPECT_EQ(extract(r, f), (QStringList{"Beta Works|Chong Wei", "Gamma Supplies|Devi Nair"}));
    r.commType = "E-Mail"; // stored as "E-mail"
    // The type match ignores case: "E-Mail" finds meetings stored as "E-mail".
    EXPECT_EQ(extract(r, f), (QStringList{"Alpha Trading|Ali Hassan", "Alpha Trading|Betty Lim", "Gamma Supplies|Devi Nair"}));
    // The title shows the dates as dd/MM/yyyy and ends with the no-contact marker.
    EXPECT_EQ(r.title(), "Meeting Analysis Report From Dates 01/03/2024 To 31/03/2024 (No Contact)");
}

TEST_F(ReportRegister, MeetingAnalysisByCountListsEveryMeetingOfTheContactsInRange)
{
    const QStringList f{"ncount", "coname", "conname", "date", "refertype"};
    ReportRequest r = dated(ReportKind::MeetingAnalysis, march1, march31);
    // A plain dated request gave the no-contact list in the test above, so noContact must be
    // cleared here.
    r.noContact = false;
    // Rows are ordered by count, then company and contact, then date. Meetings outside March
    // (2024-02-29, 2024-04-01) are listed too, because the range chooses the contacts, not the
    // meetings.
    EXPECT_EQ(extract(r, f), (QStringList{"1|Alpha Trading|Betty Lim|2024-03-10|None",
                                          "1|Beta Works|Chong Wei|2024-02-29|Receipt",
                                          "1|Beta Works|Chong Wei|2024-03-15|Receipt",
                                          "2|Alpha Trading|Ali Hassan|2024-03-01|Provision",
                                          "2|Alpha Trading|Ali Hassan|2024-03-31|Provision",
                                          "2|Alpha Trading|Ali Hassan|2024-04-01|None"}));
    // Count 2 only: the three meetings of the single contact with that count.
    r.countFrom = 2;
    r.countTo = 2;
    EXPECT_EQ(extract(r, f).size(), 3);
    EXPECT_EQ(r.title(), "Meeting Analysis Report From Dates 01/03/2024 To 31/03/2024 (Contact Count: 2 To 2)");
    // No contact has three or more meetings, so even a very large upper bound gives nothing.
    r.countFrom = 3;
    r.countTo = 999999;
    EXPECT_TRUE(extract(r, f).isEmpty());
}

TEST_F(ReportRegister, ReferralAnalysisOfBothTypes)
{
    const QStringList f{"refername", "date", "conname", "coname", "refervalue"};
    // Both edges of the range count, 03-01 and 03-31; the values print as QVariant turns the
    // doubles into text, 10.5 and 1000.
    EXPECT_EQ(extract(dated(ReportKind::ReferralProvision, march1, march31), f),
              (QStringList{"Provision|2024-03-01|Ali Hassan|Alpha Trading|10.5",
                           "Provision|2024-03-31|Ali Hassan|Alpha Trading|1000"}));
    EXPECT_EQ(extract(dated(ReportKind::ReferralReceipt, march1, march31), f),
              QStringList{"Receipt|2024-03-15|Chong Wei|Beta Works|75.25"});
}

TEST_F(ReportRegister, BirthdayListMovesTwentyNinthOfFebruaryInYearsWithoutIt)
{
    const QStringList f{"coname", "conname", "reminddate", "town"};
    // 2023 has no 29 February, so that birthday is listed on 28 February; a contact without a town
    // still gets its row, with an empty last cell.
    EXPECT_EQ(extract(dated(ReportKind::BirthdayList, QDate(2023, 1, 1), QDate(2023, 12, 31)), f),
              (QStringList{"Alpha Trading|Ali Hassan|2023-02-28|KUALA LUMPUR", "Alpha Trading|Betty Lim|2023-06-10|KUALA LUMPUR",
                           "Beta Works|Chong Wei|2023-12-31|"}));
    // In leap year 2024 the same birthday keeps 29 February.
    EXPECT_EQ(extract(dated(ReportKind::BirthdayList, QDate(2024, 2, 1), QDate(2024, 2, 29)), f),
              QStringList{"Alpha Trading|Ali Hassan|2024-02-29|KUALA LUMPUR"});
    // Starting on 1 March leaves out the February birthday, and ending on 30 December leaves out
    // the one on 31 December.
    EXPECT_EQ(extract(dated(ReportKind::BirthdayList, QDate(2023, 3, 1), QDate(2023, 12, 30)), f),
              QStringList{"Alpha Trading|Betty Lim|2023-06-10|KUALA LUMPUR"});
}

TEST_F(ReportRegister, ReminderLeavesOffContactsWithoutFirstContactAndKeepsThoseWithoutTown)
{
    int leftOff = 0;
    ReportRequest r = dated(ReportKind::ContactReminder, QDate(2024, 1, 1), QDate(2024, 12, 31));
    // The contact without a first-contact date is not among the rows but is counted in leftOff; a
    // missing town does not drop a row.
    EXPECT_EQ(extract(r, {"coname", "conname", "reminddate", "town"}, &leftOff),
              (QStringList{"Alpha Trading|Ali Hassan|2024-03-15|KUALA LUMPUR", "Beta Works|Chong Wei|2024-01-05|"}));
    EXPECT_EQ(leftOff, 1);
    // A new job after prepare() alone already gives the note, without fetching any rows.
    ReportExtraction job(dir.store().db(), r);
    job.prepare();
    EXPECT_EQ(job.leftOffNote(), "1 recurring contact without a first-contact date was left off.");
}

TEST_F(ReportRegister, ContactListSelectsCompaniesOfSelectedContacts)
{
    // A default request is the detailed contact list.
    ReportRequest r;
    EXPECT_EQ(extract(r, {"coname", "cnname", "cotown"}),
              (QStringList{"Alpha Trading|Ali Hassan|KUALA LUMPUR", "Beta Works|Chong Wei|"}));
    // Running the list also marks as selected the companies of the selected contacts, here the two
    // companies it lists.
    SqlQuery q(QStringLiteral("SELECT record FROM company WHERE selected = :y ORDER BY record"));
    q.bind(":y", true).exec();
    QList<int> selected;
    while (q.next())
        selected << q.value(0).toInt();
    EXPECT_EQ(selected, (QList<int>{9001, 9002}));
    // No TEMP table outlives the run.
    SqlQuery temps(zephra::test::TestServer::tempTableCountSql());
    EXPECT_EQ(temps.scalar().toInt(), 0);
}

TEST_F(ReportRegister, SpreadsheetHoldsTitlesDatesAndNumbers)
{
    const QString path = dir.file("REFPROV.XLSX");
    ReportExtraction job(dir.store().db(), dated(ReportKind::ReferralProvision, march1, march31));
    const ReportOutcome o = ReportOutput::toXlsx(job, path);
    ASSERT_TRUE(o.ok()) << o.error.toStdString();
    // The writer works through a ".part" file, which must be gone once the outcome is ok.
    EXPECT_FALSE(QFile::exists(path + ".part"));
    // Prints the frozen-pane cell, then each row as type:value:number format, with cells joined by
    // "|".
    const QString script = QStringLiteral(
        "import openpyxl,sys\n"
        "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(ws.freeze_panes)\n"
        "for row in ws.iter_rows():\n"
        "  print('|'.join('%s:%s:%s'%(type(c.value).__name__,c.value,c.number_format) for c in row))\n");
    const QStringList lines = tool("/usr/bin/python3", {"-c", script, path}).split('\n', Qt::SkipEmptyParts);
    // Four lines: the freeze pane, the header and two data rows.
    ASSERT_EQ(lines.size(), 4);
    // A2 freezes the header row.
    EXPECT_EQ(lines[0], "A2");
    EXPECT_EQ(lines[1], "str:refername:General|str:date:General|str:contact:General|str:company:General|str:place:General|"
                        "str:comm. type:General|str:refer. count:General|str:refer. value:General");
    // Dates are real date cells formatted d/m/yyyy; amounts use #,##0.00 even when whole, as the
    // 1000 row checks.
    EXPECT_EQ(lines[2], "str:Provision:General|datetime:2024-03-01 00:00:00:d/m/yyyy|str:Ali Hassan:General|"
                        "str:Alpha Trading:General|str:Office:General|str:Telephone:General|int:1:General|"
                        "float:10.5:#,##0.00");
    EXPECT_TRUE(lines[3].contains("int:1000:#,##0.00")) << lines[3].toStdString();
}

TEST_F(ReportRegister, PdfCarriesTheTitleRowsAndCounts)
{
    const QString path = dir.file("BDAY.PDF");
    ReportExtraction job(dir.store().db(), dated(ReportKind::BirthdayList, QDate(2023, 1, 1), QDate(2023, 12, 31)));
    const ReportOutcome o = ReportOutput::toPdf(job, dir.path(), path);
    ASSERT_TRUE(o.ok()) << o.error.toStdString();
    EXPECT_EQ(o.pages, 1);
    const QString text = tool("/usr/bin/pdftotext", {"-layout", path, "-"});
    // "28/02/2023" together with "(adjusted)" is the moved 29 February birthday.
    for (const char* expected : {"Harbor Trading Sdn Bhd", "Birthday List From Dates 01/01/2023 To 31/12/2023",
                                 "Alpha Trading", "Ali Hassan", "28/02/2023", "(adjusted)", "Beta Works",
                                 "2 companies listed."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

// A list longer than a block of rows: every row once and in order, and while the pages are
// printed another workstation can save (the print holds no lock on the register).
TEST_F(ReportRegister, LongListToPdfKeepsEveryRowInOrderAndLetsOthersSave)
{
    {
        // One transaction for all 1300 inserts; every new contact is selected and belongs to
        // company 9002, and the padded names make text order match number order.
        SqlQuery(QStringLiteral("BEGIN")).exec();
        SqlQuery q(QStringLiteral("INSERT INTO contact (record, corecno, name, selected) VALUES (:r, 9002, :n, :s)"));
        for (int i = 1; i <= 1300; ++i)
            q.bind(":r", 20000 + i).bind(":n", QStringLiteral("Person %1").arg(i, 4, 10, QLatin1Char('0'))).bind(":s", true).exec();
        SqlQuery(QStringLiteral("COMMIT")).exec();
    }
    // A second connection plays another workstation; for SQLite a zero busy timeout makes a
    // blocked write fail at once instead of waiting.
    QSqlDatabase other = QSqlDatabase::cloneDatabase(dir.store().db(), QStringLiteral("report-other-workstation"));
    if (other.driverName() == QLatin1String("QSQLITE"))
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
    int saves = 0;
    QString saveError;
    const QString path = dir.file("CONTACT.PDF");
    {
        ReportExtraction job(dir.store().db(), ReportRequest{});
        // On each "Printing ... page" message, up to three of them, the other connection saves a
        // company; a failed save keeps its error text for the final check.
        QObject::connect(&job, &LongJob::progress, [&](qint64, qint64, const QString& text) {
            if (!text.startsWith(QStringLiteral("Printing ... page")) || saves >= 3)
                return;
            QSqlQuery save(other);
            if (save.exec(QStringLiteral("UPDATE company SET remarks = 'saved meanwhile' WHERE record = 9003")))
                ++saves;
            else
                saveError = save.lastError().text();
        });
        const ReportOutcome o = ReportOutput::toPdf(job, dir.path(), path);
        ASSERT_TRUE(o.ok()) << o.error.toStdString();
        EXPECT_EQ(o.rows, 1302);
        EXPECT_GT(o.pages, 3);
    }
    // The clone is closed and its handle dropped before removeDatabase, since Qt warns when a
    // connection is still in use.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("report-other-workstation"));
    EXPECT_EQ(saves, 3) << saveError.toStdString();

    const QString text = tool("/usr/bin/pdftotext", {"-layout", path, "-"});
    QStringList people;
    // Collects the names in printed order, so any repeated, missing or reordered row breaks the
    // equality with Person 0001 to 1300.
    for (auto it = QRegularExpression(QStringLiteral("Person \\d{4}")).globalMatch(text); it.hasNext();)
        people << it.next().captured(0);
    QStringList expected;
    for (int i = 1; i <= 1300; ++i)
        expected << QStringLiteral("Person %1").arg(i, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(people, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("1301 contacts listed."))) << text.right(2000).toStdString();
}

TEST_F(ReportRegister, EmptyResultAndCancelLeaveNoFile)
{
    const QString path = dir.file("CONRMD.XLSX");
    // June 2024 has no reminders, so the outcome is NoData.
    ReportExtraction empty(dir.store().db(), dated(ReportKind::ContactReminder, QDate(2024, 6, 1), QDate(2024, 6, 30)));
    EXPECT_EQ(ReportOutput::toXlsx(empty, path).status, ReportOutcome::Status::NoData);
    ReportExtraction cancelled(dir.store().db(), ReportRequest{});
    // Cancelled before it starts.
    cancelled.cancel();
    EXPECT_EQ(ReportOutput::toXlsx(cancelled, path).status, ReportOutcome::Status::Cancelled);
    // Neither outcome may leave the target file or its ".part" file behind.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + ".part"));
}

TEST(ReportOptionRules, EndingDateChecks)
{
    const auto& birthday = ReportKindInfo::of(ReportKind::BirthdayList);
    const auto& meeting = ReportKindInfo::of(ReportKind::MeetingAnalysis);
    struct Case {
        const ReportKindInfo& kind;
        QDate start, end;
        const char* hint;
    } cases[] = {
        {meeting, {2024, 3, 1}, {2024, 3, 1}, ""},
        {meeting, {2024, 3, 2}, {2024, 3, 1}, "Ending date must be later than or equal to starting date"},
        {meeting, {2024, 12, 1}, {2025, 1, 5}, ""},
        {birthday, {2024, 12, 1}, {2025, 1, 5}, "Ending date must be earlier than or equal 31/12/2024"},
        {birthday, {2024, 1, 1}, {2024, 12, 31}, ""},
        {ReportKindInfo::of(ReportKind::ContactReminder), {2023, 6, 1}, {2024, 1, 1},
         "Ending date must be earlier than or equal 31/12/2023"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportOptionRules::endingDateError(c.kind, c.start, c.end), QString::fromUtf8(c.hint))
            << c.start.toString().toStdString() << " " << c.end.toString().toStdString();
}

TEST(ReportOptionRules, DatesCountsAndFileNames)
{
    // Day comes first. A two-digit year below 50 becomes 20xx and 50 or above 19xx; an impossible
    // date or empty input gives an invalid QDate.
    EXPECT_EQ(ReportOptionRules::parseDate("7/3/2024"), QDate(2024, 3, 7));
    EXPECT_EQ(ReportOptionRules::parseDate("07/03/49"), QDate(2049, 3, 7));
    EXPECT_EQ(ReportOptionRules::parseDate("07/03/50"), QDate(1950, 3, 7));
    EXPECT_FALSE(ReportOptionRules::parseDate("31/02/2024").isValid());
    EXPECT_FALSE(ReportOptionRules::parseDate("").isValid());
    EXPECT_EQ(ReportOptionRules::countError(3, 2), "Ending count must be greater than or equal to the starting count");
    EXPECT_EQ(ReportOptionRules::countError(2, 2), "");

    struct Case {
        const char* typed;
        const char* extension;
        const char* name;
        const char* hint;
    } cases[] = {
        {"", ".PDF", "CONTACT.PDF", ""},
        {"report", ".PDF", "REPORT.PDF", ""},
        {"my.pdf.old", ".PDF", "MY.PDF.OLD", ""},
        {"\"list\"", ".PDF", "LIST.PDF", ""},
        {"\"\"", ".PDF", ".PDF", "Blank file name not allowed"},
        {"  ", ".XLSX", "CONTACT.XLSX", ""},
        {"old.xls", ".XLSX", "OLD.XLSX", ""},
        {"Out/list", ".XLSX", "Out/LIST.XLSX", ""},
    };
    for (const Case& c : cases) {
        const QString dflt = QStringLiteral("CONTACT") + QString::fromUtf8(c.extension);
        const QString name = ReportOptionRules::normaliseFileName(QString::fromUtf8(c.typed), dflt, QString::fromUtf8(c.extension));
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.typed;
        EXPECT_EQ(ReportOptionRules::blankFileNameError(name), QString::fromUtf8(c.hint)) << c.typed;
    }
}

TEST(ReportKinds, CodesCaptionsAndDefaultNames)
{
    // Code 0 and the unknown code 123 both fall back to the contact list.
    EXPECT_EQ(ReportKindInfo::kindOfCode(0), ReportKind::ContactList);
    EXPECT_EQ(ReportKindInfo::kindOfCode(123), ReportKind::ContactList);
    EXPECT_EQ(ReportKindInfo::ofCode(600005).caption, "Print Referral Analysis Report For Provisions");
    EXPECT_EQ(ReportKindInfo::ofCode(600000).xlsxName, "MEETANLY.XLSX");
    EXPECT_EQ(ReportKindInfo::ofCode(600010).pdfName, "REFRCT.PDF");
    ReportRequest list;
    list.summary = true;
    list.omitDetails = true;
    EXPECT_EQ(list.title(), "Summary Contact List For Business Type: All, Special Occasion: All (Contact Details Omitted)");
    EXPECT_EQ(list.templateName(), "repSList.rtm");
    // Exporting the contact list gives 21 columns.
    EXPECT_EQ(list.exportColumns().size(), 21);
}

// Mailing labels from the selection as the send dialog reads it, through the data directory's
// template into a PDF file read back by pdftotext: postcode and town on one line after the
// address, empty address lines closed up.
TEST_F(ReportRegister, MailingLabelsPrintPostcodeAndTownAfterTheAddress)
{
    // Record 9001 gets an empty second line and a third line; 9002 loses add2, add3 and postcode,
    // leaving only its first line.
    SqlQuery("UPDATE company SET add2 = '', add3 = 'Bangsar', postcode = '50450' WHERE record = 9001").exec();
    SqlQuery("UPDATE company SET add1 = 'Lot 7', add2 = NULL, add3 = NULL, postcode = NULL WHERE record = 9002").exec();
    const MailingLabelRows labels = MailingLabelRows::read(dir.store().db(), false, DeliveryKey::label(QStringLiteral("repMail2.rtm")));
    ASSERT_EQ(labels.rows.size(), 2);
    ReportTemplate tpl;
    QString error;
    // The template is loaded from the data directory, as a user would have it, not from the
    // built-in copy.
    ASSERT_TRUE(ReportTemplates::load(dir.path(), QStringLiteral("repMail2.rtm"), tpl, &error)) << error.toStdString();
    const QString pdf = dir.file("labels.pdf");
    ASSERT_TRUE(ReportPainter::writePdf(ReportEngine(tpl, labels.rows).run(), pdf, &error)) << error.toStdString();
    // Lines are collapsed and blank ones removed, so the two labels side by side read as one line
    // per text row, with the empty address lines closed up.
    QStringList lines = tool("pdftotext", {"-layout", pdf, "-"}).split(QLatin1Char('\n'));
    for (QString& l : lines)
        l = l.simplified();
    lines.removeAll(QString());
    EXPECT_EQ(lines.join(QLatin1Char('|')).toStdString(),
              "Attn.: Mr Ali Hassan Attn.: Mr Chong Wei|Alpha Trading Beta Works|1 Jalan Satu Lot 7|Bangsar|"
              "50450 KUALA LUMPUR");
}

// An unedited template of an earlier release is replaced by the current one at the next start;
// one the user edited is left as it is.
TEST(ReportTemplateUpgrade, FormerBuiltInLabelsAreReplacedEditedOnesKept)
{
    // The former built-in has no copostcode field and the current one has, so finding it shows
    // that the file was replaced.
    const QByteArray former = QByteArrayLiteral(R"RTM(<?xml version="1.0" encoding="UTF-8"?>
<zephra-report version="1" name="ppReport" description="Mailing labels" previewmaximised="1">
  <page paper="A4" width="210" height="297" orientation="portrait" left="25" top="25" right="25" bottom="25" columns="25 115" columnwidth="83" rowgap="1.27"/>
  <band type="pageheader" height="0" name="hdr">
  </band>
  <band type="detail" height="34.925" name="det">
   <frame name="shpLabel" x="0" y="0" w="83" h="34.925" linewidth="0"/>
   <text x="5.3" y="6.4" w="10" h="4" text="Attn.:" bold="1"/>
   <text x="15.3" y="6.4" w="67.7" h="4" name="varMailname" expr="{cnsalute} {cnname}" bold="1"/>
   <text x="5.3" y="11.1" w="77.7" h="4" field="coname"/>
   <text x="5.3" y="16.1" w="77.7" h="4" field="coadd1"/>
   <text x="5.3" y="20.6" w="77.7" h="4" field="coadd2"/>
   <text x="5.3" y="25.1" w="77.7" h="4" field="coadd3"/>
  </band>
  <band type="summary" height="0">
  </band>
  <band type="pagefooter" height="0">
  </band>
</zephra-report>
)RTM");
    // Runs twice in fresh folders: the unedited file must be replaced, and the one with "Attn.:"
    // changed to "To:" must be kept.
    for (const bool edited : {false, true}) {
        QTemporaryDir dir;
        const QString path = ReportTemplates::pathIn(dir.path(), QStringLiteral("repMail2.rtm"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(edited ? QByteArray(former).replace("Attn.:", "To:") : former);
        f.close();
        ReportTemplates::writeMissing(dir.path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        EXPECT_EQ(now.contains("copostcode"), !edited);
        EXPECT_EQ(now.contains("To:"), edited);
    }
}

} // namespace
