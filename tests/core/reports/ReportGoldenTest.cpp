// Each layout rendered from a small data set to PDF; the text of the PDF (pdftotext -layout)
// must match the checked-in expected text. Set ZEPHRA_UPDATE_GOLDEN=1 to rewrite them.
#include "ReportFixtures.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::reports;
using zephra::test::FixtureParams;
using zephra::test::FixtureRow;
using zephra::test::ListRows;

namespace {

// ZEPHRA_SOURCE_DIR is joined to the literal at compile time, so golden files are read from and
// written into the source tree; the name "list" gives .../golden/list.txt.
QString goldenPath(const QString& name)
{
    return QStringLiteral(ZEPHRA_SOURCE_DIR "/tests/core/reports/golden/") + name + QStringLiteral(".txt");
}

// A parse failure is only an EXPECT, so the case carries on with a default-constructed template,
// and its golden comparison fails as well.
ReportTemplate builtInTemplate(const QString& file)
{
    ReportTemplate tpl;
    QString error;
    EXPECT_TRUE(TemplateXml::read(ReportTemplates::builtIn(file), tpl, &error)) << error.toStdString();
    return tpl;
}

// ZEPHRA_KEEP_PDF=<folder> keeps the PDFs for a look at them.
QString pdfText(const ReportDocument& doc, const QString& name = QStringLiteral("out"))
{
    // The temporary directory is removed when pdfText returns, after pdftotext has read the file;
    // with ZEPHRA_KEEP_PDF set, the PDF goes to that folder instead and stays there.
    QTemporaryDir dir;
    const QString keep = qEnvironmentVariable("ZEPHRA_KEEP_PDF");
    const QString pdf = (keep.isEmpty() ? dir.path() : keep) + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QString error;
    EXPECT_TRUE(ReportPainter::writePdf(doc, pdf, &error)) << error.toStdString();
    QProcess p;
    // The trailing "-" sends the text to stdout; -layout keeps column positions, so spacing
    // changes in a layout show up as golden differences.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits at most 30 seconds; on a timeout or a failed start the expectation fails and whatever
    // output was read, possibly none, is returned.
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One table entry: golden names both the expected-text file and the PDF, file is the built-in
// template, omit becomes ReportParams::omitDetails, and rows builds the data afresh for each run.
struct GoldenCase {
    const char* golden;
    const char* file;
    const char* title;
    bool omit;
    std::function<QList<QVariantMap>()> rows;
};

QList<QVariantMap> detailedRows()
{
    // Record 11 makes this contact the one that FixtureParams gives occasions to; the second
    // company's contacts get records 20 and 21.
    QList<QVariantMap> rows = ListRows(QStringLiteral("Alpha Holdings Bhd"), 11, {QStringLiteral("Aminah Binti Yusof")});
    rows += ListRows(QStringLiteral("Beta Trading Sdn Bhd"), 20, {QStringLiteral("Lim Wei Ming"), QStringLiteral("Kumar Raj")});
    // Index 2 is the second contact of the second company; the two-line remark exercises text that
    // spans more than one line.
    rows[2]["cnremarks"] = QStringLiteral("Prefers e-mail.\nCall only after 3 pm on weekdays.");
    return rows;
}

QList<QVariantMap> summaryRows()
{
    // Three companies with one, two and one contacts, which the summary golden text must count as
    // "3 companies listed.".
    QList<QVariantMap> rows = ListRows(QStringLiteral("Alpha Holdings Bhd"), 11, {QStringLiteral("Aminah Binti Yusof")});
    rows += ListRows(QStringLiteral("Beta Trading Sdn Bhd"), 20, {QStringLiteral("Lim Wei Ming"), QStringLiteral("Kumar Raj")});
    rows += ListRows(QStringLiteral("Gamma Logistics"), 30, {QStringLiteral("Siti Nurhaliza")});
    return rows;
}

// Uses its own flat column names, not those of ListRows.
QList<QVariantMap> nocommRows()
{
    return {FixtureRow({{"conname", QStringLiteral("Aminah Binti Yusof")}, {"coname", QStringLiteral("Alpha Holdings Bhd")},
                        {"hphone", QStringLiteral("012-111 2222")}, {"email", QStringLiteral("aminah@alpha.my")},
                        {"tel1", QStringLiteral("03-1111 0000")}, {"tel2", QString()}})};
}

// ncount is the meeting count carried on the row; the fixture has counts 1 and 2, which the
// key-line test expects as "2 counts listed.".
QVariantMap meeting(int count, const char* company, const char* contact, const char* date, double value)
{
    return FixtureRow({{"ncount", count}, {"coname", QString::fromUtf8(company)}, {"tel1", QStringLiteral("03-5555 0101")},
                       {"tel2", QString()}, {"conname", QString::fromUtf8(contact)}, {"date", QString::fromUtf8(date)},
                       {"place", QStringLiteral("Office")}, {"commtype", QStringLiteral("Visit")},
                       {"refertype", QStringLiteral("Receipt")}, {"refercount", 1}, {"refervalue", value}});
}

QList<QVariantMap> concommRows()
{
    // The zero and 1000 values test number formatting; the expected text must hold "1,000.00".
    return {meeting(1, "Alpha Holdings Bhd", "Aminah Binti Yusof", "2025-08-01", 10.5),
            meeting(1, "Beta Trading Sdn Bhd", "Lim Wei Ming", "2025-08-03", 0),
            meeting(2, "Gamma Logistics", "Siti Nurhaliza", "2025-08-05", 1000),
            meeting(2, "Gamma Logistics", "Siti Nurhaliza", "2025-08-19", 250.25)};
}

QList<QVariantMap> refprovRows()
{
    auto row = [](const char* date, const char* contact, const char* company, double value) {
        return FixtureRow({{"date", QString::fromUtf8(date)}, {"conname", QString::fromUtf8(contact)},
                           {"coname", QString::fromUtf8(company)}, {"place", QStringLiteral("Cafe")},
                           {"commtype", QStringLiteral("Visit")}, {"refercount", 2}, {"refervalue", value},
                           {"refertype", 2}, {"refername", QStringLiteral("Provision")}});
    };
    // Two rows share 2025-08-01 and one is on 2025-08-02, giving "2 dates listed."; 10.5 + 1000 =
    // 1,010.50 for the first date and 1,010.50 + 2500 = 3,510.50 in all, both of which the
    // key-line test looks for.
    return {row("2025-08-01", "Aminah Binti Yusof", "Alpha Holdings Bhd", 10.5),
            row("2025-08-01", "Lim Wei Ming", "Beta Trading Sdn Bhd", 1000),
            row("2025-08-02", "Kumar Raj", "Beta Trading Sdn Bhd", 2500)};
}

QList<QVariantMap> reminderRows()
{
    auto row = [](const char* company, const char* contact, const char* remind, const char* bdate) {
        return FixtureRow({{"coname", QString::fromUtf8(company)}, {"add1", QStringLiteral("12 Jalan Ampang")},
                           {"add2", QStringLiteral("Level 3")}, {"add3", QString()}, {"postcode", QStringLiteral("50450")},
                           {"town", QStringLiteral("KUALA LUMPUR")}, {"conname", QString::fromUtf8(contact)},
                           {"salutation", QStringLiteral("Mr")}, {"shortname", QString::fromUtf8(contact).section(' ', 0, 0)},
                           {"hphone", QStringLiteral("012-345 6789")}, {"email", QStringLiteral("someone@example.com")},
                           {"reminddate", QString::fromUtf8(remind)}, {"bdate", QString::fromUtf8(bdate)},
                           {"designate", QStringLiteral("Director")}});
    };
    // The first birth date is 29 February, which 2025 lacks, and its remind date is 28 February;
    // the bday text must show "(adjusted)". Two companies give "2 companies listed." in creminder.
    return {row("Alpha Holdings Bhd", "Aminah Binti Yusof", "2025-02-28", "1980-02-29"),
            row("Alpha Holdings Bhd", "Zainal Abidin", "2025-03-10", "1975-03-10"),
            row("Beta Trading Sdn Bhd", "Lim Wei Ming", "2025-04-01", "1990-04-01")};
}

// Numbering starts at 1, so n = 14 gives Contact 1 to Contact 14: one full page of 12 labels and
// two more on a second page.
QList<QVariantMap> labelRows(int n)
{
    QList<QVariantMap> rows;
    for (int i = 1; i <= n; ++i)
        rows << FixtureRow({{"cnsalute", QStringLiteral("Mr")}, {"cnname", QStringLiteral("Contact %1").arg(i)},
                            {"coname", QStringLiteral("Company %1 Sdn Bhd").arg(i)},
                            {"coadd1", QStringLiteral("%1 Jalan Ampang").arg(i)}, {"coadd2", QStringLiteral("Level 3")},
                            {"coadd3", QStringLiteral("50450 Kuala Lumpur")}});
    return rows;
}

// Each entry renders to its own PDF and golden file, named by the first field. The list and
// summary pairs share their data and differ only in title and omit flag; labels have no title.
const GoldenCase goldenCases[] = {
    {"list", "repList.rtm", "Detailed Contact List For Business Type: All, Special Occasion: All", false, detailedRows},
    {"list_omit", "repList.rtm", "Detailed Contact List For Business Type: All, Special Occasion: All (Contact Details Omitted)",
     true, detailedRows},
    {"sumlist", "repSList.rtm", "Summary Contact List For Business Type: All, Special Occasion: All", false, summaryRows},
    {"sumlist_omit", "repSList.rtm",
     "Summary Contact List For Business Type: All, Special Occasion: All (Contact Details Omitted)", true, summaryRows},
    {"nocomm", "repNocom.rtm", "Meeting Analysis Report From Dates 01/08/2025 To 31/08/2025 (No Contact)", false, nocommRows},
    {"concomm", "repCocom.rtm", "Meeting Analysis Report From Dates 01/08/2025 To 31/08/2025 (Contact Count: 1 To 2)", false,
     concommRows},
    {"refprov", "repRefer.rtm", "Referral Analysis Report For Provisions From Dates 01/08/2025 To 31/08/2025", false,
     refprovRows},
    {"creminder", "repCrmd.rtm", "Contact Reminder Report From Dates 01/01/2025 To 31/12/2025", false, reminderRows},
    {"bday", "repBday.rtm", "Birthday List From Dates 01/01/2025 To 31/12/2025", false, reminderRows},
    {"labels", "repMail2.rtm", "", false, [] { return labelRows(14); }},
};

} // namespace

TEST(ReportGolden, EveryLayoutMatchesItsExpectedText)
{
    // The expected texts are those of A4, the paper of the C locale.
    const test::PaperLocaleC paper;
    // Only whether the variable is set counts; any value, even 0, switches the test to rewriting.
    const bool update = qEnvironmentVariableIsSet("ZEPHRA_UPDATE_GOLDEN");
    for (const GoldenCase& c : goldenCases) {
        SCOPED_TRACE(c.golden);
        // The case's omit flag overrides whatever FixtureParams left in omitDetails.
        ReportParams params = FixtureParams(QString::fromUtf8(c.title));
        params.omitDetails = c.omit;
        const ReportDocument doc = ReportEngine(builtInTemplate(QString::fromUtf8(c.file)), c.rows(), params).run();
        const QString text = pdfText(doc, QString::fromUtf8(c.golden));
        QFile golden(goldenPath(QString::fromUtf8(c.golden)));
        // In update mode the rendered text replaces the golden file and no comparison is made; a
        // file that cannot be opened for writing ends the whole test.
        if (update) {
            ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
            golden.write(text.toUtf8());
            continue;
        }
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << "missing golden file " << golden.fileName().toStdString();
        // Compared as std::string so that gtest prints both full texts on a mismatch.
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
    }
}

// The wordings the golden files must hold, so that a careless regeneration cannot hide a fault.
TEST(ReportGolden, ExpectedTextsHoldTheKeyLines)
{
    // Each pair is a golden name and a substring it must contain. "1 contact listed." next to "2
    // contacts listed." checks singular and plural wording. These read the stored files rather
    // than rendering, so they check whatever a regeneration wrote.
    const std::pair<const char*, const char*> expected[] = {
        {"list", "1 contact listed."},      {"list", "2 contacts listed."},      {"list", "2 companies listed."},
        {"list", "Female"},                 {"list", "Hari Raya"},              {"list", "Call only after 3 pm"},
        {"sumlist", "3 companies listed."}, {"nocomm", "1 company listed."},    {"nocomm", "1 contact listed."},
        {"concomm", "2 counts listed."},    {"concomm", "2 contact communications listed."},
        {"concomm", "1,000.00"},            {"refprov", "1,010.50"},            {"refprov", "3,510.50"},
        {"refprov", "2 dates listed."},     {"bday", "(adjusted)"},             {"creminder", "2 companies listed."},
        {"labels", "Attn.: Mr Contact 14"}, {"list_omit", "2 companies listed."}, {"sumlist_omit", "3 companies listed."},
    };
    for (const auto& [golden, line] : expected) {
        QFile f(goldenPath(QString::fromUtf8(golden)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << golden;
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QString::fromUtf8(line))) << golden << ": " << line;
    }
    // Substrings that must not appear: the omitted variants drop contact names and detail
    // headings, and the reminder layout prints no contact count and no birthday adjustment marker.
    const std::pair<const char*, const char*> absent[] = {
        {"list_omit", "contact listed."}, {"list_omit", "Aminah"},       {"list_omit", "Special Occasion(s)"},
        {"sumlist_omit", "Handphone"},    {"sumlist_omit", "Lim Wei Ming"}, {"creminder", "contact listed."},
        {"creminder", "(adjusted)"},
    };
    for (const auto& [golden, line] : absent) {
        QFile f(goldenPath(QString::fromUtf8(golden)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << golden;
        EXPECT_FALSE(QString::fromUtf8(f.readAll()).contains(QString::fromUtf8(line))) << golden << ": " << line;
    }
}

TEST(ReportGolden, LongListPrintsThePageHeaderOnEveryPage)
{
    QList<QVariantMap> rows;
    // 60 companies of three contacts each, with records 100 + 3*i so that numbers never overlap;
    // names are zero-padded, e.g. "Company 007".
    for (int i = 0; i < 60; ++i)
        rows += ListRows(QStringLiteral("Company %1").arg(i, 3, 10, QLatin1Char('0')), 100 + 3 * i,
                         {QStringLiteral("Ann Lee"), QStringLiteral("Ben Ong"), QStringLiteral("Cal Ng")});
    const ReportDocument doc =
        ReportEngine(builtInTemplate(QStringLiteral("repSList.rtm")), rows, FixtureParams(QStringLiteral("Long List"))).run();
    // At least three pages, so the header is checked on pages beyond the first two.
    ASSERT_GE(doc.pages.size(), 3);
    // pdftotext ends each page with a form feed; SkipEmptyParts drops the empty piece after the
    // last one, so the count matches the document's pages.
    const QStringList pages = pdfText(doc).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), doc.pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Harbor Trading Sdn Bhd"))) << i;
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Long List"))) << i;
        // The \n right after the number stops page 1 from matching the start of "Page: 10".
        EXPECT_TRUE(pages[i].contains(QRegularExpression(QStringLiteral("Page:\\s+%1\\n").arg(i + 1)))) << i;
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Main Contact Person"))) << i;
    }
    EXPECT_TRUE(pages.last().contains(QStringLiteral("60 companies listed.")));
}

TEST(ReportGolden, LabelsPrintTwoBySixOnA4AtTheirMeasures)
{
    // Default ReportParams: the labels need no title or company.
    const ReportDocument doc = ReportEngine(builtInTemplate(QStringLiteral("repMail2.rtm")), labelRows(14), {}).run();
    ASSERT_EQ(doc.pages.size(), 2);
    // In the template's units, where A4 is 210 by 297.
    EXPECT_DOUBLE_EQ(doc.page.pageWidth(), 210);
    EXPECT_DOUBLE_EQ(doc.page.pageHeight(), 297);
    for (int p = 0; p < 2; ++p) {
        int labels = 0;
        for (const PageItem& item : doc.pages[p].items) {
            if (!item.text.startsWith(QStringLiteral("Attn.:")))
                continue;
            // Labels are numbered across pages, 12 per page, in the order their items appear.
            const int index = p * 12 + labels++;
            // The two label columns start at 25 and 115, and the "Attn.:" text sits 5.3 inside;
            // even indexes go left. Index 3: 115 + 5.3 = 120.3.
            const double left = (index % 2 == 0 ? 25.0 : 115.0) + 5.3;
            // Six rows per page, each 34.925 high plus a 1.27 gap, with the text 6.4 below the
            // label top. Index 3 is row 1: 25 + 36.195 + 6.4 = 67.595.
            const double top = 25.0 + ((index % 12) / 2) * (34.925 + 1.27) + 6.4;
            EXPECT_NEAR(item.rect.left(), left, 1e-6) << index;
            EXPECT_NEAR(item.rect.top(), top, 1e-6) << index;
        }
        EXPECT_EQ(labels, p == 0 ? 12 : 2);
    }
    // Each page names the rows it holds, so a print of some pages knows whose labels went out.
    QList<qsizetype> first, second{12, 13};
    // The first page holds rows 0 to 11; the second holds the remaining rows 12 and 13.
    for (qsizetype i = 0; i < 12; ++i)
        first << i;
    EXPECT_EQ(doc.pages[0].rows, first);
    EXPECT_EQ(doc.pages[1].rows, second);
    // The addressee line follows "Attn.:" in bold; the company lines sit at their distances.
    const QList<PageItem>& items = doc.pages[0].items;
    // Returns a default PageItem when no item has the text, so a missing line fails the bold or
    // position check instead of crashing.
    auto find = [&](const QString& text) {
        for (const PageItem& i : items)
            if (i.text == text)
                return i;
        return PageItem{};
    };
    EXPECT_TRUE(find(QStringLiteral("Mr Contact 1")).bold);
    // Label 1 is at the top left, so each of its lines lies at the top margin 25 plus its offset
    // within the label.
    EXPECT_NEAR(find(QStringLiteral("Company 1 Sdn Bhd")).rect.top(), 25 + 11.1, 1e-6);
    EXPECT_NEAR(find(QStringLiteral("1 Jalan Ampang")).rect.top(), 25 + 16.1, 1e-6);
    EXPECT_NEAR(find(QStringLiteral("50450 Kuala Lumpur")).rect.top(), 25 + 25.1, 1e-6);
}
