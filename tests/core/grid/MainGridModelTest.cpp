/*
 * Checks the main grid model against independent SQL queries over the same register, identifying
 * rows by keys of the form 'a<company>b<contact>', with b0 for a company without contacts. Each
 * fixture builds a fresh data directory and fills it with generated companies, contacts and towns,
 * and some tests then change the data behind the model's back. The reference helpers rebuild the
 * expected row order (plain or grouped) with a left join from company. The tests compare that
 * order with what the model reports through paging, locating, direct and background searching,
 * grouping, folding and reloading.
 */
#include "core/datastore/BusyWait.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/grid/MainGridModel.h"
#include "core/grid/MainGridSearcher.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <numeric>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// A register of several pages in each long run: 300 companies without contacts, about 1,200
// contacts with repeated names in mixed case, a dozen without a name, and contacts whose
// company is missing (never shown).
void gridRegister()
{
    // Town 901 sorts first, 'beta town' sorts after 'Gamma' under byte order, and the lower-case
    // name matters for the header-order test.
    SqlQuery("INSERT INTO town (record, name) VALUES (901, 'Alpha Town'), (902, 'beta town'), (903, 'Gamma')").exec();
    // Company x gets town 901 + x % 3 and a name built from x % 4 and x * 7 % 900. For example, x
    // = 5 gives 'Acme 35' in town 903 (Gamma) with tel1 '05'.
    SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 900) "
             "INSERT INTO company (record, name, tel1, townrecno) SELECT x, "
             "CASE x % 4 WHEN 0 THEN 'acme ' WHEN 1 THEN 'Acme ' WHEN 2 THEN 'Zulu ' ELSE 'O''Brien ' END || (x * 7 % 900), "
             "'0' || x, 901 + x % 3 FROM n").exec();
    // The contact's company is 1 + (13y mod 900). Because 900 is a multiple of 3, that record mod
    // 3 equals (1 + y) mod 3, so rows with y % 3 = 2 are filtered out. Companies whose record is a
    // multiple of 3 (all in town 901) therefore get no contacts. Contacts with y % 3 = 0 go to
    // beta-town companies and are named 'ann' or 'bob smith'. Contacts with y % 3 = 1 go to Gamma
    // and are named 'Ann' or 'Cat'.
    SqlQuery("WITH RECURSIVE n(y) AS (SELECT 1 UNION ALL SELECT y + 1 FROM n WHERE y < 1500) "
             "INSERT INTO contact (record, corecno, name, hphone) SELECT y, 1 + (y * 13 % 900), "
             "CASE WHEN y % 97 = 0 THEN NULL ELSE CASE y % 6 WHEN 0 THEN 'ann' WHEN 1 THEN 'Ann' WHEN 2 THEN 'Bob' "
             "WHEN 3 THEN 'bob smith' WHEN 4 THEN 'Cat' ELSE 'Émile' END || ' ' || (y % 40) END, '01' || y "
             "FROM n WHERE (1 + (y * 13 % 900)) % 3 <> 0").exec();
    // Company 7777 does not exist and the other contact has a NULL company, so the left join from
    // company never yields either contact.
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (5001, 7777, 'Aaron Orphan'), (5002, NULL, 'Abe')")
        .exec();
}

