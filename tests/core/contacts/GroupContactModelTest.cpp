/*
 * Tests a paged, checkable list of all contacts shown against one group's memberships. The fixture
 * seeds seven contacts, two companies and two groups with awkward memberships, and sets two rows a
 * page. load(group) therefore holds only the first page, and canFetchMore/fetchMore read the rest.
 * Ticks, read through CheckStateRole, mirror groupdet rows. setData, setSelected, selectAll and
 * deselectAll write those rows at once and update memberCount. A large group's count arrives later
 * by memberCountChanged and reads -1 until then.
 */
#include "core/contacts/GroupContactModel.h"
#include "core/datastore/SqlQuery.h"
#include "support/TestDataDir.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {
// Seven contacts read two at a time: equal names straddle the page boundaries, one contact has
// no name, one no company; group 1 has a membership twice and one of a deleted contact.
class GroupContactPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Zenith')").exec();
        // Contacts 2 and 7 have corecno 0, so they have no company, and contact 5 has a NULL name.
        SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (5, 1, NULL), (1, 1, 'Bob'), (4, 2, 'Ann'), "
                 "(2, 0, 'Ann'), (6, 2, 'Cy'), (3, 1, 'ann'), (7, 0, 'Bob')")
            .exec();
        SqlQuery("INSERT INTO \"group\" (record, name) VALUES (1, 'Golf'), (2, 'Tennis')").exec();
        // Group 1 holds contacts 4, 7 (twice) and 3, plus 99, which has no contact row. Group 2
        // holds only contact 2.
        SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 4), (1, 7), (1, 7), (1, 3), (1, 99), (2, 2)").exec();
        // At two rows a page the seven contacts take four pages: 5,2 | 4,1 | 7,6 | 3. The Ann pair
        // 2/4 and the Bob pair 1/7 are each split across a boundary.
        model.setPageRows(2);
    }
    void readToEnd()
    {
        // Reads every remaining page so that row-based checks see the whole list.
        while (model.canFetchMore({}))
            model.fetchMore({});
    }
    QList<bool> ticks() const
    {
        QList<bool> list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << (model.index(row, GroupContactModel::Selected).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return list;
    }
    // Counts distinct contact numbers in groupdet, including ones with no contact row, which
    // memberCount leaves out.
    static int members(int group)
    {
        return SqlQuery(QStringLiteral("SELECT count(DISTINCT conrecno) FROM groupdet WHERE grprecno = %1").arg(group))
            .scalar()
            .toInt();
    }
    // Nameless contact 5 comes first, then Ann 2 and 4 and Bob 1 and 7 with ties broken by record
    // number, then Cy 6, and lowercase 'ann' 3 last, so names compare case-sensitively.
    const QList<int> order{5, 2, 4, 1, 7, 6, 3};
    TestDataDir dir;
    GroupContactModel model;
};
} // namespace

TEST_F(GroupContactPages, ReadsPagesInNameAndRecordOrderWithTheirTicksAndCompanies)
{
    model.load(1);
    EXPECT_EQ(model.rowCount(), 2) << "one page, not the register";
    // Three comes from distinct members 4, 7 and 3; the double row for 7 and the row for 99 add
    // nothing.
    EXPECT_EQ(model.memberCount(), 3) << "each member once, the deleted contact not at all";
    readToEnd();
    EXPECT_EQ(model.records(), order);
    // The ticks fall on row 2 (contact 4), row 4 (contact 7) and row 6 (contact 3).
    EXPECT_EQ(ticks(), (QList<bool>{false, false, true, false, true, false, true}));
    QStringList companies;
    for (int row = 0; row < model.rowCount(); ++row)
        companies << model.index(row, GroupContactModel::CompanyName).data().toString();
    // Contacts 2 and 7, with corecno 0, show an empty company.
    EXPECT_EQ(companies, (QStringList{"Acme", "", "Zenith", "Acme", "", "Zenith", "Acme"}));
    EXPECT_EQ(model.index(2, GroupContactModel::ContactName).data().toString(), "Ann");
    EXPECT_FALSE(model.index(2, GroupContactModel::Selected).data().isValid()) << "the tick shows no text";

    // Loading another group on the same model starts over from its first page with group 2's
    // ticks.
    model.load(2);
    EXPECT_EQ(model.memberCount(), 1);
    readToEnd();
    EXPECT_EQ(ticks(), (QList<bool>{false, true, false, false, false, false, false}));
}

