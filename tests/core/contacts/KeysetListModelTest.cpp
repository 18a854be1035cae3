/*
 * Tests keyset paging in KeysetListModel, which reads a source query in order of a sort column
 * with the record number breaking ties. It reads forward with fetchMore and backward with
 * fetchEarlier, starting at either end, at a name or at a key and record. Each fixture first takes
 * the expected order with a direct ORDER BY. Paging runs through the whole list and the result
 * must equal it, with no row skipped or repeated. Also covered are LookupTable pages of company
 * names and MeetingStore's browse source, where undated meetings come first.
 */
#include "core/contacts/KeysetListModel.h"
#include "core/contacts/LookupTable.h"
#include "core/contacts/MeetingStore.h"
#include "core/datastore/SqlQuery.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {
// 230 companies with 23 names, ten of each, numbered out of name order: paging must break
// ties on the record number and never skip or repeat a row.
class KeysetList : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Record numbers (i * 37) % 1000 + 1 are distinct for i up to 230 because 37 and 1000
        // share no factor. The letter index i % 23 gives each of the 23 names ten rows; e.g. i = 1
        // gives record 38 named "Co B".
        SqlQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
                 "INSERT INTO company (record, name) SELECT (i * 37) % 1000 + 1, 'Co ' || substr('ABCDEFGHIJKLMNOPQRSTUVW', 1 + i % 23, 1) FROM n")
            .exec();
        // The reference order: name, then record.
        SqlQuery q("SELECT record FROM company ORDER BY name, record");
        q.exec();
        while (q.next())
            all << q.value(0).toInt();
    }
    static KeysetListModel::Source source()
    {
        // The query, the column to order by, the tie-breaking column and one column title.
        return {"SELECT record, name FROM company", "name", "record", {"Name"}};
    }
    TestDataDir dir;
    QList<int> all;
};
} // namespace

TEST_F(KeysetList, ReadsTheWholeOrderInPagesFromEitherEnd)
{
    KeysetListModel model(source());
    model.setPageRows(16);
    model.startAtBeginning();
    // Starting at the beginning loads exactly one page.
    EXPECT_EQ(model.rowCount(), 16);
    EXPECT_TRUE(model.atBeginning());
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.records(), all);

    model.startAtEnd();
    EXPECT_EQ(model.rowCount(), 16);
    EXPECT_TRUE(model.atEnd());
    // fetchEarlier is repeated while it still reports rows added.
    while (model.fetchEarlier() > 0) {
    }
    EXPECT_TRUE(model.atBeginning());
    EXPECT_EQ(model.records(), all);
}

TEST_F(KeysetList, StartsOnANameWithItsNeighboursAndReachesBothEnds)
{
    KeysetListModel model(source());
    model.setPageRows(16);
    // The first "Co K" is at row 8 because half a page of earlier rows is loaded before it. Ten
    // rows each of A to J put it at position 100 of the full order.
    const int first = model.startAt("Co K");
    ASSERT_GE(first, 0);
    EXPECT_EQ(model.nameAt(first), "Co K");
    EXPECT_EQ(model.nameAt(first - 1), "Co J");
    EXPECT_EQ(first, 8) << "half a page before the name";
    EXPECT_EQ(model.recordAt(first), all.at(100));
    while (model.fetchEarlier() > 0) {
    }
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.records(), all);
    // A name between two others starts on the next; one after every name on none.
    EXPECT_EQ(model.nameAt(model.startAt("Co KA")), "Co L");
    EXPECT_EQ(model.startAt("Zz"), -1);
    // Even after -1 the model holds rows that end on the last name.
    EXPECT_EQ(model.nameAt(model.rowCount() - 1), "Co W");
}

