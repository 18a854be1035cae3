#include "core/contacts/KeysetListModel.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/SqlQuery.h"
#include "support/TestDataDir.h"
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {
// 230 companies with 23 names, ten of each, numbered out of name order: paging must break
// ties on the record number and never skip or repeat a row.
class KeysetList : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
                 "INSERT INTO company (record, name) SELECT (i * 37) % 1000 + 1, 'Co ' || char(65 + i % 23) FROM n")
            .exec();
        SqlQuery q("SELECT record FROM company ORDER BY name, record");
        q.exec();
        while (q.next())
            all << q.value(0).toInt();
    }
    static KeysetListModel::Source source()
    {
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
    EXPECT_EQ(model.rowCount(), 16);
    EXPECT_TRUE(model.atBeginning());
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.records(), all);

    model.startAtEnd();
    EXPECT_EQ(model.rowCount(), 16);
    EXPECT_TRUE(model.atEnd());
    while (model.fetchEarlier() > 0) {
    }
    EXPECT_TRUE(model.atBeginning());
    EXPECT_EQ(model.records(), all);
}

TEST_F(KeysetList, StartsOnANameWithItsNeighboursAndReachesBothEnds)
{
    KeysetListModel model(source());
    model.setPageRows(16);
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
    EXPECT_EQ(model.nameAt(model.rowCount() - 1), "Co W");
}

TEST_F(KeysetList, CompanyNamesAreReadAPageAtATime)
{
    EXPECT_TRUE(LookupTable::isLarge("company"));
    EXPECT_FALSE(LookupTable::isLarge("salute"));
    const QList<LookupTable::Entry> page = LookupTable::page("company", "Co B", 12);
    ASSERT_EQ(page.size(), 12);
    EXPECT_EQ(page.first().name, "Co B");
    EXPECT_EQ(page.at(10).name, "Co C");
    EXPECT_EQ(page.first().record, all.at(10));
}
