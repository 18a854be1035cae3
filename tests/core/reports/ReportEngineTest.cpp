/*
 * Checks report production, from value masks to paged output. ReportFormat applies number and date
 * masks, and ReportFunctions supplies named text and print functions that read the row a
 * ReportContext points to. ReportTemplates writes the built-in layouts and loads them through
 * TemplateXml, returning readable errors when a file is damaged. ReportEngine takes a template and
 * its rows, either as a list or as a callback that fills one row at a time. Its run() lays out the
 * pages and can call back after each one, so the caller can watch progress or cancel. The tests
 * cover page order, kept-together groups, how far rows are read ahead, fitting text into its box
 * and the choice of paper.
 */
#include "ReportFixtures.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportFormat.h"
#include "core/reports/ReportFunctions.h"
#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using namespace zephra::reports;

TEST(ReportFormat, NumbersAndDatesFollowTheirMasks)
{
    // Going by these cases, # marks an optional digit, 0 a required one and a comma thousands
    // grouping, so 0 formats as "0.00" and 999.995 carries up to "1,000.00". An ISO date string
    // with an empty mask still comes out as dd/mm/yyyy, and a null value gives an empty string
    // whatever the mask.
    const struct {
        QVariant value;
        const char* mask;
        const char* expected;
    } cases[] = {
        {1010.5, "###,##0.00", "1,010.50"},
        {0, "###,##0.00", "0.00"},
        {-1234567.891, "###,##0.00", "-1,234,567.89"},
        {999.995, "###,##0.00", "1,000.00"},
        {42, "0", "42"},
        {QDate(2024, 3, 7), "dd/mm/yyyy", "07/03/2024"},
        {QStringLiteral("2024-03-07"), "", "07/03/2024"},
        {QStringLiteral("2024-03-07T00:00:00"), "dd/mm/yyyy", "07/03/2024"},
        {QStringLiteral("plain text"), "", "plain text"},
        {QVariant(), "###,##0.00", ""},
    };
    // toStdString lets gtest print both strings on failure, and the mask names the case.
    for (const auto& c : cases)
        EXPECT_EQ(ReportFormat::format(c.value, QString::fromUtf8(c.mask)).toStdString(), c.expected) << c.mask;
}

TEST(ReportFunctions, CountLinesTakeSingularOnlyForOne)
{
    // countLine joins the count, the stem, one of two suffixes and " listed.". The singular suffix
    // is used only for exactly 1, so 0 takes the plural, as "0 contacts listed." shows.
    EXPECT_EQ(ReportFunctions::countLine(1, " compan", "y", "ies"), "1 company listed.");
    EXPECT_EQ(ReportFunctions::countLine(3, " compan", "y", "ies"), "3 companies listed.");
    EXPECT_EQ(ReportFunctions::countLine(0, " contact", "", "s"), "0 contacts listed.");
    EXPECT_EQ(ReportFunctions::countLine(1, " contact communication", "", "s"), "1 contact communication listed.");

    ReportContext ctx;
    QVariantMap row{{QStringLiteral("sex"), QString()}};
    // ctx keeps a pointer to row, so later assignments to row change what the functions read
    // without rebuilding ctx.
    ctx.row = &row;
    // An empty sex value gives "Female", and "M" gives "Male".
    EXPECT_EQ(ReportFunctions::text(QStringLiteral("dbtSexGetText"), ctx), "Female");
    row[QStringLiteral("sex")] = QStringLiteral("M");
    EXPECT_EQ(ReportFunctions::text(QStringLiteral("dbtSexGetText"), ctx), "Male");
    // lblbdayadjPrint decides from reminddate and bdate. With a 28 February 2025 reminder it
    // prints for a 29 February birthday but not for a 28 February one.
    row = {{QStringLiteral("reminddate"), QStringLiteral("2025-02-28")}, {QStringLiteral("bdate"), QStringLiteral("1980-02-29")}};
    EXPECT_TRUE(ReportFunctions::run(QStringLiteral("lblbdayadjPrint"), ctx));
    row[QStringLiteral("bdate")] = QStringLiteral("1981-02-28");
    EXPECT_FALSE(ReportFunctions::run(QStringLiteral("lblbdayadjPrint"), ctx));
}