TEST_F(GroupContactPages, ATickOnALaterPageIsWrittenThroughAndStaysAsMorePagesArrive)
{
    model.load(1);
    // Two fetches after load give three pages, six rows, so row 5 is contact 6 on the third page.
    model.fetchMore({});
    model.fetchMore({});
    ASSERT_EQ(model.recordAt(5), 6);
    model.setData(model.index(5, GroupContactModel::Selected), Qt::Checked, Qt::CheckStateRole);
    model.setSelected(4, false); // Bob 7, a membership stored twice
    // Adding contact 6 and removing contact 7 leave the count at 3.
    EXPECT_EQ(model.memberCount(), 3);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM groupdet WHERE grprecno = 1 AND conrecno = 6").scalar().toInt(), 1);
    // Unticking contact 7 removes both of its stored rows, not just one.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM groupdet WHERE grprecno = 1 AND conrecno = 7").scalar().toInt(), 0);
    readToEnd();
    // The tick on row 5 survives the fourth page arriving, and the ticks now fall on contacts 4, 6
    // and 3.
    EXPECT_EQ(ticks(), (QList<bool>{false, false, true, false, false, true, true}));

    // Opened again, the ticks come from the stored memberships.
    model.load(1);
    EXPECT_EQ(model.memberCount(), 3);
    readToEnd();
    EXPECT_EQ(ticks(), (QList<bool>{false, false, true, false, false, true, true}));
}

TEST_F(GroupContactPages, SelectAllAndDeselectAllReachRowsHeldAndRowsReadLater)
{
    model.load(1);
    model.fetchMore({});
    // Only four rows are held, yet selectAll also covers rows not read yet: memberCount becomes 7
    // and groupdet holds those 7 plus the row for 99, giving 8.
    model.selectAll();
    EXPECT_EQ(model.memberCount(), 7);
    EXPECT_EQ(members(1), 8) << "the deleted contact's membership stays until Deselect All";
    EXPECT_EQ(ticks(), QList<bool>(4, true));
    // Unticking row 1 (contact 2) leaves 6 members.
    model.setSelected(1, false);
    readToEnd();
    EXPECT_EQ(ticks(), (QList<bool>{true, false, true, true, true, true, true}));
    EXPECT_EQ(model.memberCount(), 6);

    model.load(1);
    // deselectAll removes every group 1 row, the one for 99 included. Afterwards ticking row 0
    // (contact 5) makes one member.
    model.deselectAll();
    EXPECT_EQ(model.memberCount(), 0);
    EXPECT_EQ(members(1), 0);
    model.setSelected(0, true);
    readToEnd();
    EXPECT_EQ(ticks(), (QList<bool>{true, false, false, false, false, false, false}));
    EXPECT_EQ(members(1), 1);
    EXPECT_EQ(members(2), 1) << "other groups untouched";
}

// A group of thousands is counted in the background; ticks given meanwhile are in the count.
TEST_F(GroupContactPages, ABigGroupIsCountedInTheBackgroundTicksIncluded)
{
    // Adds contacts 1001 to 6000, all named "Member n", which sort after the seven fixture rows
    // except 'ann'. This leaves rows 0 and 1 as contacts 5 and 2.
    SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) "
             "INSERT INTO contact (record, corecno, name) SELECT 1000 + x, 1, 'Member ' || x FROM n")
        .exec();
    // Every new contact in group 2, and memberships of 300 contacts that no longer exist.
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) SELECT 2, record FROM contact WHERE record > 1000").exec();
    // The 300 rows for contacts 90001 to 90300 must not count, so the expected total is 5000 new
    // members plus contact 2, giving 5001.
    SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
             "INSERT INTO groupdet (grprecno, conrecno) SELECT 2, 90000 + x FROM n")
        .exec();
    QList<int> counts;
    // Records every count announced, so the last announced value can be checked.
    QObject::connect(&model, &GroupContactModel::memberCountChanged, [&counts](int n) { counts << n; });
    // Processes events for up to 20 seconds until memberCount is no longer negative, and reports
    // whether it arrived.
    const auto arrived = [this] {
        QDeadlineTimer deadline(20000);
        while (model.memberCount() < 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return model.memberCount() >= 0;
    };

    model.load(2);
    // -1 means the count is not yet known.
    EXPECT_EQ(model.memberCount(), -1) << "not counted before the list shows";
    ASSERT_TRUE(arrived());
    EXPECT_EQ(model.memberCount(), 5001);
    EXPECT_EQ(counts.last(), 5001);

    // Contact 2 ("Ann", the second row) was in the group already; contact 5 (first row) joins
    // while the count runs.
    model.load(2);
    ASSERT_EQ(model.recordAt(0), 5);
    model.setSelected(0, true);
    // A tick given while the count is pending keeps memberCount at -1, and the count that then
    // arrives includes it: 5002.
    EXPECT_EQ(model.memberCount(), -1);
    ASSERT_TRUE(arrived());
    EXPECT_EQ(model.memberCount(), 5002);
    model.setSelected(0, false);
    // Once the count is known, an untick adjusts it at once without waiting.
    EXPECT_EQ(model.memberCount(), 5001) << "counted from here on as for a small group";
}
