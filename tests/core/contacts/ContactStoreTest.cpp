/*
 * Tests for contact and company storage, each on a fresh data directory: rows are seeded with raw
 * SQL, a store method is called, and the tables are checked by counting or reading them back. Both
 * delete tests install a failing trigger on DELETE from contact, expect DbError with every count
 * unchanged, then drop the trigger and expect the same delete to go through. This shows a delete
 * is kept whole or not at all. The other tests cover occasion lists on save, cutting text to a
 * field's width, and filling in missing genders from salutations.
 */
#include "core/contacts/CompanyStore.h"
#include "core/contacts/ContactStore.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

// Company 2's only contact (record 3) has a visit, so isInUse(2) is true. Company 1's contacts x
// and y have none, so company 1 counts as not in use and can be removed.
TEST(CompanyStore, DeleteTakesCompanyAndContactsTogetherOrNothing)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'A'), (2, 'B')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 2, 'z')").exec();
    SqlQuery("INSERT INTO visit (conrecno) VALUES (3)").exec();
    EXPECT_FALSE(CompanyStore::isInUse(1));
    EXPECT_TRUE(CompanyStore::isInUse(2));
    // A failure half-way leaves the company in place.
    for (const QString& sql : TestServer::faultTriggerSql("zstop", "DELETE", "contact", {}, "disk I/O error"))
        SqlQuery(sql).exec();
    // The trigger makes the contact delete fail, and the company count staying at 2 shows that
    // none of the removal was kept.
    EXPECT_THROW(CompanyStore::remove(1), DbError);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM company").scalar().toInt(), 2);
    // Dropping the trigger by the same name lets the identical call succeed.
    for (const QString& sql : TestServer::dropFaultTriggerSql("zstop", "contact"))
        SqlQuery(sql).exec();
    CompanyStore::remove(1);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM company").scalar().toInt(), 1);
    // Only company B and its contact z remain, so both contacts of company 1 went with it.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact").scalar().toInt(), 1);
}

// save takes the field map and a list of occasion names from the festival lookup; names not in the
// lookup are dropped.
TEST(ContactStore, OccasionsAreRewrittenExactlyAndCapped)
{
    TestDataDir dir;
    dir.initialise();
    const QList<LookupTable::Entry> fest = LookupTable::entries("festival");
    // Three festivals are needed because indexes 0 to 2 are used.
    ASSERT_GE(fest.size(), 3);
    const int rec = ContactStore::save({{"corecno", 1}, {"name", "Ann"}}, {fest[2].name, "No such day", fest[0].name});
    ASSERT_GT(rec, 0);
    // Given fest[2], an unknown name and fest[0], the stored list reads back as fest[0], fest[2]:
    // the unknown name is gone and the order is the entries' order, not the order passed.
    EXPECT_EQ(ContactStore::occasionsOf(rec), QStringList({fest[0].name, fest[2].name}));
    // With "record" in the map, save updates contact rec, and the occasion list replaces the old
    // one rather than adding to it.
    ContactStore::save({{"record", rec}, {"corecno", 1}, {"name", "Ann"}}, {fest[1].name});
    EXPECT_EQ(ContactStore::occasionsOf(rec), QStringList({fest[1].name}));
    // occasionsAvailable leaves out the names passed, so with fest[1] held one fewer than all
    // festivals is offered.
    EXPECT_EQ(ContactStore::occasionsAvailable({fest[1].name}).size(), fest.size() - 1);
}

TEST(FieldRules, TextIsCutToTheFieldWidth)
{
    TestDataDir dir;
    dir.initialise();
    // cut must be cleared by fit as well as set, since the second call has to leave it false after
    // the first set it true.
    bool cut = false;
    // The postcode width here is five, so "1234567" becomes "12345".
    EXPECT_EQ(FieldRules::fit("company", "postcode", "1234567", &cut), "12345");
    EXPECT_TRUE(cut);
    EXPECT_EQ(FieldRules::fit("company", "remarks", QString(500, 'x'), &cut).size(), 500);
    EXPECT_FALSE(cut);
    // Saving through CompanyStore applies the width too: a name of 90 U+00FC characters is stored
    // as 70 of them.
    const int rec = CompanyStore::save({{"name", QString(90, QChar(0x00FC))}});
    EXPECT_EQ(SqlQuery(QStringLiteral("SELECT name FROM company WHERE record = %1").arg(rec)).scalar().toString(),
              QString(70, QChar(0x00FC)));
}

