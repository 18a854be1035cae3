/*
 * Checks AdvancedSearch against a small register that SetUp rebuilds before every test, with the
 * clock pinned so that ages come out the same on any day. Each test fills a SearchCriteria,
 * usually from defaults(), emailSearch() or a saved search, runs it and compares either the
 * contact numbers in the search's result table or the selected and processed flags left on the
 * contact and company rows. found() turns extraction off so only the result table changes; tests
 * of flags, reversal, cancellation and failure call run() themselves and keep the AdvancedSearch
 * to read its resultTable() afterwards.
 */
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/selection/AdvancedSearch.h"
#include "core/selection/SavedSearches.h"
#include "core/base/Clock.h"
#include "core/datastore/DbError.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {
// Today for every test; the ages and the hundred-year-old contact in BirthDatesAndAges are counted
// from it.
const QDate kSearchToday(2026, 6, 15);

// Returns the first column of each row as an int, in the order the query gives them, so callers
// add ORDER BY for a stable comparison; a count(*) query comes back as a one-element list.
QList<int> srchInts(const QString& sql)
{
    SqlQuery q(sql);
    q.exec();
    QList<int> out;
    while (q.next())
        out << q.value(0).toInt();
    return out;
}
} // namespace

// A small register that shows each rule: two companies with a lookup criterion each, one with
// both, consent flags that differ, apostrophes, remarks, birth dates.
class AdvancedSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins Clock so age criteria do not drift; TearDown hands it an empty function again so
        // later tests see the real time.
        Clock::setNowForTesting([] { return QDateTime(kSearchToday, QTime(10, 0)); });
        dir.initialise();
        // Clears whatever initialise() left, so only the rows below exist and every expected list
        // can be read off them.
        SqlQuery("DELETE FROM company").exec();
        SqlQuery("DELETE FROM contact").exec();
        // One business and one area, both record 901; companies point at them through busirecno,
        // busirecno3 or arearecno, and the searches name them BIZ and NORTH.
        PostRecord("business", {{"record", 901}, {"name", "BIZ"}});
        PostRecord("area", {{"record", 901}, {"name", "NORTH"}});
        company(1, "Alpha Trading", {{"busirecno3", 901}, {"remarks", "likes golf, tennis"}});
        company(2, "O'Brien & Sons", {{"arearecno", 901}, {"tel1", "6123 4567"}});
        company(3, "Beta Works", {});
        // Results are contacts, so this company can never appear in a found() list;
        // ReverseListsTheSelectedPairs shows it being selected all the same.
        company(4, "Empty Co", {}); // no contacts
        company(5, "Both Ltd", {{"busirecno", 901}, {"arearecno", 901}});
        // The bool is e-mail consent: contacts 2 and 3 refuse it, which the e-mail searches below
        // rely on.
        contact(1, 1, "Ann Lee", true, {{"email", "ann@x.com"}, {"hphone", "9111"}});
        contact(2, 1, "Bob Tan", false, {{"email", "bob@x.com"}});
        contact(3, 2, "Cathy O'Neil", false, {});
        contact(4, 2, "Dan Ong", true, {{"remarks", "plays tennis"}});
        contact(5, 3, "Eve Ng", true, {{"bdate", QDate(1990, 12, 20)}});
        contact(6, 5, "Fay Koh", true, {{"bdate", QDate(1980, 1, 10)}});
    }
    void TearDown() override { Clock::setNowForTesting({}); }

    // Writes a company row; record, name and a cleared selected flag are inserted last, so they
    // replace any same keys passed in more.
    void company(int rec, const QString& name, QVariantMap more)
    {
        more.insert("record", rec);
        more.insert("name", name);
        more.insert("selected", false);
        PostRecord("company", more);
    }
    // Writes a contact under company co, storing the consent as procemail and starting with
    // selected and processed both false.
    void contact(int rec, int co, const QString& name, bool email, QVariantMap more)
    {
        more.insert("record", rec);
        more.insert("corecno", co);
        more.insert("name", name);
        more.insert("procemail", email);
        more.insert("selected", false);
        more.insert("processed", false);
        PostRecord("contact", more);
    }
    // Runs a search without extraction and returns the contacts found.
    QList<int> found(SearchCriteria c)
    {
        // Without extraction run() leaves the flags alone, so every found() call in a test sees
        // the same register.
        c.extract = false;
        AdvancedSearch s(dir.store().db());
        s.run(c);
        return srchInts("SELECT conrecno FROM " + s.resultTable() + " ORDER BY conrecno");
    }
    // Defaults with the e-mail channel, under which only contacts whose procemail is true can be
    // found.
    static SearchCriteria emailSearch()
    {
        SearchCriteria c = SearchCriteria::defaults();
        c.channel = "email";
        return c;
    }
    TestDataDir dir;
};