// The grid's rows as an independent query sees them: the company x contact join by contact
// name, a company without contacts before the contacts without a name.
QStringList referenceKeys(const QString& where = {})
{
    // Rows whose contact name is NULL come first, because false sorts before true. Within them,
    // companies without contacts (coalesce gives 0) precede unnamed contacts. For example, 'a3b0'
    // is one of the first rows.
    QStringList out;
    // `where` is appended as raw SQL and must start with a space, e.g. " WHERE e.name = 'Gamma'".
    SqlQuery q("SELECT 'a' || a.record || 'b' || coalesce(b.record, 0) FROM company a LEFT JOIN contact b ON "
               "a.record = b.corecno LEFT JOIN town e ON a.townrecno = e.record" +
               where + " ORDER BY b.name IS NOT NULL, b.name, coalesce(b.record, 0), a.record");
    q.exec();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The value of a field (an expression of the reference join) for every grid key.
QHash<QString, QString> fieldValues(const char* field)
{
    QHash<QString, QString> values;
    // The same join as referenceKeys but unordered, so every grid key maps to the field's text. A
    // NULL field reads back as an empty string.
    SqlQuery q(QStringLiteral("SELECT 'a' || a.record || 'b' || coalesce(b.record, 0), ") + QLatin1String(field) +
               " FROM company a LEFT JOIN contact b ON a.record = b.corecno LEFT JOIN town e ON a.townrecno = e.record");
    q.exec();
    while (q.next())
        values.insert(q.value(0).toString(), q.value(1).toString());
    return values;
}

// Whether a value starts with `prefix`, compared without regard to the case of any letter.
bool startsWithAnyCase(const QString& value, const QString& prefix)
{
    // An empty prefix matches every value. A value shorter than the prefix never matches.
    return value.size() >= prefix.size() && value.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The position in `keys` of the first row whose field starts with `prefix`; -1 when none does.
int firstStartingWith(const QStringList& keys, const char* field, const QString& prefix)
{
    // All values are read once, so each lookup in the loop is a hash probe rather than a query.
    const QHash<QString, QString> values = fieldValues(field);
    for (int i = 0; i < keys.size(); ++i)
        if (startsWithAnyCase(values.value(keys.at(i)), prefix))
            return i;
    return -1;
}

// Asks for the rows in the given visiting order, so the model reaches its pages in that order.
// Each row lands at its own index, and any row never asked for stays empty and fails the
// comparison.
QStringList gridKeys(MainGridModel& m, const std::vector<int>& order)
{
    // Sized by the model's own data-row count. A count that differs from the reference therefore
    // also shows up as a mismatch.
    QStringList out(m.dataRowCount());
    for (int r : order)
        out[r] = m.rowKey(r);
    return out;
}

// Fills the first five of kSlots with one column each, in this order: 0 company name, 1 contact
// name, 2 hand phone, 3 telephone, 4 town. The search tests address columns by these slot numbers.
void setSlots(MainGridModel& m)
{
    // Slots past the fifth keep their default value.
    QVector<MainGridModel::Slot> slots(MainGridModel::kSlots);
    const char* fields[] = {"coname", "conname", "hphone", "tel1", "town"};
    for (int i = 0; i < 5; ++i)
        slots[i] = {QLatin1String(fields[i]), QLatin1String(fields[i]), Qt::AlignLeft};
    m.setSlots(slots);
}

// Each test starts from a freshly initialised data directory holding the generated register.
struct GridFixture : ::testing::Test {
    TestDataDir dir;
    void SetUp() override
    {
        // initialise() must come before gridRegister(), whose queries run against the store this
        // directory opens.
        dir.initialise();
        gridRegister();
    }
};

} // namespace

TEST_F(GridFixture, RowsComeInTheJoinsOrderWhicheverWayThePagesAreReached)
{
    const QStringList reference = referenceKeys();
    // The register must span more than three pages, or the backward and scattered walks would not
    // cross page boundaries.
    ASSERT_GT(reference.size(), 3 * MainGridModel::kPageRows);
    // Checks that the contact index named contact__gridorder exists on the store.
    EXPECT_TRUE(dir.store().dialect().indexes(dir.store().db(), "contact").contains("contact__gridorder"));
    std::vector<int> forward(reference.size());
    std::iota(forward.begin(), forward.end(), 0);
    // Visits the rows from the last one back to the first.
    std::vector<int> backward(forward.rbegin(), forward.rend());
    std::vector<int> scattered;
    // 7919 is prime and larger than the row count, so it shares no factor with the count.
    // Multiplying by it therefore visits every row exactly once, in jumps that cross pages back
    // and forth.
    for (int i = 0; i < reference.size(); ++i)
        scattered.push_back(static_cast<int>((static_cast<qint64>(i) * 7919) % reference.size()));
    // Every visiting order is tried both without and with the background walk of the page index.
    for (bool walk : {false, true}) {
        for (const auto* order : {&forward, &backward, &scattered}) {
            // A new model for each combination, so no page read by an earlier walk is still
            // cached.
            MainGridModel m(dir.store());
            m.setPageIndexWalk(walk);
            QSignalSpy counted(&m, &MainGridModel::countChanged);
            m.reload();
            EXPECT_FALSE(m.countKnown()) << "a register of several pages is counted in the background";
            EXPECT_EQ(m.rowCount(), MainGridModel::kPageRows) << "the first screen comes before the count";
            EXPECT_EQ(m.rowKey(0), reference.first());
            // The count has to be in before all rows can be compared. With the walk on, the page
            // index must be finished too.
            ASSERT_TRUE(m.waitForCount());
            if (walk) {
                ASSERT_TRUE(m.waitForPageIndex());
            }
            // At least two countChanged signals: one for the first screen and one for the final
            // count.
            EXPECT_GE(counted.count(), 2);
            ASSERT_EQ(m.dataRowCount(), reference.size());
            EXPECT_EQ(m.rowCount(), reference.size());
            // The message prints which order failed as an offset from `forward`: 0 forward, 1
            // backward, 2 scattered.
            EXPECT_EQ(gridKeys(m, *order), reference) << "walk " << walk << " order " << (order - &forward);
        }
    }
}

TEST_F(GridFixture, LocatesRowsByKeyCompanyAndContact)
{
    const QStringList reference = referenceKeys();
    MainGridModel m(dir.store());
    m.setPageIndexWalk(false);
    m.reload();
    // Right after the reload (count still coming), and once the pages are indexed.
    for (int pass = 0; pass < 2; ++pass) {
        // Samples the first rows, rows either side of 300, a row further on and the last row.
        for (int i : {0, 1, 299, 300, 310, 700, static_cast<int>(reference.size()) - 1}) {
            EXPECT_EQ(m.findKey(reference.at(i)), i) << reference.at(i).toStdString();
            // The located row and its neighbours read from there on.
            EXPECT_EQ(m.rowKey(i), reference.at(i));
            if (i > 0) {
                EXPECT_EQ(m.rowKey(i - 1), reference.at(i - 1));
            }
            // Splits a key such as 'a14b1' into company 14 and contact 1.
            const int company = reference.at(i).mid(1, reference.at(i).indexOf('b') - 1).toInt();
            const int contact = reference.at(i).mid(reference.at(i).indexOf('b') + 1).toInt();
            // Contact 0 stands for a company row without contacts, so there is no contact record
            // to look up.
            if (contact > 0) {
                EXPECT_EQ(m.findContact(contact), i);
            }
            // A company is located at its first row in grid order, i.e. the first key that begins
            // with 'a<company>b'.
            EXPECT_EQ(m.findCompany(company), reference.indexOf(QRegularExpression("^a" + QString::number(company) + "b.*")));
        }
        // Company 3 has no contacts (3 % 3 = 0), so its only row is 'a3b0'.
        EXPECT_EQ(m.findKey("a3b0"), reference.indexOf("a3b0"));
        EXPECT_EQ(m.findContact(5001), -1) << "a contact without its company is not on the grid";
        // Contact 5 belongs to company 66 (1 + 65), so the pair 'a2b5' is never a row.
        EXPECT_EQ(m.findKey("a2b5"), -1);
        EXPECT_EQ(m.findKey("nonsense"), -1);
        // Turns the walk on and reloads, so the second pass runs on an indexed model.
        m.setPageIndexWalk(true);
        m.reload();
        m.waitForPageIndex();
    }
}

// Right after a reload a row far down is found at once on the previous reload's counts; the
// count that comes in then keeps the row where it was, or moves it and says so.
TEST_F(GridFixture, ARowFoundOnThePreviousCountIsPlacedRightWhenTheCountComesIn)
{
    // One change made between two reloads of the same model, with whether the reload must report
    // rows as moved.
    struct Change {
        const char* what;
        const char* sql;
        bool moves; // the rows before the named contacts changed
    };
    // Only the company without contacts joins the NULL-name rows at the head of the order, ahead
    // of every named contact.
    const Change changes[] = {
        {"nothing changed", "SELECT 1", false},
        {"a contact added last in name order", "INSERT INTO contact (record, corecno, name) VALUES (6001, 10, 'zzz last')",
         false},
        {"a named contact removed", "DELETE FROM contact WHERE record = (SELECT min(record) FROM contact WHERE name = 'Cat 4')",
         false},
        {"a company without contacts added", "INSERT INTO company (record, name) VALUES (950, 'New Alone')", true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        MainGridModel m(dir.store());
        m.setPageIndexWalk(false);
        m.reload();
        // The first reload is counted fully, so the second reload has a previous count to place
        // rows on.
        ASSERT_TRUE(m.waitForCount());
        // The change goes in after the count, so the model's stored counts are stale for the next
        // reload.
        SqlQuery(c.sql).exec();
        const QStringList reference = referenceKeys();
        // The last row in the new order. Locating it right after the reload relies on the counts
        // from before the change.
        const QString last = reference.last();
        const int contact = last.mid(last.indexOf('b') + 1).toInt();
        QSignalSpy moved(&m, &MainGridModel::rowsRepositioned);
        m.reload();
        // Located before the background count finishes, at a position estimated from the previous
        // reload.
        const int found = m.findContact(contact);
        EXPECT_TRUE(m.countEstimated()) << "found before the count came in";
        EXPECT_FALSE(m.countKnown());
        EXPECT_EQ(m.rowKey(found), last);
        ASSERT_TRUE(m.waitForCount());
        EXPECT_EQ(m.dataRowCount(), reference.size());
        EXPECT_EQ(moved.size(), c.moves ? 1 : 0);
        // Once the count is in, the contact sits on the last row whatever `moves` says.
        EXPECT_EQ(m.findContact(contact), reference.size() - 1);
        if (!c.moves) {
            EXPECT_EQ(found, reference.size() - 1) << "the row stays where it was found";
        }
        // Rows either side of 300 and near both ends must match the new order after any
        // repositioning.
        for (int i : {0, 299, 300, static_cast<int>(reference.size()) - 2})
            EXPECT_EQ(m.rowKey(i), reference.at(i));
    }
}

TEST_F(GridFixture, ContactsOfADeletedCompanyDoNotShiftTheLocatedRows)
{
    // A company removed behind the grid's back leaves its contacts referring to a record
    // within the companies' records: they are not on the grid and take no row before others.
    const int gone = SqlQuery("SELECT corecno FROM contact WHERE name IS NOT NULL AND corecno BETWEEN 100 AND 800 "
                              "GROUP BY corecno HAVING count(*) > 1 ORDER BY corecno LIMIT 1")
                         .scalar()
                         .toInt();
    // The query found such a company. Zero would mean no company in 100..800 has two named
    // contacts.
    ASSERT_GT(gone, 0);
    SqlQuery q("DELETE FROM company WHERE record = :c");
    q.bind(":c", gone).exec();
    // The reference is built after the delete, so it omits the company's contacts, because the
    // join starts from company.
    const QStringList reference = referenceKeys();
    MainGridModel m(dir.store());
    m.reload();
    // Waits for the page index so that locating uses it.
    ASSERT_TRUE(m.waitForPageIndex());
    for (int i : {0, 300, 640, 900, static_cast<int>(reference.size()) - 1}) {
        const int contact = reference.at(i).mid(reference.at(i).indexOf('b') + 1).toInt();
        EXPECT_EQ(m.findKey(reference.at(i)), i) << reference.at(i).toStdString();
        if (contact > 0) {
            EXPECT_EQ(m.findContact(contact), i);
        }
        EXPECT_EQ(m.rowKey(i), reference.at(i));
    }
    SqlQuery orphan("SELECT record FROM contact WHERE corecno = :c");
    orphan.bind(":c", gone);
    // scalar() takes the first record of the deleted company's contacts, which must not be found.
    EXPECT_EQ(m.findContact(orphan.scalar().toInt()), -1);
}

TEST_F(GridFixture, IncrementalSearchFindsTheFirstRowInGridOrder)
{
    const QStringList reference = referenceKeys();
    MainGridModel m(dir.store());
    setSlots(m);
    m.reload();
    m.waitForPageIndex();
    // `field` is the reference-join expression for the column searched through `slot`.
    struct Case { int slot; const char* field; const char* prefix; };
    // 'é' and 'ÉMILE 1' test case folding of accented letters. 'zz' and 'x' match nothing, so
    // firstStartingWith yields -1 and the search must too.
    const Case cases[] = {{1, "b.name", "bob s"}, {1, "b.name", "CAT 3"}, {1, "b.name", "é"}, {1, "b.name", "Émile"},
                          {1, "b.name", "ÉMILE 1"}, {1, "b.name", "zz"}, {0, "a.name", "ZULU 1"}, {0, "a.name", "o'b"},
                          {0, "a.name", "acme 8"}, {2, "b.hphone", "0114"}, {3, "a.tel1", "09"}, {4, "e.name", "BETA"},
                          {4, "e.name", "x"}};
    for (const Case& c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        // The expected row is the first in grid order whose field starts with the prefix, ignoring
        // case.
        const int expected = firstStartingWith(reference, c.field, prefix);
        EXPECT_EQ(m.incrementalSearch(c.slot, prefix), expected) << c.field << " " << c.prefix;
    }
}

// The row a search off the window's thread delivers; -2 when none is delivered.
int searchedRow(MainGridModel& m, int slot, const QString& prefix)
{
    // The spy is set before the search starts so that a result emitted during the call is not
    // missed.
    QSignalSpy found(&m, &MainGridModel::searchFound);
    m.searchInBackground(slot, prefix);
    // The result may already be in when the call returns, so the wait happens only if nothing has
    // arrived yet.
    if (found.isEmpty() && !found.wait(30000))
        return -2;
    EXPECT_EQ(found.size(), 1);
    // The signal carries the prefix searched at argument 1 and the row found at argument 2.
    EXPECT_EQ(found.last().at(1).toString(), prefix);
    return found.last().at(2).toInt();
}

TEST_F(GridFixture, SearchOffTheWindowsThreadFindsWhatTheDirectSearchFinds)
{
    // An empty group name leaves the grid ungrouped. 'town' groups it before the cases run.
    for (const char* group : {"", "town"}) {
        MainGridModel m(dir.store());
        setSlots(m);
        m.reload();
        m.waitForPageIndex();
        if (*group)
            m.setGroupField(QLatin1String(group));
        struct Case { int slot; const char* prefix; };
        // Indexed names and fields without an index (hand phone, telephone), found or not.
        const Case cases[] = {{1, "bob s"}, {1, "Émile"}, {0, "ZULU 1"}, {2, "0114"}, {2, "019"}, {3, "09"},
                              {4, "BETA"}, {2, "x"}};
        for (const Case& c : cases) {
            const QString prefix = QString::fromUtf8(c.prefix);
            EXPECT_EQ(searchedRow(m, c.slot, prefix), m.incrementalSearch(c.slot, prefix)) << group << " " << c.prefix;
        }
    }
}

// The added names 'Aaa 10001' and so on sort before 'Ann' and every other name, so they take the
// head of the named rows.
TEST_F(GridFixture, AFieldWithoutAnIndexIsFoundAlsoPastTheFirstRowsInGridOrder)
{
    // More contacts at the head of the name order than the search reads first, none of them
    // matching: the match further down is found by the pass over the table.
    SqlQuery("WITH RECURSIVE n(y) AS (SELECT 1 UNION ALL SELECT y + 1 FROM n WHERE y < 3600) "
             "INSERT INTO contact (record, corecno, name, hphone) SELECT 20000 + y, 1 + y % 899, "
             "'Aaa ' || (10000 + y), '0999' FROM n WHERE (1 + y % 899) % 3 <> 0").exec();
    // Built after the insert so that the added rows are in the reference.
    const QStringList reference = referenceKeys();
    MainGridModel m(dir.store());
    setSlots(m);
    m.reload();
    m.waitForPageIndex();
    // "0114" matches only rows past the added ones. "09" and "0999" match the added hand phone
    // '0999' itself.
    for (const char* typed : {"0114", "09", "0999"}) {
        // Each prefix must match somewhere, or the test would only compare two not-found results.
        const int expected = firstStartingWith(reference, "b.hphone", QLatin1String(typed));
        ASSERT_GE(expected, 0) << typed;
        EXPECT_EQ(m.incrementalSearch(2, QLatin1String(typed)), expected) << typed;
        EXPECT_EQ(searchedRow(m, 2, QLatin1String(typed)), expected) << typed;
    }
}

TEST_F(GridFixture, DroppingTheGroupingLetsGoOfEveryRowItRead)
{
    MainGridModel m(dir.store());
    setSlots(m);
    m.reload();
    m.waitForCount();
    // Alternates between grouping by company name and by town, so each cycle drops a grouping of a
    // different kind.
    for (int cycle = 0; cycle < 4; ++cycle) {
        m.setGroupField(cycle % 2 ? "town" : "coname");
        ASSERT_TRUE(m.waitForGroups());
        // Reads every 97th row so that the grouping holds rows before it is dropped.
        for (int r = 0; r < m.rowCount(); r += 97)
            m.data(m.index(r, 1));
        EXPECT_GT(m.groupPairsHeld(), 0) << cycle;
        EXPECT_GT(m.groupRowsCached(), 0) << cycle;
        // An empty field removes the grouping. Every grouped cache must be empty at once, before
        // the count is redone.
        m.setGroupField({});
        EXPECT_EQ(m.groupPairsHeld(), 0) << cycle;
        EXPECT_EQ(m.groupRowsCached(), 0) << cycle;
        EXPECT_EQ(m.groupsHeldWhole(), 0) << cycle;
        ASSERT_TRUE(m.waitForCount());
        // Ungrouped again, the grid shows exactly the reference's rows.
        EXPECT_EQ(m.rowCount(), static_cast<int>(referenceKeys().size()));
    }
}

TEST_F(GridFixture, TheNewestKeystrokesSearchWinsAndOlderOnesNeverOverwriteIt)
{
    const QStringList reference = referenceKeys();
    MainGridModel m(dir.store());
    setSlots(m);
    m.reload();
    m.waitForPageIndex();
    // The spy is set before the searches so that every delivered result is counted.
    QSignalSpy found(&m, &MainGridModel::searchFound);
    // Typing "0", "01", "011", "0114" in the hand-phone column (no index) faster than it is searched.
    for (const char* typed : {"0", "01", "011", "0114"})
        m.searchInBackground(2, QLatin1String(typed));
    // The first delivered result. The later steps check that no other search ever delivers one.
    ASSERT_TRUE(found.wait(30000));
    // Starts a fifth search that the reload on the next line must drop as well.
    m.searchInBackground(0, "ZULU");
    m.reload(); // a reload drops the search under way too
    m.waitForCount();
    // The older searches were stopped: once every thread has finished and its signals are in,
    // still only the newest came back, with its own row.
    m.joinStoppedJobs();
    // Delivers any signals still queued from the stopped threads, so a late result from an older
    // search would be counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(found.size(), 1);
    // Only the newest of the four typed prefixes may be reported.
    EXPECT_EQ(found.first().at(1).toString(), "0114");
    EXPECT_EQ(found.first().at(2).toInt(), firstStartingWith(reference, "b.hphone", "0114"));
    EXPECT_FALSE(m.searchPending());
}

TEST_F(GridFixture, ASearchCancelledWhileItsStatementRunsStopsWithoutAResult)
{
    // Only SQLite gives up a statement once it is cancelled, so the check does not apply to a
    // server.
    if (dir.store().dialect().isServer())
        GTEST_SKIP() << "the server's statements run to their end; their result is dropped";
    // A statement that would count for a long time: the engine gives it up once cancelled.
    MainGridSearcher::Statement endless;
    // Each of the three selected columns is a constant except the count, which would take billions
    // of recursion steps to finish.
    endless.sql = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000000000) "
                  "SELECT count(*), 0, 0 FROM n";
    // Built on the data directory's path with the single long-running statement.
    MainGridSearcher searcher(dir.path(), {endless}, true);
    QSignalSpy finished(&searcher, &MainGridSearcher::finished);
    QSignalSpy failed(&searcher, &MainGridSearcher::failed);
    // Cancelled before run(), so the statement is given up as soon as it starts.
    searcher.cancel();
    searcher.run();
    // A cancelled search reports neither a result nor a failure, and holds no grouped rows.
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(searcher.groupedRows().isEmpty());
}

TEST_F(GridFixture, IncrementalSearchIgnoresTheCaseOfEveryAlphabet)
{
    // Names led by letters whose case folding goes past ASCII: umlauts, Greek, and a sharp s.
    SqlQuery("INSERT INTO company (record, name) VALUES (950, 'Ünïcode Ltd'), (951, 'ünïverse'), (952, 'Ωmega'), "
             "(953, 'Straße 9')").exec();
    // 'ΣΟΦΊΑ' is searched as 'σοφία', so final sigma and the accented iota have to fold.
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (9501, 950, 'Ölaf Ström'), (9502, 951, 'ölga'), "
             "(9503, 952, 'ΣΟΦΊΑ'), (9504, 953, 'Ærø Ånd')").exec();
    // Built after the inserts so that the new companies and contacts are in the reference.
    const QStringList reference = referenceKeys();
    for (const char* group : {"", "town", "coname"}) {
        MainGridModel m(dir.store());
        setSlots(m);
        m.reload();
        m.waitForPageIndex();
        if (*group)
            m.setGroupField(QLatin1String(group));
        struct Case { int slot; const char* field; const char* prefix; };
        // 'STRAßE' has to match 'Straße 9'. 'ola' must not match 'Ölaf', since an accented letter
        // is not its plain form.
        const Case cases[] = {{0, "a.name", "ünï"},  {0, "a.name", "ÜNÏV"}, {0, "a.name", "ωMEGA"}, {0, "a.name", "STRAßE"},
                              {1, "b.name", "öla"},  {1, "b.name", "ÖLG"},  {1, "b.name", "σοφία"}, {1, "b.name", "æRØ å"},
                              {1, "b.name", "ola"}};
        for (const Case& c : cases) {
            const QString prefix = QString::fromUtf8(c.prefix);
            const int row = m.incrementalSearch(c.slot, prefix);
            if (!*group) {
                // Ungrouped, the row is exactly the reference's first match.
                EXPECT_EQ(row, firstStartingWith(reference, c.field, prefix)) << c.prefix;
                continue;
            }
            // Grouped: the row found starts with the prefix, and is the first such row.
            const int expectedAny = firstStartingWith(reference, c.field, prefix);
            if (expectedAny < 0) {
                EXPECT_EQ(row, -1) << group << " " << c.prefix;
                continue;
            }
            ASSERT_GE(row, 0) << group << " " << c.prefix;
            const QHash<QString, QString> values = fieldValues(c.field);
            // The found row must start with the prefix.
            EXPECT_TRUE(startsWithAnyCase(values.value(m.rowKey(row)), prefix)) << group << " " << c.prefix;
            // No data row above the found one may match. Header rows have no key and are skipped.
            for (int r = 0; r < row; ++r) {
                if (!m.isGroupHeader(r)) {
                    EXPECT_FALSE(startsWithAnyCase(values.value(m.rowKey(r)), prefix)) << group << " " << c.prefix << " " << r;
                }
            }
        }
    }
}