TEST(ReportTemplates, MissingTemplatesAreWrittenAndExistingOnesKept)
{
    QTemporaryDir dir;
    // A file that already holds other content is put in place first. WriteMissingReportTemplates
    // must leave it alone, so it later fails to load as a template.
    QFile own(QDir(dir.path()).filePath(QStringLiteral("repList.rtm")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("mine");
    own.close();
    WriteMissingReportTemplates(dir.path());
    for (const QString& name : ReportTemplates::fileNames()) {
        ReportTemplate tpl;
        QString error;
        if (name == QLatin1String("repList.rtm")) {
            EXPECT_FALSE(TemplateXml::load(ReportTemplates::pathIn(dir.path(), name), tpl, &error));
            continue;
        }
        EXPECT_TRUE(TemplateXml::load(ReportTemplates::pathIn(dir.path(), name), tpl, &error)) << error.toStdString();
        // Each written layout carries the name that layoutOf gives for its file.
        EXPECT_EQ(tpl.name, ReportTemplates::layoutOf(name));
        // Saving and reading again gives the same file: the format round-trips.
        const QByteArray once = TemplateXml::write(tpl);
        ReportTemplate again;
        ASSERT_TRUE(TemplateXml::read(once, again, &error)) << error.toStdString();
        EXPECT_EQ(TemplateXml::write(again), once) << name.toStdString();
    }
}

TEST(ReportTemplates, DamagedTemplateGivesAClearErrorNotACrash)
{
    const QByteArray good = ReportTemplates::builtIn(QStringLiteral("repRefer.rtm"));
    const struct {
        QByteArray content;
        const char* message;
    } cases[] = {
        {QByteArray(), "line 1"},
        {"\x00\x01garbage\xff", "line 1"},
        {"<html><body/></html>", "not a report template"},
        {good.left(good.size() / 2), "line"},
        {QByteArray(good).replace("<band type=\"detail\"", "<band type=\"sideways\""), "unknown band type"},
        {QByteArray(good).replace("calRefprovcntGetText", "system(rm -rf /)"), "unknown function"},
        {QByteArray(good).replace("w=\"44\"", "w=\"wide\""), "is not a number"},
        {"<zephra-report version=\"1\"><page/></zephra-report>", "no detail band"},
    };
    // Every case overwrites the same file name, because the error must begin with "Report file
    // repRefer.rtm is damaged".
    QTemporaryDir dir;
    for (const auto& c : cases) {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("repRefer.rtm")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        ReportTemplate tpl;
        QString error;
        EXPECT_FALSE(ReportTemplates::load(dir.path(), QStringLiteral("repRefer.rtm"), tpl, &error)) << c.message;
        EXPECT_TRUE(error.startsWith(QStringLiteral("Report file repRefer.rtm is damaged"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    }
}

TEST(ReportEngine, ReportsEachPageWhenReadyAndStopsWhenCancelled)
{
    ReportTemplate tpl;
    QString error;
    ASSERT_TRUE(TemplateXml::read(ReportTemplates::builtIn(QStringLiteral("repSList.rtm")), tpl, &error));
    QList<QVariantMap> rows;
    // The rows from 100 ListRows calls are enough to fill more than three pages, as checked below.
    for (int i = 0; i < 100; ++i)
        rows += test::ListRows(QStringLiteral("Company %1").arg(i), i * 2, {QStringLiteral("A B"), QStringLiteral("C D")});

    QList<int> seen;
    // The callback gets the document so far and the zero-based index of the page just finished;
    // returning true lets the run go on.
    const ReportDocument full = ReportEngine(tpl, rows, test::FixtureParams({})).run([&](const ReportDocument& doc, int page) {
        seen << page;
        EXPECT_EQ(doc.pages.size(), page + 1); // the page is final before the next one starts
        EXPECT_FALSE(doc.complete);
        return true;
    });
    ASSERT_GT(full.pages.size(), 3);
    EXPECT_TRUE(full.complete);
    EXPECT_EQ(seen.size(), full.pages.size());

    // Returning false once page 1 is done stops the run: pages 0 and 1 remain, and the result is
    // marked cancelled and not complete.
    const ReportDocument cut = ReportEngine(tpl, rows, test::FixtureParams({})).run([](const ReportDocument&, int page) {
        return page < 1;
    });
    EXPECT_TRUE(cut.cancelled);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.pages.size(), 2);
}

TEST(ReportEngine, ReadsRowsFromAnSqlQueryAndKeepsAGroupTogether)
{
    test::TestDataDir dir;
    dir.initialise();
    QSqlQuery q(dir.store().db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT 'Alpha' AS coName, 'Ann' AS conname, '012' AS hphone, 'a@b.c' AS email, "
                                      "'1' AS tel1, '2' AS tel2")));
    // rowsOf turns each result row into a map, and the column alias coName is read back under
    // "coname".
    const QList<QVariantMap> rows = ReportEngine::rowsOf(q);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("coname")).toString(), "Alpha");

    // A kept-together group that does not fit under the previous one starts a new page.
    ReportTemplate tpl;
    QString error;
    ASSERT_TRUE(TemplateXml::read(ReportTemplates::builtIn(QStringLiteral("repNocom.rtm")), tpl, &error));
    QList<QVariantMap> many;
    // Six companies of twenty contacts each, in a layout that keeps a company's group together.
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 20; ++i)
            many << test::FixtureRow({{"coname", QStringLiteral("Company %1").arg(c)}, {"conname", QStringLiteral("P%1").arg(i)}});
    const ReportDocument doc = ReportEngine(tpl, many, {}).run();
    for (const ReportPage& page : doc.pages) {
        const QStringList texts = page.texts();
        for (int c = 0; c < 6; ++c) {
            const QString company = QStringLiteral("Company %1").arg(c);
            if (texts.contains(company)) { // all twenty contacts of that company are on this page
                const qsizetype at = texts.indexOf(company);
                // Searching from the company's text onward for its count line shows that the whole
                // group ended on this same page.
                EXPECT_TRUE(texts.mid(at).contains(QStringLiteral("20 contacts listed."))) << company.toStdString();
            }
        }
    }
}