TEST_F(AdvancedSearchTest, ConsentIsRequiredWhateverTheConnector)
{
    struct Case {
        bool useOr;
        QString business, area;
        QList<int> expected;
    };
    // Traced for the first case: BIZ matches companies 1 (through busirecno3) and 5, NORTH matches
    // 2 and 5, giving contacts 1, 2, 3, 4 and 6; dropping the refusers leaves 1, 4, 6. With AND
    // only company 5 has both, so only contact 6.
    const Case cases[] = {
        // Contacts 2 and 3 refused e-mail: neither comes back, also not through the last criterion.
        {true, "BIZ", "NORTH", {1, 4, 6}},
        {false, "BIZ", "NORTH", {6}},
        {true, "", "NORTH", {4, 6}},
        {true, "", "", {1, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SearchCriteria s = emailSearch();
        s.useOr = c.useOr;
        s.business = c.business;
        s.area = c.area;
        EXPECT_EQ(found(s), c.expected) << c.useOr << " " << c.business.toStdString() << c.area.toStdString();
    }
    // The export channel asks procexp, which every contact here has: companies without contacts
    // never appear.
    SearchCriteria all = SearchCriteria::defaults();
    EXPECT_EQ(found(all), QList<int>({1, 2, 3, 4, 5, 6}));
}

TEST_F(AdvancedSearchTest, TextCriteriaByMethod)
{
    struct Case {
        const char* what;
        int method;
        // A pointer to the SearchCriteria member the case fills, so one table drives the company,
        // contact, telephone and handphone criteria.
        QString SearchCriteria::*field;
        QString text;
        QList<int> expected;
    };
    // Shorthands for the two matching methods: anywhere in the field, or from its first letter.
    const int W = SearchCriteria::WithinFields, B = SearchCriteria::FromBeginning;
    // Matching ignores case and takes apostrophes, % and & as plain characters: o'brien finds
    // O'Brien & Sons, company 2, whose contacts are 3 and 4, while % finds nothing because no name
    // holds that character.
    const Case cases[] = {
        {"apostrophe, beginning", B, &SearchCriteria::company, "o'brien", {3, 4}},
        {"apostrophe, within", W, &SearchCriteria::company, "'bri", {3, 4}},
        {"apostrophe in contact", W, &SearchCriteria::contact, "o'neil", {3}},
        {"beginning does not find the middle", B, &SearchCriteria::company, "trading", {}},
        {"within finds the middle", W, &SearchCriteria::company, "TRADING", {1, 2}},
        {"wildcards are plain text", W, &SearchCriteria::company, "%", {}},
        {"telephone is both numbers", W, &SearchCriteria::telephone, "4567", {3, 4}},
        {"handphone", B, &SearchCriteria::hphone, "91", {1}},
        {"and within a company name", W, &SearchCriteria::company, " & ", {3, 4}},
    };
    for (const Case& c : cases) {
        SearchCriteria s = SearchCriteria::defaults();
        s.method = c.method;
        // Assigns through the member pointer, leaving every other criterion at its default.
        s.*(c.field) = c.text;
        EXPECT_EQ(found(s), c.expected) << c.what;
    }
}

TEST_F(AdvancedSearchTest, RemarkWordsAndContactRemarks)
{
    // Words are split at each comma with nothing trimmed or dropped: an empty word stays and " b"
    // keeps its space.
    EXPECT_EQ(SearchCriteria::remarkWords("golf,,tennis"), QStringList({"golf", "", "tennis"}));
    EXPECT_EQ(SearchCriteria::remarkWords("a, b"), QStringList({"a", " b"}));
    QString many;
    // 35 numbered words, each followed by a comma; only the first 30 are kept, so the last is 29.
    for (int i = 0; i < 35; ++i)
        many += QString::number(i) + ",";
    const QStringList words = SearchCriteria::remarkWords(many);
    ASSERT_EQ(words.size(), 30);
    EXPECT_EQ(words.last(), "29");

    SearchCriteria s = SearchCriteria::defaults();
    s.method = SearchCriteria::WithinFields;
    // The two empty words add no matches: only the rows holding tennis are found, not every
    // contact.
    s.remarks = "tennis,,";
    EXPECT_EQ(found(s), QList<int>({1, 2, 4})); // company 1's remarks, contact 4's remarks
    // Contact remarks no longer count, so contact 4 drops out and only company 1's contacts
    // remain.
    s.incContact = false;
    EXPECT_EQ(found(s), QList<int>({1, 2}));
    s.useOr = false;
    s.incContact = true;
    EXPECT_EQ(found(s), QList<int>()); // both company and contact remarks must hold the word
}

TEST_F(AdvancedSearchTest, CompanyRangeBounds)
{
    // A short start name is padded with ## and a short end name with zz, each followed by %; a
    // longer one, such as Alpha T, is used as it stands.
    EXPECT_EQ(SearchCriteria::startBound("Al"), "Al##%");
    EXPECT_EQ(SearchCriteria::endBound("Be"), "Bezz%");
    EXPECT_EQ(SearchCriteria::startBound("Alpha T"), "Alpha T");
    struct Case {
        QString start, end;
        QList<int> expected;
    };
    // The bounds hold at an exact full name: Alpha Trading to Alpha Trading finds company 1's
    // contacts, and Alpha Tradinx starts just past it, so only Beta Works (contact 5) is left up
    // to its own name.
    const Case cases[] = {
        {"Al", "Be", {1, 2, 5}},      // "Alpha", "Beta", not "Both" ("Bo" > "Bezz%")
        {"Al", "Bo", {1, 2, 5, 6}},
        {"Be", "", {1, 2, 3, 4, 5, 6}}, // one bound alone is ignored
        {"Alpha Trading", "Alpha Trading", {1, 2}},
        {"Alpha Tradinx", "Beta Works", {5}},
    };
    for (const Case& c : cases) {
        SearchCriteria s = SearchCriteria::defaults();
        s.startCo = c.start;
        s.endCo = c.end;
        EXPECT_EQ(found(s), c.expected) << c.start.toStdString() << ".." << c.end.toStdString();
    }
}

TEST_F(AdvancedSearchTest, BirthDatesAndAges)
{
    struct Case {
        const char* what;
        QDate b1, b2;
        int age1, age2;
        QList<int> expected;
    };
    // Only Eve's birthday falls in the December window, and a window running over the year end
    // finds neither her nor Fay. Contacts 1 to 4 have no birth date and count as age 0, Eve is 35
    // and Fay 46, which gives the age cases.
    const Case cases[] = {
        {"day and month, any year", {2000, 12, 1}, {2000, 12, 31}, 0, 150, {5}},
        {"across the year end matches nothing", {2000, 12, 1}, {2001, 1, 31}, 0, 150, {}},
        {"one date alone adds nothing", {2000, 12, 1}, {}, 0, 150, {1, 2, 3, 4, 5, 6}},
        {"no birth date is age 0", {}, {}, 0, 40, {1, 2, 3, 4, 5}},
        {"a starting age drops them", {}, {}, 1, 40, {5}},
        {"ages in 365-day steps", {}, {}, 46, 47, {6}},
    };
    for (const Case& c : cases) {
        SearchCriteria s = SearchCriteria::defaults();
        s.bdate1 = c.b1;
        s.bdate2 = c.b2;
        s.age1 = c.age1;
        s.age2 = c.age2;
        EXPECT_EQ(found(s), c.expected) << c.what;
    }
    // After "Reset All" the ages are 0 to 99: a contact of 100 drops out with no other criterion.
    contact(7, 3, "Old Man", true, {{"bdate", kSearchToday.addDays(-100 * 365)}});
    EXPECT_EQ(found(SearchCriteria::afterReset()), QList<int>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(found(SearchCriteria::defaults()), QList<int>({1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(AdvancedSearchTest, ExtractionClearsOrKeepsThePreviousSelection)
{
    // Contact 5 and company 3 stand for an earlier selection; with clearPrev false they must stay
    // selected and contact 5 stay processed.
    SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 5").exec();
    SqlQuery("UPDATE company SET selected = TRUE WHERE record = 3").exec();
    AdvancedSearch s(dir.store().db());
    SearchCriteria c = emailSearch();
    c.company = "alpha";
    c.clearPrev = false;
    SearchOutcome out = s.run(c);
    EXPECT_TRUE(out.extracted);
    // Only Ann is found, since Bob refused e-mail; she has both an e-mail address and a handphone,
    // so both missing counts are 0.
    EXPECT_EQ(out.countText(), "No E-mail Addresses: 0, No Handphones: 0. Total Contacts: 1.");
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"), QList<int>({1, 5}));
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE processed = TRUE"), QList<int>({5}));
    // Company 1 is added for Ann beside the kept company 3.
    EXPECT_EQ(srchInts("SELECT record FROM company WHERE selected = TRUE ORDER BY record"), QList<int>({1, 3}));

    // A contact found again is unprocessed again, as every other one.
    SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 4").exec();
    // clearPrev true clears every earlier flag first: contact 5 loses its selection and, with
    // contact 4, its processed flag.
    c.clearPrev = true;
    c.company = "";
    c.area = "NORTH";
    out = s.run(c);
    // NORTH gives contacts 4 and 6 (3 refused e-mail); neither has an e-mail address or a
    // handphone, so the counts are 2, 2 and 2.
    EXPECT_EQ(out.countText(), "No E-mail Addresses: 2, No Handphones: 2. Total Contacts: 2.");
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"), QList<int>({4, 6}));
    EXPECT_EQ(srchInts("SELECT count(*) FROM contact WHERE processed = TRUE"), QList<int>({0}));

    // Without extraction nothing changes.
    c.area = "";
    c.extract = false;
    out = s.run(c);
    EXPECT_FALSE(out.extracted);
    EXPECT_EQ(out.countText(), "");
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"), QList<int>({4, 6}));
}

TEST_F(AdvancedSearchTest, ReverseListsTheSelectedPairs)
{
    AdvancedSearch s(dir.store().db());
    SearchCriteria c = emailSearch();
    c.area = "NORTH";
    c.reverse = true;
    // NORTH finds contacts 4 and 6; reversing selects the other consenting contacts instead, 1 and
    // 5.
    const SearchOutcome out = s.run(c);
    // Contacts 4 and 6 were found and drop out; every other contact who agreed to e-mail comes in.
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"), QList<int>({1, 5}));
    // Company 4 has no contacts and is selected all the same, while companies 2 and 5, whose
    // contacts were found, are not.
    EXPECT_EQ(srchInts("SELECT record FROM company WHERE selected = TRUE ORDER BY record"), QList<int>({1, 3, 4}));
    EXPECT_EQ(srchInts("SELECT conrecno FROM " + s.resultTable() + " ORDER BY conrecno"), QList<int>({1, 5}));
    // total counts the reversed list, not the two contacts found.
    EXPECT_EQ(out.total, 2);
}

TEST_F(AdvancedSearchTest, CancelLeavesTheFlagsAsTheyWere)
{
    // Contact 2's flags stand for an earlier selection that a cancelled run must keep.
    SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 2").exec();
    // One run per progress text, cancelling as soon as that step is announced, so each step is
    // interrupted once.
    for (const char* at : {"Filtering records...", "Resetting selection...", "Selecting data...",
                           "Reversing contacts..."}) {
        // A fresh search each time, since the lambda below captures this one and cancels it.
        AdvancedSearch s(dir.store().db());
        // The slot runs inside run() as progress is reported; cancel() there stops the search at
        // that step.
        QObject::connect(&s, &LongJob::progress, [&s, at](qint64, qint64, const QString& text) {
            if (text == QLatin1String(at))
                s.cancel();
        });
        SearchCriteria c = emailSearch();
        c.reverse = true;
        const SearchOutcome out = s.run(c);
        EXPECT_TRUE(out.cancelled) << at;
        // Whatever step was interrupted, only contact 2 is flagged and no company is selected,
        // even when the reset or the reversal had already begun.
        EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE OR processed = TRUE"), QList<int>({2}))
            << at;
        EXPECT_EQ(srchInts("SELECT count(*) FROM company WHERE selected = TRUE"), QList<int>({0})) << at;
    }
}

TEST_F(AdvancedSearchTest, AMissingLookupNameIsReportedAndDropped)
{
    SearchCriteria c = emailSearch();
    c.business = "GONE";
    c.area = "NORTH";
    // Only the business name is reported; NORTH exists and is not listed.
    EXPECT_EQ(AdvancedSearch::missingLookups(dir.store().db(), c), QStringList({"Business Type \"GONE\""}));
    AdvancedSearch s(dir.store().db());
    c.extract = false;
    const SearchOutcome out = s.run(c);
    EXPECT_EQ(out.dropped, QStringList({"Business Type \"GONE\""}));
    // The search goes on with the area alone: contacts 4 and 6, contact 3 having refused e-mail.
    EXPECT_EQ(srchInts("SELECT conrecno FROM " + s.resultTable() + " ORDER BY conrecno"), QList<int>({4, 6}));
}

TEST_F(AdvancedSearchTest, DatesAndAgesNarrowEveryCriterionUnderOr)
{
    // Company "alpha" (contacts 1, 2) or contact "eve" (5): only Eve has a birth date in 30..40.
    SearchCriteria s = SearchCriteria::defaults();
    s.useOr = true;
    s.company = "alpha";
    s.contact = "eve";
    EXPECT_EQ(found(s), QList<int>({1, 2, 5}));
    // The age range narrows every alternative of the OR: Ann and Bob have no birth date, so age 0,
    // and fall out; Eve at 35 stays.
    s.age1 = 30;
    s.age2 = 40;
    EXPECT_EQ(found(s), QList<int>({5}));
    s.age1 = 0;
    s.age2 = 150;
    s.bdate1 = QDate(2000, 1, 1);
    // Neither Eve's birthday nor the missing ones of Ann and Bob lie in this window, so nothing
    // remains.
    s.bdate2 = QDate(2000, 1, 31);
    EXPECT_EQ(found(s), QList<int>());
}

TEST_F(AdvancedSearchTest, AnOccasionListedTwiceFindsItsContactOnce)
{
    PostRecord("festival", {{"record", 901}, {"name", "XMAS"}});
    // Contact 6 is linked to the occasion twice and contact 4 once; the result still holds each
    // contact one time.
    SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (9001, 6, 901), (9002, 6, 901), "
             "(9003, 4, 901)").exec();
    SearchCriteria s = SearchCriteria::defaults();
    s.festival = "XMAS";
    EXPECT_EQ(found(s), QList<int>({4, 6}));
}

TEST_F(AdvancedSearchTest, ValuesLongerThanTheirFormFieldsAreFoundWhole)
{
    // Rows written by an import or another program may hold more than the forms allow.
    const QString email = QString(60, QLatin1Char('e')) + "@example.com";
    const QString hphone = "+60 12-3456 7890 ext 12";
    const QString name = "Gina " + QString(80, QLatin1Char('g'));
    // A company and contact whose values are longer than the forms allow, in the name, postcode,
    // telephone, e-mail and handphone.
    company(6, "Long Fields " + QString(80, QLatin1Char('x')), {{"postcode", "123456789"}, {"tel1", QString(40, '1')}});
    contact(7, 6, name, true, {{"email", email}, {"hphone", hphone}});
    AdvancedSearch s(dir.store().db());
    SearchCriteria c = emailSearch();
    c.extract = true;
    const SearchOutcome out = s.run(c);
    // The four consenting contacts of SetUp plus contact 7.
    EXPECT_EQ(out.total, 5);
    // Each value must come back whole from the result table, at its full length.
    EXPECT_EQ(SqlQuery("SELECT email FROM " + s.resultTable() + " WHERE conrecno = 7").scalar().toString(), email);
    EXPECT_EQ(SqlQuery("SELECT hphone FROM " + s.resultTable() + " WHERE conrecno = 7").scalar().toString(), hphone);
    EXPECT_EQ(SqlQuery("SELECT conname FROM " + s.resultTable() + " WHERE conrecno = 7").scalar().toString(), name);
    EXPECT_EQ(SqlQuery("SELECT postcode FROM " + s.resultTable() + " WHERE conrecno = 7").scalar().toString(), "123456789");
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"), QList<int>({1, 4, 5, 6, 7}));
}

TEST_F(AdvancedSearchTest, AFailedSearchChangesNoFlagShowsNoPartialResultAndSaysSo)
{
    // An earlier selection, which the failed run must leave exactly as it found it.
    SqlQuery("UPDATE contact SET selected = TRUE, processed = TRUE WHERE record = 2").exec();
    SqlQuery("UPDATE company SET selected = TRUE WHERE record = 1").exec();
    // The reset has cleared contact 2 when selecting contact 4 fails.
    for (const QString& sql : zephra::test::TestServer::faultTriggerSql("srchfault", "UPDATE", "contact",
                                                                       "NEW.selected = TRUE AND NEW.record = 4",
                                                                       "the disk is full"))
        SqlQuery(sql).exec();
    AdvancedSearch s(dir.store().db());
    // run() must throw; reaching ADD_FAILURE means it returned instead.
    try {
        s.run(emailSearch());
        ADD_FAILURE() << "the search did not fail";
    } catch (const DbError& e) {
        // The user text carries the database's own message and ends by saying the earlier
        // selection, one contact, is back.
        EXPECT_TRUE(e.userText().contains("the disk is full")) << e.userText().toStdString();
        EXPECT_TRUE(e.userText().endsWith("The search did not finish: the selection is as it was before "
                                          "(1 contact selected)."))
            << e.userText().toStdString();
    }
    // The reset that cleared contact 2 is undone: both its flags are set again, it is the only
    // selected contact, company 1 is still selected and the result table is empty.
    EXPECT_EQ(srchInts("SELECT record FROM contact WHERE selected = TRUE AND processed = TRUE"), QList<int>({2}));
    EXPECT_EQ(srchInts("SELECT count(*) FROM contact WHERE selected = TRUE"), QList<int>({1}));
    EXPECT_EQ(srchInts("SELECT record FROM company WHERE selected = TRUE"), QList<int>({1}));
    EXPECT_EQ(srchInts("SELECT count(*) FROM " + s.resultTable()), QList<int>({0}));
}

TEST_F(AdvancedSearchTest, AfterALargeSelectionTheServerPlansForIt)
{
    // pg_stats exists only on the server, so a file register has nothing to ask.
    if (!dir.store().isServer())
        GTEST_SKIP() << "the file keeps no statistics apart from its data";
    // 1500 more consenting contacts under company 3, so after the e-mail search nearly every
    // contact is selected.
    SqlQuery("INSERT INTO contact (record, corecno, name, procemail, selected, processed) "
             "SELECT 100 + g, 3, 'Many ' || g, TRUE, FALSE, FALSE FROM generate_series(1, 1500) AS g")
        .exec();
    SqlQuery("ANALYZE contact").exec(); // as the server last saw it: nobody selected
    AdvancedSearch s(dir.store().db());
    s.run(emailSearch());
    // The server now knows that most contacts are selected (its most common value first).
    const QString common = SqlQuery("SELECT most_common_vals::text FROM pg_stats WHERE tablename = 'contact' AND "
                                    "attname = 'selected' AND schemaname = current_schema()")
                               .scalar()
                               .toString();
    // The text form of a boolean array; starting with {t means true is now listed first as most
    // common, which the ANALYZE taken before the search did not record.
    EXPECT_TRUE(common.startsWith("{t")) << common.toStdString();
}

TEST_F(AdvancedSearchTest, LettersOfEveryAlphabetAreFoundWhateverTheirCase)
{
    // Companies 6 and 7 and contacts 7 to 9 add accented Latin and Greek names to the register.
    company(6, QString::fromUtf8("Ünïcode GmbH"), {});
    company(7, QString::fromUtf8("ÉLAN Café"), {});
    contact(7, 6, QString::fromUtf8("Ölaf Ström"), true, {});
    contact(8, 7, QString::fromUtf8("Σοφία Ανδρέου"), true, {});
    contact(9, 7, QString::fromUtf8("élodie ÇAKIR"), true, {});
    struct Case {
        int method;
        QString SearchCriteria::*field;
        const char* text;
        QList<int> expected;
    };
    const int W = SearchCriteria::WithinFields, B = SearchCriteria::FromBeginning;
    // Case is folded letter by letter in any alphabet, so Ü matches ü and the accented capital Ί
    // matches ί, but an unmarked o never matches Ö.
    const Case cases[] = {
        {B, &SearchCriteria::company, "ünï", {7}},
        {B, &SearchCriteria::company, "ÜNÏCODE", {7}},
        {W, &SearchCriteria::company, "CAFÉ", {8, 9}},
        {B, &SearchCriteria::contact, "ölaf", {7}},
        {W, &SearchCriteria::contact, "STRÖM", {7}},
        {B, &SearchCriteria::contact, "ΣΟΦΊΑ", {8}},
        {W, &SearchCriteria::contact, "ανδρ", {8}},
        {B, &SearchCriteria::contact, "ÉLODIE ç", {9}},
        {B, &SearchCriteria::contact, "olaf", {}}, // a letter with a mark is another letter
    };
    for (const Case& c : cases) {
        SearchCriteria s = SearchCriteria::defaults();
        s.method = c.method;
        s.*(c.field) = QString::fromUtf8(c.text);
        EXPECT_EQ(found(s), c.expected) << c.text;
    }
    // A saved search written in small letters finds the capital one.
    SqlQuery q("INSERT INTO sgroup (record, name, contact, sex, age1, age2, srchmethod, useor, inccontact) "
               "VALUES (1, 'Olaf', :c, 'All', 0, 150, 1, :t, :t)");
    q.bind(":c", QString::fromUtf8("ölaf")).bind(":t", true).exec();
    // load() builds criteria from row 1, including its small-letter contact text, and they find
    // Ölaf, contact 7.
    SearchCriteria saved = SavedSearches::load(dir.store().db(), 1);
    EXPECT_EQ(found(saved), QList<int>{7});
}