TEST_F(GridFixture, GroupsCountTheirRowsAndKeepTheOrderWithin)
{
    MainGridModel m(dir.store());
    setSlots(m);
    m.reload();
    m.setGroupField("town");
    // Grouped, row 0 is a header.
    ASSERT_TRUE(m.isGroupHeader(0));
    int rows = 0;
    QStringList headers;
    for (int r = 0; r < m.rowCount(); ++r) {
        // Header texts are gathered in order. Every other row counts as a data row.
        if (m.isGroupHeader(r))
            headers << m.data(m.index(r, 0)).toString();
        else
            ++rows;
    }
    // Grouping neither adds nor drops data rows.
    EXPECT_EQ(rows, referenceKeys().size());
    EXPECT_EQ(m.dataRowCount(), rows);
    // Counts a town's join rows. The inner join with town leaves out companies without a known
    // town.
    const auto groupCount = [](const char* town) {
        SqlQuery q("SELECT count(*) FROM company a LEFT JOIN contact b ON a.record = b.corecno JOIN town e ON "
                   "a.townrecno = e.record WHERE e.name = :t");
        q.bind(":t", QString::fromLatin1(town));
        return MainGridModel::groupCountText(q.scalar().toInt());
    };
    // Headers appear in byte order of the town name, so 'beta town' follows 'Gamma'. The down
    // triangle marks an unfolded group.
    EXPECT_EQ(headers, QStringList({"\u25BE Alpha Town (" + groupCount("Alpha Town") + ")",
                                    "\u25BE Gamma (" + groupCount("Gamma") + ")",
                                    "\u25BE beta town (" + groupCount("beta town") + ")"}));
    // A Gamma company is one whose record % 3 = 2.
    const QStringList gamma = referenceKeys(" WHERE e.name = 'Gamma'");
    ASSERT_FALSE(gamma.isEmpty());
    const int first = m.findKey(gamma.first());
    // The first Gamma row cannot be row 0, which is a header.
    ASSERT_GT(first, 0);
    EXPECT_TRUE(m.isGroupHeader(first - 1));
    // Inside a group the rows keep the reference's relative order, so the group's last row lies
    // exactly gamma.size() - 1 rows on.
    EXPECT_EQ(m.rowKey(first + static_cast<int>(gamma.size()) - 1), gamma.last());
    // The Alpha Town companies have no contacts and the Gamma contacts are named 'Ann' or 'Cat'.
    // So the first 'bob' in grouped order is in beta town, the last group.
    const QStringList bobs = referenceKeys(" WHERE e.name = 'beta town' AND lower(substr(b.name, 1, 3)) = 'bob'");
    ASSERT_FALSE(bobs.isEmpty());
    EXPECT_EQ(m.incrementalSearch(1, "bob"), m.findKey(bobs.first()));
    // Only Alpha Town companies have no contacts, and their rows come first, so the first 'acme'
    // company row is expected there.
    const QStringList acmes = referenceKeys(" WHERE e.name = 'Alpha Town' AND lower(substr(a.name, 1, 4)) = 'acme'");
    ASSERT_FALSE(acmes.isEmpty());
    EXPECT_EQ(m.incrementalSearch(0, "ACME"), m.findKey(acmes.first()));
    // A group of one company among big ones: its match found as well as theirs.
    SqlQuery("INSERT INTO town (record, name) VALUES (904, 'Delta')").exec();
    SqlQuery("INSERT INTO company (record, name, townrecno) VALUES (990, 'Tiny', 904)").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (7001, 990, 'Ann Zz')").exec();
    // Grouping again picks up the new town and company.
    m.setGroupField("town");
    // The Delta group holds one company with one contact. Its match must be found among the big
    // groups.
    EXPECT_EQ(m.incrementalSearch(1, "ann z"), m.findKey("a990b7001"));
    // 'Delta' sorts before 'Gamma' and 'beta town', so the first 'ann' match in town order is
    // Tiny's contact 'Ann Zz', key 'a990b7001'.
    const QString firstAnn =
        SqlQuery("SELECT 'a' || a.record || 'b' || b.record FROM company a JOIN contact b ON a.record = b.corecno "
                 "JOIN town e ON a.townrecno = e.record WHERE lower(substr(b.name, 1, 3)) = 'ann' "
                 "ORDER BY e.name, b.name, b.record LIMIT 1")
            .scalar()
            .toString();
    EXPECT_EQ(m.incrementalSearch(1, "ann"), m.findKey(firstAnn));
    // Hundreds of groups: the matches are read together and taken in the grouped order.
    m.setGroupField("coname");
    const QString firstBob =
        SqlQuery("SELECT 'a' || a.record || 'b' || b.record FROM company a JOIN contact b ON a.record = b.corecno "
                 "WHERE lower(substr(b.name, 1, 3)) = 'bob' ORDER BY a.name, b.name, b.record LIMIT 1")
            .scalar()
            .toString();
    // Mixed case 'BoB' still finds the first 'bob' row in company-name order.
    EXPECT_EQ(m.incrementalSearch(1, "BoB"), m.findKey(firstBob));
    m.setGroupField({});
    // After ungrouping, the grid's first row is the reference's first again.
    EXPECT_EQ(m.rowKey(0), referenceKeys().first());
}