// Rows come from their source as the pages need them: the engine holds the rows of about one
// page, also while it measures a kept-together group longer than a page, which then flows.
TEST(ReportEngine, ReadsRowsOnlyAsThePagesNeedThem)
{
    const struct {
        const char* layout;
        int companies; // the rows split evenly between them
    } cases[] = {{"repList.rtm", 400}, {"repNocom.rtm", 1}, {"repNocom.rtm", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.companies));
        ReportTemplate tpl;
        QString error;
        ASSERT_TRUE(TemplateXml::read(ReportTemplates::builtIn(QString::fromUtf8(c.layout)), tpl, &error));
        constexpr int total = 3000;
        QList<QVariantMap> rows;
        for (int i = 0; i < total; ++i) {
            // Integer division spreads the companies evenly: with 400 companies, i * 400 / 3000 is
            // 0 for rows 0 to 7.
            const int company = i * c.companies / total;
            // Zero-padding to four digits makes the first row's name "Person 0000", which the
            // check at the end looks for.
            const QString person = QStringLiteral("Person %1").arg(i, 4, 10, QLatin1Char('0'));
            rows += test::ListRows(QStringLiteral("Company %1").arg(company, 4, 10, QLatin1Char('0')), i, {person});
            rows.last().insert(QStringLiteral("conname"), person); // the meeting layouts' name field
        }
        int read = 0;
        qsizetype mostAhead = 0, mostOnAPage = 0, printed = 0;
        ReportEngine engine(
            tpl,
            [&](QVariantMap& row) {
                // The source returns false once every row is handed out, which ends the input;
                // read counts the rows given so far.
                if (read >= total)
                    return false;
                row = rows[read++];
                return true;
            },
            test::FixtureParams({}));
        const ReportDocument doc = engine.run([&](const ReportDocument& d, int page) {
            // A page's rows are indices of source rows, in order.
            const QList<qsizetype>& onPage = d.pages[page].rows;
            if (!onPage.isEmpty()) {
                // read minus the index after the last printed row is how far the engine has read
                // beyond this page.
                mostAhead = std::max(mostAhead, read - (onPage.last() + 1));
                mostOnAPage = std::max(mostOnAPage, onPage.size());
                printed = onPage.last() + 1;
            }
            return true;
        });
        EXPECT_TRUE(doc.complete);
        EXPECT_EQ(printed, total);
        EXPECT_GT(doc.pages.size(), 20);
        // Read-ahead stays within two pages' worth of rows plus one, so even the single group of
        // 3000 rows is never held whole.
        EXPECT_LE(mostAhead, 2 * mostOnAPage + 1);
        // The first page shows the first rows, whatever the groups.
        EXPECT_TRUE(doc.pages[0].texts().contains(QStringLiteral("Person 0000")));
    }
}