TEST_F(KeysetList, CompanyNamesAreReadAPageAtATime)
{
    // Company counts as a large lookup and salute does not.
    EXPECT_TRUE(LookupTable::isLarge("company"));
    EXPECT_FALSE(LookupTable::isLarge("salute"));
    const QList<LookupTable::Entry> page = LookupTable::page("company", "Co B", 12);
    // A page of 12 from "Co B" holds the ten B rows and then C at index 10, with record numbers
    // matching the same order.
    ASSERT_EQ(page.size(), 12);
    EXPECT_EQ(page.first().name, "Co B");
    EXPECT_EQ(page.at(10).name, "Co C");
    EXPECT_EQ(page.first().record, all.at(10));
}

namespace {
// 90 meetings over 9 dates with ties, every fifth without a date, numbered out of date order.
class KeysetMeetings : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Records (i * 37) % 500 + 1 are distinct for i up to 90. Meetings with i % 5 = 0 get no
        // date, which makes 18 undated. The rest fall on the 15th of months 1 to 9.
        SqlQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) "
                 "INSERT INTO visit (record, date, conrecno) SELECT (i * 37) % 500 + 1, "
                 "CASE WHEN i % 5 = 0 THEN NULL ELSE " + TestServer::dateOf("'2025-0' || (1 + i % 9) || '-15'") + " END, 0 FROM n")
            .exec();
        // The CASE puts undated meetings first, then date, then record.
        SqlQuery q("SELECT record FROM visit ORDER BY CASE WHEN date IS NULL THEN 0 ELSE 1 END, date, record");
        q.exec();
        while (q.next())
            all << q.value(0).toInt();
    }
    TestDataDir dir;
    QList<int> all;
};
} // namespace

TEST_F(KeysetMeetings, UndatedComeFirstAndPagingCrossesIntoTheDatedInBothDirections)
{
    KeysetListModel model(MeetingStore::browseSource());
    // Page sizes smaller than, not dividing, equal to (18, the undated count) and larger than the
    // whole list.
    for (const int rows : {4, 7, 18, 200}) {
        model.setPageRows(rows);
        model.startAtBeginning();
        while (model.canFetchMore({}))
            model.fetchMore({});
        EXPECT_EQ(model.records(), all) << rows;
        model.startAtEnd();
        while (model.fetchEarlier() > 0) {
        }
        EXPECT_TRUE(model.atBeginning());
        EXPECT_EQ(model.records(), all) << rows;
    }
    // An undated meeting shows an empty date, and dated ones show day/month/year.
    EXPECT_EQ(model.index(0, 0).data().toString(), "") << "no date shown";
    EXPECT_EQ(model.index(int(all.size()) - 1, 0).data().toString(), "15/09/2025");
}

TEST_F(KeysetMeetings, StartsOnAMeetingOrOnTheOneAfterAGoneMeeting)
{
    KeysetListModel model(MeetingStore::browseSource());
    model.setPageRows(6);
    // Positions include the first, the last undated (17), the first dated (18) and the last (89).
    for (const int at : {0, 3, 17, 18, 40, 89}) {
        const int record = all.at(at);
        // startAtKey with a meeting's own date key and record lands on that meeting, and both
        // directions still reach the whole list.
        const int row = model.startAtKey(MeetingStore::dateKey(record), record);
        ASSERT_GE(row, 0) << at;
        EXPECT_EQ(model.recordAt(row), record) << at;
        while (model.fetchEarlier() > 0) {
        }
        while (model.canFetchMore({}))
            model.fetchMore({});
        EXPECT_EQ(model.records(), all) << at;
    }
    // Gone: the list stands on the meeting that followed it, or on none after the last.
    for (const int at : {2, 30, 89}) {
        const int record = all.at(at);
        const QVariant key = MeetingStore::dateKey(record);
        MeetingStore::remove(record);
        EXPECT_FALSE(MeetingStore::exists(record));
        // The removed meeting's key still positions the list on the meeting after it, or on no row
        // after the last.
        const int row = model.startAtKey(key, record);
        if (at == 89)
            EXPECT_EQ(row, -1);
        else
            EXPECT_EQ(model.recordAt(row), all.at(at + 1)) << at;
    }
}