TEST_F(GridFixture, ADeletedContactsRowAndItsLoneCompanyStayOffUntilTheReload)
{
    MainGridModel m(dir.store());
    m.reload();
    m.waitForCount();
    const int total = m.dataRowCount();
    // Company 1's only contact.
    ASSERT_EQ(SqlQuery("SELECT count(*) FROM contact WHERE corecno = 1").scalar().toInt(), 1);
    // Company 1 is 1 + (13y mod 900) only for y = 900 within 1..1500, so this is contact 900,
    // named 'ann 20'.
    const int contact = SqlQuery("SELECT record FROM contact WHERE corecno = 1").scalar().toInt();
    const int row = m.findContact(contact);
    ASSERT_GE(row, 0);
    ASSERT_EQ(m.companyRecord(row), 1);
    ASSERT_EQ(m.contactRecord(row), contact);
    SqlQuery q("DELETE FROM contact WHERE record = :r");
    q.bind(":r", contact).exec();
    // Tells the model about the deletion without reloading. The model drops the row, and company 1
    // does not appear alone.
    m.contactDeleted(1);
    m.waitForCount();
    // One row fewer, while the table itself now yields 'a1b0' and keeps the same total.
    EXPECT_EQ(m.dataRowCount(), total - 1);
    EXPECT_EQ(m.findCompany(1), -1);
    EXPECT_EQ(referenceKeys().size(), total) << "the register itself shows the company alone";
    // Grouped by a company's field, by a look-up and by a contact's field alike.
    for (const char* field : {"coname", "town", "bdate"}) {
        m.setGroupField(field);
        EXPECT_EQ(m.dataRowCount(), total - 1) << field;
        EXPECT_EQ(m.findCompany(1), -1) << field;
    }
    m.setGroupField({});
    // A reload re-reads the register, so company 1 shows again on its own row.
    m.reload();
    m.waitForCount();
    EXPECT_EQ(m.dataRowCount(), total);
    EXPECT_EQ(m.findCompany(1), referenceKeys().indexOf("a1b0"));
}