// A value wider than its box is set smaller when a little smaller is enough, and otherwise ends
// with "…": it is never cut off at the margin without a sign.
TEST(ReportEngine, TooWideValuesShrinkOrEndWithAnEllipsis)
{
    ReportTemplate tpl;
    QString error;
    // A minimal inline layout: one detail band with a text box 40 wide at size 10, bound to the
    // email field.
    ASSERT_TRUE(TemplateXml::read(QByteArrayLiteral(
                                      "<zephra-report version=\"1\" name=\"ppFit\"><page paper=\"A4\" width=\"210\" "
                                      "height=\"297\"/><band type=\"detail\" height=\"5\"><text x=\"0\" y=\"0\" w=\"40\" "
                                      "h=\"4\" field=\"email\" size=\"10\"/></band></zephra-report>"),
                                  tpl, &error))
        << error.toStdString();
    const QString fits = QStringLiteral("ann@example.com");
    const QString bitWide = QStringLiteral("grace.sub@zenith.com");
    const QString farTooWide = QStringLiteral("grace.subramaniam@zenithsummit1234567890.com.my");
    QList<QVariantMap> rows;
    for (const QString& e : {fits, bitWide, farTooWide})
        rows << QVariantMap{{QStringLiteral("email"), e}};
    const ReportDocument doc = ReportEngine(tpl, rows).run();
    ASSERT_EQ(doc.pages.size(), 1);
    const QList<PageItem>& items = doc.pages[0].items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].text, fits);
    // A value that fits keeps the layout's size 10.
    EXPECT_EQ(items[0].fontSize, 10);
    EXPECT_EQ(items[1].text, bitWide);
    // A slightly too wide value keeps its full text and is shrunk to a size from 8 up to but not
    // including 10.
    EXPECT_LT(items[1].fontSize, 10);
    EXPECT_GE(items[1].fontSize, 8);
    // A far too wide value keeps size 10 and is cut to a prefix of the original followed by
    // U+2026.
    EXPECT_TRUE(items[2].text.endsWith(QChar(0x2026))) << items[2].text.toStdString();
    EXPECT_TRUE(farTooWide.startsWith(items[2].text.chopped(1)));
    EXPECT_EQ(items[2].fontSize, 10);
}

// A layout that names no paper is put on the locale's (A4 in the C locale) and narrowed to fit
// its width; one that names its paper keeps it.
TEST(ReportEngine, DefaultPaperFollowsTheLocale)
{
    // While paper exists, localePaper gives 210 by 297, as the next check confirms.
    const test::PaperLocaleC paper;
    EXPECT_EQ(PageSetup::localePaper(), QSizeF(210, 297));
    for (const char* file : {"repList.rtm", "repMail2.rtm"}) {
        ReportTemplate tpl;
        QString error;
        ASSERT_TRUE(TemplateXml::read(ReportTemplates::builtIn(QString::fromLatin1(file)), tpl, &error));
        QList<QVariantMap> rows = test::ListRows(QStringLiteral("Alpha Holdings Bhd"), 11, {QStringLiteral("Aminah")});
        const ReportDocument doc = ReportEngine(tpl, rows, test::FixtureParams({})).run();
        EXPECT_EQ(doc.page.paperWidth, 210) << file;
        EXPECT_EQ(doc.page.paperHeight, 297) << file;
        ASSERT_FALSE(doc.pages.isEmpty());
        // The list, designed on Letter, stays within A4's margins.
        const double right = doc.page.pageWidth() - doc.page.marginRight;
        for (const PageItem& item : doc.pages[0].items) {
            // Only a layout that follows the locale is checked against the right margin; the 0.01
            // allows for rounding.
            if (tpl.page.followsLocale()) {
                EXPECT_LE(item.rect.right(), right + 0.01) << file << " " << item.text.toStdString();
            }
        }
    }
}
