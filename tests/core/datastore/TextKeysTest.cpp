/*
 * Checks that the SQL expressions the Dialect builds read texts the same way as the TextKeys
 * functions in the program, so a key computed in the database matches one computed in C++. The
 * fixture creates a scratch table tkvalue in the test data directory. viaEngine fills that table
 * with value pairs and reads one expression back per row in insertion order, so each row's engine
 * result can be compared with the program's result for the same input. One test covers digits,
 * trimming, lower case, a thirty-character prefix and the position of '@'. The other covers
 * case-folded containment.
 */
#include "core/datastore/DataStore.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TextKeys.h"
#include "support/TestDataDir.h"
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// Texts that tell the engines' readings apart from the program's: blanks of every kind,
// digits of other scripts, letters whose lower case or folding leaves ASCII or takes two
// characters, characters outside the Basic Multilingual Plane, and plain ASCII.
QStringList TextKeysTrickyValues()
{
    // The empty string is among the values. Each SQL reading wraps v in coalesce(v, '') so that it
    // reads as empty text whether the engine stored it as NULL or as ''. The long value holds
    // thirty-one characters outside the BMP before the '@', which is 62 UTF-16 units, so the
    // 30-character cut only agrees with the engine if it counts characters rather than units.
    return {
        QString(), QStringLiteral(" "), QStringLiteral("012-345 6789"), QStringLiteral("(012) 3456789 ext.12"),
        QStringLiteral("+60 12-345"), QStringLiteral("n/a"),
        QStringLiteral(u"\u0660\u0661\u0662-\u06F3\u06F4"),          // Arabic-Indic and Extended Arabic-Indic
        QStringLiteral(u"\uFF10\uFF11\uFF12 \u0967\u0968"),           // fullwidth, Devanagari
        QStringLiteral(u"\U0001D7CE\U0001D7CF 12"),                   // mathematical digits: not read as digits
        QStringLiteral(u"\u00B2\u00B3\u00BD 7"),                      // superscripts and fractions are no digits
        QStringLiteral(" Ann@Example.COM "), QStringLiteral("\tBOB@X.COM\r\n"),
        QStringLiteral(u"\u00A0ann@x.com\u3000"), QStringLiteral(u"\u200Bann@x.com"),
        QStringLiteral(u"\u0130stanbul@\u00D6RNEK.com.tr"),           // I with dot: two characters in lower case
        QStringLiteral(u"STRA\u00DFE@GROSSE.DE"), QStringLiteral(u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3@x.gr"),
        QStringLiteral(u"KELVIN\u212A@x.com"), QStringLiteral(u"\u017Fupport@x.com"),
        QStringLiteral(u"\U00010400\U00010401@deseret.org"), QStringLiteral(u"\u01C5ungla@\u216B.com"),
        QStringLiteral(u"\uFF21\uFF4E\uFF4E@\uFF25\uFF38.com"),
        QStringLiteral(u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600@x.com"),
        QStringLiteral("a@b@c"), QStringLiteral("@nolocal.com"), QStringLiteral("nodomain@"), QStringLiteral("noat"),
        QStringLiteral("it's@o'neil.com"), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789@x.com"),
        QStringLiteral("x@abcdefghijklmnopqrstuvwxyz0123456789.com"),
    };
}

// Each test gets the data directory plus a three-column table: id fixes the row order, and v and w
// carry the texts under test.
class TextKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is created after initialise, since the statements need the data directory's
        // database to be open.
        dir.initialise();
        SqlQuery("CREATE TABLE tkvalue (id INTEGER, v TEXT, w TEXT)").exec();
    }
    // Dropping the table lets the next SetUp create it afresh.
    void TearDown() override { SqlQuery("DROP TABLE tkvalue").exec(); }
    // The values in the table, read back through `expression` of v (and w) in id order.
    QStringList viaEngine(const QList<QPair<QString, QString>>& values, const QString& expression)
    {
        // Rows of an earlier call are removed, so one table serves several readings in a row.
        SqlQuery("DELETE FROM tkvalue").exec();
        // Ids start at 1 and follow the list order. ORDER BY id then returns the rows in that
        // order, so out[i] belongs to values[i].
        int id = 0;
        for (const auto& [v, w] : values)
            SqlQuery("INSERT INTO tkvalue (id, v, w) VALUES (:i, :v, :w)").bind(":i", ++id).bind(":v", v).bind(":w", w).exec();
        QStringList out;
        // The expression is spliced in as SQL text rather than bound, because it is an expression
        // over the columns, not a value.
        SqlQuery q("SELECT " + expression + " FROM tkvalue ORDER BY id");
        q.exec();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    TestDataDir dir;
};

} // namespace