TEST_F(GridFixture, AnOpenGridHoldsNoLockOnTheRegister)
{
    // Checks file locking, so it runs only on a SQLite file.
    ZEPHRA_SQLITE_FILE_ONLY();
    MainGridModel m(dir.store());
    m.reload();
    m.waitForPageIndex();
    // Rows near the start, in the middle and at the end are read, so the grid has touched several
    // pages.
    for (int r : {0, 500, m.rowCount() - 1})
        EXPECT_FALSE(m.rowKey(r).isEmpty());
    // Another workstation writes at once, without waiting on the grid.
    const int limit = BusyWait::limitMs();
    // A zero limit makes the other connection fail rather than wait on a busy database.
    BusyWait::setLimitMs(0);
    {
        DataStore other(dir.path(), "other-workstation");
        other.open();
        // BEGIN IMMEDIATE takes the write lock at once. Any lock still held by the grid's reads
        // would make a statement here fail.
        SqlQuery(other.db(), "BEGIN IMMEDIATE").exec();
        SqlQuery(other.db(), "UPDATE company SET tel2 = 'x' WHERE record = 1").exec();
        EXPECT_NO_THROW(SqlQuery(other.db(), "COMMIT").exec());
    }
    // Restores the process-wide wait limit for later tests.
    BusyWait::setLimitMs(limit);
}