// Contact 2 has a visit, so its removal is refused. Contact 1 owns one confest row and one
// groupdet row that must go with it.
TEST(ContactStore, DeleteTakesOccasionsAndMembershipsAndIsRefusedWithAMeeting)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'A')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'x'), (2, 1, 'y')").exec();
    SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (1, 1, 1), (2, 2, 1)").exec();
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 1), (1, 2)").exec();
    SqlQuery("INSERT INTO visit (conrecno) VALUES (2)").exec();
    // Joins the three counts as "contact/confest/groupdet", e.g. "2/2/2" after seeding.
    const auto rows = [] {
        return SqlQuery("SELECT (SELECT count(*) FROM contact) || '/' || (SELECT count(*) FROM confest) || '/' || "
                        "(SELECT count(*) FROM groupdet)").scalar().toString();
    };
    // The refusal is a false return, not an exception, and nothing is deleted.
    EXPECT_FALSE(ContactStore::remove(2)) << "a contact with a meeting stays";
    EXPECT_EQ(rows(), "2/2/2");
    // A failure half-way leaves everything in place.
    for (const QString& sql : TestServer::faultTriggerSql("zstopc", "DELETE", "contact", {}, "disk I/O error"))
        SqlQuery(sql).exec();
    // With the contact delete failing, "2/2/2" afterwards shows the occasion and membership
    // deletes were not kept either.
    EXPECT_THROW(ContactStore::remove(1), DbError);
    EXPECT_EQ(rows(), "2/2/2");
    for (const QString& sql : TestServer::dropFaultTriggerSql("zstopc", "contact"))
        SqlQuery(sql).exec();
    EXPECT_TRUE(ContactStore::remove(1));
    // Contact 1, its occasion and its membership are gone; contact 2's rows remain.
    EXPECT_EQ(rows(), "1/1/1") << "no orphan occasion or membership is left";
}

// fixGendersIfNeeded(record) does nothing unless that contact lacks a gender. When it does act, it
// fills every contact whose sex is empty or NULL and keeps any set value.
TEST(ContactStore, GenderFillTouchesOnlyContactsWithoutOne)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'A')").exec();
    // A "Ms." someone deliberately marked "M", a "Puan" and a "Mr." without a gender.
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation, sex) VALUES "
             "(1, 1, 'Chosen', 'Ms.', 'M'), (2, 1, 'Empty F', 'Puan', ''), (3, 1, 'Empty M', 'Mr.', NULL)")
        .exec();
    // Yields one letter per contact in record order, with '-' for NULL; an empty string adds
    // nothing, so "M-" reads as M, empty, NULL.
    const auto genders = [] {
        SqlQuery q("SELECT coalesce(sex, '-') FROM contact ORDER BY record");
        q.exec();
        QString out;
        while (q.next())
            out += q.value(0).toString();
        return out;
    };
    // "Add contact" (record 0) and a contact that has a gender change nothing.
    ContactStore::fixGendersIfNeeded(0);
    // Contact 1 already has "M", so the call leaves the empty and NULL genders untouched.
    ContactStore::fixGendersIfNeeded(1);
    EXPECT_EQ(genders(), "M-");
    // The contact on show has none: the empty genders are derived, the chosen one stays.
    ContactStore::fixGendersIfNeeded(2);
    // "Puan" yields F and "Mr." yields M for both blank contacts, while the "Ms." contact keeps
    // its chosen M.
    EXPECT_EQ(genders(), "MFM");
}