TEST_F(TextKeysTest, TheEngineReadsEveryTrickyTextAsTheProgramDoes)
{
    // The dialect of the current store, so the comparison runs against whichever engine the test
    // data directory uses.
    const Dialect& d = DataStore::current().dialect();
    QList<QPair<QString, QString>> values;
    for (const QString& v : TextKeysTrickyValues())
        values.append({v, QString()});
    // A reading's name for failure messages, the SQL built over v, and the program function it
    // must agree with.
    struct Reading {
        const char* what;
        QString sql;
        QString (*program)(const QString&);
    };
    const Reading readings[] = {
        {"digits", d.digitsSql("coalesce(v, '')"), &TextKeys::digits},
        {"trimmed", d.trimSql("coalesce(v, '')"), &TextKeys::trimmed},
        {"lower", d.lowerSql("coalesce(v, '')"), &TextKeys::lower},
        {"left 30", "substr(coalesce(v, ''), 1, 30)", [](const QString& t) { return TextKeys::left(t, 30); }},
        {"where @ is", d.positionSql("'@'", "coalesce(v, '')"),
         [](const QString& t) {
             // The engine's position is 1-based, counts characters and gives 0 when there is no
             // match.
             const qsizetype at = t.indexOf(QLatin1Char('@'));
             return QString::number(at < 0 ? 0 : t.left(at).toUcs4().size() + 1);
         }},
    };
    for (const Reading& r : readings) {
        const QStringList got = viaEngine(values, r.sql);
        // ASSERT ends this test when a row is missing, before at(i) could run past the end of got.
        ASSERT_EQ(got.size(), values.size()) << r.what;
        for (qsizetype i = 0; i < values.size(); ++i)
            EXPECT_EQ(got.at(i), r.program(values.at(i).first))
                << r.what << " of \"" << values.at(i).first.toStdString() << "\"";
    }
}

TEST_F(TextKeysTest, TheEngineFindsAWordWithCaseIgnoredAsTheProgramDoes)
{
    const Dialect& d = DataStore::current().dialect();
    // Each pair is a haystack and a needle. The cases cover folding outside ASCII, a sharp s that
    // is not fully folded, text outside the BMP, fullwidth letters, an empty haystack and an exact
    // match.
    const QList<QPair<QString, QString>> pairs{
        {"info_webmaster_support_sales_", "port"}, {"info_webmaster_support_sales_", "SALES"},
        {"info_webmaster_support_sales_", "Master"}, {"info_webmaster_support_sales_", "ann"},
        {"info_webmaster_support_sales_", QStringLiteral(u"\u017Fupport")},   // long s folds to s
        {"kiosk_", QStringLiteral(u"\u212Aiosk")},                            // Kelvin sign folds to k
        {QStringLiteral(u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3_"), QStringLiteral(u"\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2")},
        {QStringLiteral(u"gr\u00F6\u00DFe_"), QStringLiteral(u"GR\u00D6SSE")}, // no full folding of sharp s
        {QStringLiteral(u"\u0130nfo_"), QStringLiteral("info")},
        {QStringLiteral(u"\U00010428_"), QStringLiteral(u"\U00010400")},      // Deseret, outside the BMP
        {"sales_", QStringLiteral(u"\uFF33ALES")}, {"", "x"}, {"abc_", "abc_"},
    };
    QList<QPair<QString, QString>> folded;
    for (const auto& [haystack, needle] : pairs)
        folded.append({TextKeys::fold(haystack), needle});
    const QStringList got =
        viaEngine(folded, "CASE WHEN " + d.containsFoldedSql("v", "coalesce(w, '')") + " THEN 'yes' ELSE 'no' END");
    ASSERT_EQ(got.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(got.at(i), TextKeys::containsFolded(pairs.at(i).first, pairs.at(i).second) ? "yes" : "no")
            << "\"" << pairs.at(i).second.toStdString() << "\" in \"" << pairs.at(i).first.toStdString() << "\"";
}