namespace {

// A register of more rows than one read of grouped rows takes: 7,000 more contacts, towns
// of several sizes, companies whose town is missing or not given, and group values that
// show alike (NULL and '' telephone numbers, a birth date with and without a time).
struct GroupedGridFixture : GridFixture {
    // Runs after the base register is built and rearranges it.
    void SetUp() override
    {
        GridFixture::SetUp();
        SqlQuery("INSERT INTO town (record, name) VALUES (904, 'Delta'), (905, 'Epsilon')").exec();
        // The first matching test wins. For example, 77 takes 904 by its factor 7, and 143 takes
        // 905 by 11. 13 leaves the town NULL and 17 points at town 999, which does not exist.
        SqlQuery("UPDATE company SET townrecno = CASE WHEN record % 7 = 0 THEN 904 WHEN record % 11 = 0 THEN 905 "
                 "WHEN record % 13 = 0 THEN NULL WHEN record % 17 = 0 THEN 999 ELSE townrecno END")
            .exec();
        // Records ending in 0 or 5 get a NULL telephone and those ending in 1 or 6 get ''. Both
        // show as blank.
        SqlQuery("UPDATE company SET tel1 = CASE record % 5 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE tel1 END").exec();
        // A server keeps dates as dates: no time, no ''.
        const bool server = dir.store().dialect().isServer();
        // The day's month runs from 1 to 9 by y % 9.
        const QString day = server ? "CAST('1980-0' || (1 + y % 9) || '-15' AS DATE)" : "'1980-0' || (1 + y % 9) || '-15'";
        // On SQLite the date with a time differs from the plain date as stored text, yet shows the
        // same in the group text.
        const QString dayAndTime = server ? day : "'1980-0' || (1 + y % 9) || '-15 10:30:00'";
        // A server stores no empty date, so NULL stands in for the blank.
        const QString blank = server ? "NULL" : "''";
        // The added contacts' companies run over all 900 records, so the companies without
        // contacts in the base register get contacts too. y % 4 selects NULL, a date, a date with
        // a time, or the blank.
        SqlQuery("WITH RECURSIVE n(y) AS (SELECT 1 UNION ALL SELECT y + 1 FROM n WHERE y < 7000) "
                 "INSERT INTO contact (record, corecno, name, bdate) SELECT 10000 + y, 1 + (y * 7 % 900), "
                 "CASE WHEN y % 89 = 0 THEN NULL ELSE CASE y % 3 WHEN 0 THEN 'dan' WHEN 1 THEN 'Eve' ELSE 'fay' END "
                 "|| ' ' || (y % 50) END, "
                 "CASE y % 4 WHEN 0 THEN NULL WHEN 1 THEN " + day + " WHEN 2 THEN " + dayAndTime + " ELSE " +
                 blank + " END FROM n")
            .exec();
    }
};

// The grouped grid as an independent query sees it: "# <count>" before each run of rows whose
// group text (`shown`) is alike, the rows in the order of the group value, then of the contact.
QStringList groupedReference(const QString& raw, const QString& shown)
{
    // `raw` orders the rows and `shown` decides where a group ends. Values that sort apart but
    // show alike, such as NULL and '', fall in one run.
    SqlQuery q("SELECT 'a' || a.record || 'b' || coalesce(b.record, 0), " + shown +
               " FROM company a LEFT JOIN contact b ON a.record = b.corecno LEFT JOIN town e ON a.townrecno = e.record"
               " ORDER BY " + raw + " IS NOT NULL, " + raw + ", b.name IS NOT NULL, b.name, coalesce(b.record, 0), "
               "a.record");
    q.exec();
    QStringList out;
    QString group;
    // -1 means no header has been written yet.
    int header = -1;
    while (q.next()) {
        // A new header starts on the first row and whenever the shown text changes.
        if (header < 0 || q.value(1).toString() != group) {
            group = q.value(1).toString();
            header = static_cast<int>(out.size());
            out << "# 0";
        }
        // The header is counted up in place as each row of its run arrives. For example, shown
        // values '', '', 'Delta' give "# 2", k1, k2, "# 1", k3.
        out[header] = "# " + QString::number(out.at(header).mid(2).toInt() + 1);
        out << q.value(0).toString();
    }
    return out;
}

// The model's rows in the same terms, read from the last row up.
QStringList groupedListing(MainGridModel& m)
{
    QStringList out(m.rowCount());
    // Takes the digits in the last parentheses of a header, thousands separators included, e.g.
    // '(1,234)' gives "# 1234".
    static const QRegularExpression count("\\(([0-9,]+)\\)$");
    for (int r = m.rowCount() - 1; r >= 0; --r) {
        if (m.isGroupHeader(r))
            out[r] = "# " + count.match(m.data(m.index(r, 0)).toString()).captured(1).remove(',');
        else
            out[r] = m.rowKey(r);
    }
    return out;
}

} // namespace

TEST_F(GroupedGridFixture, GroupsReadWhenNeededMatchTheWholeGroupedOrder)
{
    struct Case { const char* field; const char* raw; const char* shown; };
    // `field` is what the model groups by, `raw` the SQL it sorts by, and `shown` the text it
    // groups under. For dates only the first 10 characters show, so a date with a time joins its
    // plain date.
    const Case cases[] = {{"town", "e.name", "coalesce(e.name, '')"},
                          {"tel1", "a.tel1", "coalesce(a.tel1, '')"},
                          {"coname", "a.name", "coalesce(a.name, '')"},
                          {"bdate", "b.bdate", "coalesce(substr(CAST(b.bdate AS VARCHAR(30)), 1, 10), '')"}};
    int bigGroups = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const QStringList reference = groupedReference(c.raw, c.shown);
        // Every case must give a grouped listing of more than 6,000 lines.
        ASSERT_GT(reference.size(), 6000);
        // The first screen, then rows far down: the last of the first group (the blank dates
        // are more than one read holds) and of the grid, and one in between.
        int firstGroupEnd = 1;
        // reference[0] is the first header, so this stops on the first group's last row.
        while (firstGroupEnd + 1 < reference.size() && !reference.at(firstGroupEnd + 1).startsWith('#'))
            ++firstGroupEnd;
        // Read as needed, without the background read of the big groups.
        MainGridModel fresh(dir.store());
        // Background reading of big groups is off, so every row is read when it is asked for.
        fresh.setGroupPrefetch(false);
        fresh.setGroupField(c.field);
        EXPECT_EQ(fresh.rowKey(1), reference.at(1));
        // A sample index that lands on a header moves to the next line, which is that group's
        // first row.
        for (int i : {firstGroupEnd, static_cast<int>(reference.size()) - 1, static_cast<int>(reference.size()) * 3 / 4}) {
            if (reference.at(i).startsWith('#'))
                ++i;
            EXPECT_EQ(fresh.findKey(reference.at(i)), i) << reference.at(i).toStdString();
            EXPECT_EQ(fresh.rowKey(i), reference.at(i));
            // The company's first row in the grouped order, the contact's row.
            const QString company = reference.at(i).left(reference.at(i).indexOf('b') + 1);
            const int contact = reference.at(i).mid(company.size()).toInt();
            int companyFirst = 0;
            // A company's first row in the grouped order, which may lie in an earlier group than
            // the sampled row.
            while (!reference.at(companyFirst).startsWith(company))
                ++companyFirst;
            // Strips the 'a' and the 'b' to leave the company record.
            EXPECT_EQ(fresh.findCompany(company.mid(1).chopped(1).toInt()), companyFirst);
            if (contact > 0) {
                EXPECT_EQ(fresh.findContact(contact), i);
            }
        }
        MainGridModel m(dir.store());
        m.setGroupPrefetch(false);
        setSlots(m);
        m.reload();
        m.setGroupField(c.field);
        // The data-row count leaves out one header per group.
        EXPECT_EQ(m.dataRowCount(), reference.size() - reference.filter(QRegularExpression("^# ")).size());
        EXPECT_EQ(groupedListing(m), reference);
        // The groups longer than one read, read in the background before any row is asked for.
        int big = 0;
        for (const QString& line : reference)
            big += line.startsWith("# ") && line.mid(2).toInt() > 4096 ? 1 : 0;
        MainGridModel read(dir.store());
        read.setGroupField(c.field);
        ASSERT_TRUE(read.waitForGroups());
        // With prefetch on, exactly these groups are held whole once the groups are in.
        EXPECT_EQ(read.groupsHeldWhole(), big);
        EXPECT_EQ(groupedListing(read), reference);
        bigGroups += big;
    }
    // Proves at least one case exercised a group longer than one read.
    EXPECT_GT(bigGroups, 0) << "no group longer than one read";
}

// After a reload of a grouped grid the groups as last counted show at once; the count that
// comes in from the background keeps them, or replaces them and says so.
TEST_F(GroupedGridFixture, AReloadShowsTheLastGroupsUntilTheyAreCountedAgain)
{
    struct Change {
        const char* what;
        QStringList sql;
        bool moves;
    };
    const Change changes[] = {
        {"nothing changed", {}, false},
        {"a contact renamed within its group", {"UPDATE contact SET name = 'aaa first' WHERE record = 10005"}, false},
        {"a contact added", {"INSERT INTO contact (record, corecno, name) VALUES (20001, 7, 'Zed')"}, true},
        {"a company in a new town",
         {"INSERT INTO town (record, name) VALUES (906, 'Zeta')",
          "INSERT INTO company (record, name, townrecno) VALUES (995, 'Zeta Works', 906)"},
         true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        MainGridModel m(dir.store());
        m.setGroupField("town");
        // The groups are counted once before the change, so the reload has counts to show.
        ASSERT_TRUE(m.waitForGroups());
        const int before = m.rowCount();
        for (const QString& sql : c.sql)
            SqlQuery(sql).exec();
        // The reference reflects the change that has just been applied.
        const QStringList reference = groupedReference("e.name", "coalesce(e.name, '')");
        QSignalSpy moved(&m, &MainGridModel::rowsRepositioned);
        m.reload();
        EXPECT_TRUE(m.countEstimated());
        // The row count is unchanged right after the reload, even when the change adds rows.
        EXPECT_EQ(m.rowCount(), before) << "the groups as last counted";
        ASSERT_TRUE(m.waitForGroups());
        EXPECT_TRUE(m.countKnown());
        // Only the changes that add rows report a repositioning.
        EXPECT_EQ(moved.size(), c.moves ? 1 : 0);
        EXPECT_EQ(groupedListing(m), reference);
    }
}

// Grouping asked for by the window is counted in the background; a reload meanwhile groups at
// once, and grouping chosen directly replaces it.
TEST_F(GroupedGridFixture, GroupingInTheBackgroundShowsTheSameGroupsWhenItComesIn)
{
    const QStringList reference = groupedReference("e.name", "coalesce(e.name, '')");
    const QStringList ungrouped = referenceKeys();
    for (const char* meanwhile : {"nothing", "reload", "ungroup"}) {
        SCOPED_TRACE(meanwhile);
        MainGridModel m(dir.store());
        // Lets a background grouping start whatever the register's size.
        m.setBackgroundGroupingFrom(0);
        m.reload();
        ASSERT_TRUE(m.waitForCount());
        QSignalSpy applied(&m, &MainGridModel::groupingApplied);
        m.groupInBackground("town");
        // Grouping is asked for but the field is not applied yet.
        EXPECT_TRUE(m.groupingPending());
        EXPECT_EQ(m.groupField(), "") << "the grid stays as it is meanwhile";
        EXPECT_EQ(m.rowKey(0), ungrouped.first());
        // The reload case must still end grouped, with the same listing.
        if (QLatin1String(meanwhile) == QLatin1String("reload"))
            m.reload();
        else if (QLatin1String(meanwhile) == QLatin1String("ungroup"))
            m.setGroupField({});
        ASSERT_TRUE(m.waitForGroups());
        EXPECT_FALSE(m.groupingPending());
        // Setting the grouping directly replaces the background one, which then never applies.
        if (QLatin1String(meanwhile) == QLatin1String("ungroup")) {
            EXPECT_EQ(applied.size(), 0);
            EXPECT_EQ(m.groupField(), "");
            EXPECT_EQ(m.rowKey(0), ungrouped.first());
        } else {
            EXPECT_EQ(applied.size(), 1);
            EXPECT_EQ(m.groupField(), "town");
            EXPECT_EQ(groupedListing(m), reference);
        }
    }
}

TEST_F(GroupedGridFixture, BlankValuesShareOneGroupInTheirOrder)
{
    MainGridModel m(dir.store());
    // With the fixture's tel1 values, NULL and '' both show as blank.
    m.setGroupField("tel1");
    const QStringList blank = referenceKeys(" WHERE a.tel1 IS NULL OR a.tel1 = ''");
    // Row 0 is the blank group's header, so its rows are rows 1 to blank.size().
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "\u25BE (blank) (" + MainGridModel::groupCountText(blank.size()) + ")");
    EXPECT_FALSE(m.isGroupHeader(blank.size()));
    // The header of the next group follows the blank group's last row.
    EXPECT_TRUE(m.isGroupHeader(blank.size() + 1));
    // NULL before '', each by contact name.
    const QStringList nulls = referenceKeys(" WHERE a.tel1 IS NULL");
    // NULL telephones sort before '' because the reference orders by 'IS NOT NULL' first.
    EXPECT_EQ(m.rowKey(1), nulls.first());
    EXPECT_EQ(m.rowKey(static_cast<int>(nulls.size())), nulls.last());
    // The first '' row comes right after the last NULL row.
    EXPECT_EQ(m.rowKey(static_cast<int>(nulls.size()) + 1), referenceKeys(" WHERE a.tel1 = ''").first());
}

TEST_F(GroupedGridFixture, FoldedGroupsHideTheirRowsFromLocateAndSearch)
{
    const QStringList reference = groupedReference("e.name", "coalesce(e.name, '')");
    QSet<QString> dans;
    // Keys of the 'dan 7' contacts. Every one of them belongs to one of the 900 companies, so
    // every key is a grid row.
    SqlQuery q("SELECT 'a' || corecno || 'b' || record FROM contact WHERE lower(substr(name, 1, 5)) = 'dan 7'");
    q.exec();
    while (q.next())
        dans.insert(q.value(0).toString());
    QStringList matches;
    // The matches are kept in grouped order.
    for (const QString& key : reference) {
        if (dans.contains(key))
            matches << key;
    }
    ASSERT_GE(matches.size(), 2);
    // Fold the group of the first match: the rows after it move up by its rows.
    const int first = static_cast<int>(reference.indexOf(matches.first()));
    // Walks back to the header of the group holding the first match.
    int header = first;
    while (header > 0 && !reference.at(header).startsWith('#'))
        --header;
    int next = first;
    // Walks forward to the next header.
    while (next < reference.size() && !reference.at(next).startsWith('#'))
        ++next;
    ASSERT_LT(next, reference.size()) << "the first match is not in the last group";
    // The number of rows in the group that is folded.
    const int folded = next - header - 1;
    QString visible;
    // The first match past the folded group stays visible, at its row less `folded`.
    for (const QString& key : matches) {
        if (reference.indexOf(key) > next) {
            visible = key;
            break;
        }
    }
    ASSERT_FALSE(visible.isEmpty());
    MainGridModel m(dir.store());
    setSlots(m);
    m.setGroupField("town");
    // Unfolded, the search finds the first match.
    EXPECT_EQ(m.incrementalSearch(1, "DAN 7"), first);
    m.toggleGroup(header);
    // A folded header shows the right-pointing triangle in place of the down one.
    EXPECT_EQ(m.data(m.index(header, 0)).toString().left(2), "\u25B8 ");
    EXPECT_EQ(m.rowCount(), reference.size() - folded);
    EXPECT_TRUE(m.isGroupHeader(header + 1));
    // A row of a folded group is reported at its header.
    EXPECT_EQ(m.findKey(matches.first()), header) << "a row of a folded group is found at its header";
    const int visibleRow = static_cast<int>(reference.indexOf(visible)) - folded;
    EXPECT_EQ(m.findKey(visible), visibleRow);
    EXPECT_EQ(m.rowKey(visibleRow), visible);
    // Folded rows are skipped, so the search lands on the first visible match.
    EXPECT_EQ(m.incrementalSearch(1, "DAN 7"), visibleRow) << "the search passes over the folded group";
    // Unfolding restores every row and the first match's own position.
    m.toggleGroup(header);
    EXPECT_EQ(m.rowCount(), reference.size());
    EXPECT_EQ(m.findKey(matches.first()), first);
}
