/*
 * Seeds a company and contacts straight into the tables, runs DuplicateCheck over them and reads
 * what it wrote to the spamchek table, then works the DuplicateResults and DuplicateResultPages
 * helpers on those rows. Each test runs on a fresh TestDataDir, and contact records are numbered
 * from 1 by the fixture's counter. The tests cover several areas: which reason each contact is
 * reported under, how keys are normalised and cut, the "?" mark on changed rows, and what a
 * cancelled run leaves behind. They also cover merging contacts and what happens to their import
 * source, a cross-check of the engine against the program's own key functions over awkward Unicode
 * input, and paged reading of the results.
 */
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TextKeys.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/maintenance/DuplicateResultPages.h"
#include "core/maintenance/DuplicateResults.h"
#include "core/imports/ImportColumns.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportJob.h"
#include "core/startup/AppState.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {

// UTF-8 texts for the name, handphone and e-mail columns of one seeded contact.
struct DupContact {
    const char* name;
    const char* hphone;
    const char* email;
};

class DuplicateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        // Every seeded contact has corecno 1, so this company row must exist before any contact is
        // added.
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme Trading')").exec();
    }
    int addContact(const DupContact& c)
    {
        // Records run 1, 2, 3… in the order contacts are added within one test. The literal record
        // numbers used later (record = 1, markChanged(5), record = 3) depend on that order.
        const int rec = ++next;
        SqlQuery q("INSERT INTO contact (record, corecno, name, hphone, email) VALUES (:r, 1, :n, :h, :e)");
        q.bind(":r", rec).bind(":n", QString::fromUtf8(c.name)).bind(":h", QString::fromUtf8(c.hphone));
        q.bind(":e", QString::fromUtf8(c.email)).exec();
        return rec;
    }
    // The defaults give role words to include and web-mail domains to exclude. The value returned
    // is the job's own count of rows written, which the first test checks against the rows it
    // reads back.
    int runCheck(const QStringList& include = {"info", "webmaster", "support", "sales"},
                 const QStringList& exclude = {"gmail.com", "yahoo.com", "hotmail.com", "outlook.com"})
    {
        DuplicateCheck job(dir.path(), include, exclude);
        return job.run();
    }
    // contact name -> reason written for it
    QMap<QString, QString> reasons()
    {
        QMap<QString, QString> out;
        // The join on conrecno leaves out result rows whose contact no longer exists. The EXPECT
        // below fails if one contact's name comes back twice, which is how "reported once" is
        // checked.
        SqlQuery q("SELECT b.name, c.reason FROM spamchek c JOIN contact b ON b.record = c.conrecno");
        q.exec();
        while (q.next()) {
            EXPECT_FALSE(out.contains(q.value(0).toString())) << "reported twice: " << q.value(0).toString().toStdString();
            out.insert(q.value(0).toString(), q.value(1).toString());
        }
        return out;
    }
    TestDataDir dir;
    int next = 0;
};

} // namespace

TEST_F(DuplicateCheckTest, EachCaseReportsItsContactsOnceUnderTheFirstReason)
{
    // Each case holds a description for failure messages, the contacts to seed and the reason
    // expected for each reported name.
    struct Case {
        const char* what;
        std::vector<DupContact> contacts;
        std::map<std::string, std::string> expected; // contacts not named are not reported
    };
    // long31 is 31 characters, so each domain below is 36 characters long. Cut to 30, both keep
    // only the first 30 characters of long31 and become one domain key, even though their endings
    // differ ("a.com" against "b.com").
    const QString long31 = QStringLiteral("abcdefghijklmnopqrstuvwxyz01234");
    const std::string domA = (long31 + "a.com").toStdString(), domB = (long31 + "b.com").toStdString();
    const std::string localA = "x@" + domA, localB = "y@" + domB;
    // In the first case A and B share both a handphone and an address, yet they come back under
    // "Duplicate hphone" only. The reasons are tried in order (hphone, email, domain, included),
    // and a contact reported once is not reported again.
    const std::vector<Case> cases{
        {"hphone before email",
         {{"A", "0123456789", "same@acme.com.my"}, {"B", "0123456789", "same@acme.com.my"}, {"C", "0123456789", ""}},
         {{"A", "Duplicate hphone"}, {"B", "Duplicate hphone"}, {"C", "Duplicate hphone"}}},
        {"handphones by their digits", {{"A", "012-345 6789", ""}, {"B", "0123456789", ""}, {"C", "(012) 3456789", ""}},
         {{"A", "Duplicate hphone"}, {"B", "Duplicate hphone"}, {"C", "Duplicate hphone"}}},
        {"no digits is no number", {{"A", "n/a", ""}, {"B", "n/a", ""}}, {}},
        {"addresses without regard to case", {{"A", "011", "Ann@Example.com"}, {"B", "022", "ann@example.com"}},
         {{"A", "Duplicate email"}, {"B", "Duplicate email"}}},
        {"domains without regard to case", {{"A", "", "bob@acme.com.my"}, {"B", "", "ann@ACME.com.my"}},
         {{"A", "Duplicate domain"}, {"B", "Duplicate domain"}}},
        {"excluded web-mail domains", {{"A", "", "bob@gmail.com"}, {"B", "", "ann@GMail.com"}, {"C", "", "x@yahoo.com"}}, {}},
        {"role words, any case, and pieces of them", {{"A", "", "Sales@solo.com"}, {"B", "", "port@other.com"}, {"C", "", "ann@third.com"}},
         {{"A", "Included email"}, {"B", "Included email"}}},
        {"no @: all local part", {{"A", "", "nobody"}, {"B", "", "NOBODY"}, {"C", "", "sales"}},
         {{"A", "Duplicate email"}, {"B", "Duplicate email"}, {"C", "Included email"}}},
        {"domains cut to 30 characters", {{"A", "", localA.c_str()}, {"B", "", localB.c_str()}},
         {{"A", "Duplicate domain"}, {"B", "Duplicate domain"}}},
        {"nothing found", {{"A", "0111", "zed@one.com"}, {"B", "0222", "yuri@two.com"}}, {}},
    };
    // The counter is not reset between cases, so each case's contacts get new record numbers. Only
    // the contact table is emptied, and every run must write exactly the rows for the named
    // contacts.
    for (const Case& c : cases) {
        SqlQuery("DELETE FROM contact").exec();
        for (const DupContact& dc : c.contacts)
            addContact(dc);
        const int written = runCheck();
        const QMap<QString, QString> got = reasons();
        EXPECT_EQ(written, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(got.size(), static_cast<int>(c.expected.size())) << c.what;
        for (const auto& [name, reason] : c.expected)
            EXPECT_EQ(got.value(QString::fromStdString(name)).toStdString(), reason) << c.what << ": " << name;
    }
    // The cut parts are stored at most 30 characters long.
    SqlQuery("DELETE FROM contact").exec();
    // These are the same two long-domain contacts as the "domains cut to 30 characters" case,
    // re-added so the stored columns can be inspected.
    addContact({"A", "", localA.c_str()});
    addContact({"B", "", localB.c_str()});
    runCheck();
    // Stored email2 values are at most 30 characters, so the 36-character domains were stored cut.
    EXPECT_EQ(SqlQuery("SELECT max(length(email2)) FROM spamchek").scalar().toInt(), 30);
    // Both rows share one dupkey, which is the cut domain.
    EXPECT_EQ(SqlQuery("SELECT count(DISTINCT dupkey) FROM spamchek").scalar().toInt(), 1);
}

TEST_F(DuplicateCheckTest, ChangedRowGetsOneQuestionMarkAndTheNewParts)
{
    // This is record 1, which is the row the UPDATE below targets.
    const int a = addContact({"A", "", "ann@example.com"});
    addContact({"B", "", "ANN@example.com"});
    runCheck();
    SqlQuery("UPDATE contact SET email = 'ann.lee@newmail.com' WHERE record = 1").exec();
    // Calling markChanged twice still leaves a single "?" in front of the reason. It also rewrites
    // email1 and email2 from the contact's new address, split at the @.
    DuplicateResults::markChanged(a);
    DuplicateResults::markChanged(a);
    SqlQuery q("SELECT reason, email1, email2 FROM spamchek WHERE conrecno = 1");
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "?Duplicate email");
    EXPECT_EQ(q.value(1).toString(), "ann.lee");
    EXPECT_EQ(q.value(2).toString(), "newmail.com");
    // A changed row still counts as a result row.
    EXPECT_TRUE(DuplicateResults::hasRows());
}

TEST_F(DuplicateCheckTest, CancelledRunKeepsThePreviousResultsAndNoScratchTables)
{
    addContact({"A", "0123", ""});
    addContact({"B", "0123", ""});
    runCheck();
    // This second job has a different include list and no exclude list. It is cancelled from its
    // progress signal once it reports the extracting step, so the earlier results would only
    // change if the cancel failed.
    DuplicateCheck job(dir.path(), {"info"}, {});
    QObject::connect(&job, &LongJob::progress, [&job](qint64, qint64, const QString& text) {
        if (text.startsWith("Extracting duplicate"))
            job.cancel();
    });
    // A cancelled run surfaces as a DbError. The first run's two rows must still be there, and no
    // scratch tables may be left on the server.
    EXPECT_THROW(job.run(), DbError);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM spamchek").scalar().toInt(), 2);
    EXPECT_EQ(SqlQuery(zephra::test::TestServer::tempTableCountSql()).scalar().toInt(), 0);
}

TEST_F(DuplicateCheckTest, MergeMovesMeetingsOccasionsAndMembershipsWithoutDuplicates)
{
    // All three handphones reduce to the digits 0123456789, so the three contacts form one
    // "Duplicate hphone" group, even though b and c also share a domain.
    const int keep = addContact({"Ann Lee", "012-3456789", ""});
    const int b = addContact({"Ann LEE", "0123456789", "ann@acme.com.my"});
    const int c = addContact({"A. Lee", "012 345 6789", "ann.lee@acme.com.my"});
    SqlQuery("UPDATE contact SET designate = 'Manager', remarks = 'met at fair' WHERE record = :b").bind(":b", b).exec();
    SqlQuery("UPDATE contact SET designate = 'Director', dphone = '03-5555' WHERE record = :c").bind(":c", c).exec();
    // Meetings: one each; occasions: keep has 1, b has 1 and 2, c has 2 and 3.
    int visit = 0;
    for (int who : {keep, b, c})
        SqlQuery("INSERT INTO visit (record, date, conrecno, place) VALUES (:v, '2025-01-01', :c, 'Office')")
            .bind(":v", ++visit).bind(":c", who).exec();
    int fest = 0;
    for (auto [who, festival] : std::vector<std::pair<int, int>>{{keep, 1}, {b, 1}, {b, 2}, {c, 2}, {c, 3}})
        SqlQuery("INSERT INTO confest (record, conrecno, festrecno) VALUES (:r, :c, :f)")
            .bind(":r", ++fest).bind(":c", who).bind(":f", festival).exec();
    SqlQuery("INSERT INTO \"group\" (record, name) VALUES (1, 'Golf'), (2, 'Clients')").exec();
    int gd = 0;
    for (auto [who, group] : std::vector<std::pair<int, int>>{{keep, 1}, {b, 1}, {c, 2}})
        SqlQuery("INSERT INTO groupdet (record, grprecno, conrecno) VALUES (:r, :g, :c)")
            .bind(":r", ++gd).bind(":g", group).bind(":c", who).exec();
    runCheck();

    const QList<DuplicateResults::Row> rows = DuplicateResults::rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(DuplicateResults::sameMergeGroup(rows));

    // planMerge(keep, {b, c}) counts 2 meetings (one from each of b and c). It counts 2 occasions:
    // festivals 2 and 3, since festival 1 is held by keep already. It counts 1 membership: group
    // 2, since keep is in group 1 already.
    const DuplicateResults::MergePlan plan = DuplicateResults::planMerge(keep, {b, c});
    EXPECT_EQ(plan.meetings, 2);
    EXPECT_EQ(plan.occasions, 2);
    EXPECT_EQ(plan.memberships, 1);
    // Empty fields of the kept contact are filled from the others in the order given. designate
    // becomes b's "Manager" rather than c's "Director", and dphone comes from c because b has
    // none.
    EXPECT_TRUE(plan.filledFields.contains("designate"));
    EXPECT_TRUE(plan.filledFields.contains("email"));
    const QString text = plan.confirmationText();
    EXPECT_TRUE(text.contains("2 meetings, 2 special occasions and 1 group membership")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Ann Lee\"")) << text.toStdString();

    // Cleared first so the assertion at the end shows that merge itself sets it.
    AppState::instance().contactSaved = false;
    DuplicateResults::merge(keep, {b, c});
    // The first column of every row, joined by commas.
    auto scalar = [](const char* sql) { return zephra::test::JoinedRows(QString::fromUtf8(sql)); };
    // Only the kept contact remains after the merge.
    EXPECT_EQ(scalar("SELECT record FROM contact"), QString::number(keep));
    EXPECT_EQ(scalar("SELECT designate || '|' || email || '|' || remarks || '|' || dphone FROM contact"),
              "Manager|ann@acme.com.my|met at fair|03-5555");
    // All three visits now belong to keep, which is record 1.
    EXPECT_EQ(scalar("SELECT count(*) FROM visit WHERE conrecno = 1"), "3");
    // Festival 1, held by both keep and b, is kept once, giving 1,2,3 rather than 1,1,2,2,3.
    EXPECT_EQ(scalar("SELECT festrecno FROM confest ORDER BY festrecno"), "1,2,3");
    // Group 1 shows once although both keep and b were members.
    EXPECT_EQ(scalar("SELECT grprecno FROM groupdet ORDER BY grprecno"), "1,2");
    EXPECT_EQ(scalar("SELECT count(*) FROM groupdet WHERE conrecno <> 1"), "0");
    // Only the kept contact's result row is left, and it is marked as changed.
    EXPECT_EQ(scalar("SELECT reason FROM spamchek"), "?Duplicate hphone");
    EXPECT_TRUE(AppState::instance().contactSaved);
}

TEST_F(DuplicateCheckTest, MergeRefusesContactsOfTwoGroupsOrMissingOnes)
{
    // A/B and C/D share handphones, giving two hphone groups. E and F are each reported only for a
    // role word ("sales", "info").
    addContact({"A", "0111", ""});
    addContact({"B", "0111", ""});
    addContact({"C", "0222", ""});
    addContact({"D", "0222", ""});
    addContact({"E", "", "sales@x.com"});
    addContact({"F", "", "info@y.com"});
    runCheck();
    QList<DuplicateResults::Row> rows = DuplicateResults::rows();
    ASSERT_EQ(rows.size(), 6);
    auto pick = [&rows](std::initializer_list<const char*> names) {
        QList<DuplicateResults::Row> out;
        for (const char* n : names)
            for (const auto& r : rows)
                if (r.contact == QLatin1String(n))
                    out << r;
        return out;
    };
    EXPECT_TRUE(DuplicateResults::sameMergeGroup(pick({"A", "B"})));
    EXPECT_FALSE(DuplicateResults::sameMergeGroup(pick({"A", "C"})));
    EXPECT_FALSE(DuplicateResults::sameMergeGroup(pick({"E", "F"}))); // role words share no key
    // A single row is not a group that can be merged.
    EXPECT_FALSE(DuplicateResults::sameMergeGroup(pick({"A"})));
    // Merging into contact 99, which does not exist, throws, and no contact is deleted.
    EXPECT_THROW(DuplicateResults::merge(1, {99}), DbError);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM contact").scalar().toInt(), 6);
}

// Merge, then the import cleared: the contact the user kept survives whichever of the two came
// from the import, because the merge never hands it the other's import source.
TEST_F(DuplicateCheckTest, AContactKeptByAMergeSurvivesClearingTheImport)
{
    {
        // The CSV has a heading row and one contact, whose company and job title differ from
        // anything typed in.
        QFile f(dir.file("web.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("First Name,Last Name,Company,E-mail Address,Job Title\r\nAnn,Lee,Acme Pte,ann@acme.test,Buyer\r\n");
    }
    // Each call imports web.csv under source "WEB". The flag asks for the earlier import of that
    // source to be cleared first.
    auto import = [this](bool clear) {
        ImportCsvReader reader(dir.file("web.csv"));
        reader.setColumns(ImportColumns::columnsOf(ImportColumns::proposeFromHeadings(
            {"First Name", "Last Name", "Company", "E-mail Address", "Job Title"})));
        ImportJob job(dir.store(), reader, {"WEB", clear});
        return job.run();
    };
    struct Case {
        bool keepImported;
        const char* dropped; // the import source the kept contact loses
        const char* cleared;
    } cases[] = {
        {false, "", "Removed first, as the earlier import of this source brought them: 0 contacts and 1 company."},
        {true, "WEB", "Removed first, as the earlier import of this source brought them: 0 contacts and 0 companies."},
    };
    // Typed-in contacts start at 1001.
    next = 1000; // typed-in records well above those the import takes from the counter
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepImported ? "the imported contact kept" : "the typed-in contact kept");
        // Each case starts with no contacts and no results, and only the fixture's company 1 is
        // kept.
        for (const char* table : {"contact", "spamchek"})
            SqlQuery(QString("DELETE FROM %1").arg(table)).exec();
        SqlQuery("DELETE FROM company WHERE record <> 1").exec();
        const int typed = addContact({"Ann Lee", "", "ann@acme.test"});
        ASSERT_TRUE(import(false).ok);
        // The imported contact is found by its import source, so exactly one contact must carry
        // impsrce WEB.
        const int imported = SqlQuery("SELECT record FROM contact WHERE impsrce = 'WEB'").scalar().toInt();
        ASSERT_GT(imported, 0);
        runCheck();
        // The first case keeps the typed contact and merges the imported one into it. The second
        // keeps the imported one.
        const int keep = c.keepImported ? imported : typed;
        const int other = c.keepImported ? typed : imported;
        const DuplicateResults::MergePlan plan = DuplicateResults::planMerge(keep, {other});
        EXPECT_FALSE(plan.filledFields.contains("impsrce"));
        EXPECT_FALSE(plan.filledFields.contains("source"));
        EXPECT_FALSE(plan.filledFields.contains("sourcerecno"));
        // Only when the imported contact is the one kept does the plan report "WEB" as the source
        // it loses. The confirmation text mentions that loss only in that case.
        EXPECT_EQ(plan.droppedImportSource, c.dropped);
        EXPECT_EQ(plan.confirmationText().contains("clearing that import keeps it"), *c.dropped != 0);
        DuplicateResults::merge(keep, {other});
        // With the imported contact kept, impsrce is emptied but source stays "WEB". With the
        // typed contact kept, neither field is filled from the imported one. In both cases
        // designate takes "Buyer" from the CSV row.
        EXPECT_EQ(zephra::test::JoinedRows(QString("SELECT coalesce(impsrce, '') || '|' || coalesce(source, '') || '|' "
                                                   "|| coalesce(designate, '') FROM contact WHERE record = %1")
                                               .arg(keep)),
                  c.keepImported ? "|WEB|Buyer" : "||Buyer");

        // Clearing the import must leave the kept contact in place. Its company is removed only in
        // the first case, as the cleared text for each case states.
        const ImportJob::Summary s = import(true);
        ASSERT_TRUE(s.ok) << s.fault.toStdString();
        EXPECT_TRUE(s.text().contains(c.cleared)) << s.text().toStdString();
        EXPECT_EQ(SqlQuery(QString("SELECT count(*) FROM contact WHERE record = %1").arg(keep)).scalar().toInt(), 1);
    }
}

// The check run by the engine against the same check worked out here from the program's own
// readings of the fields, over texts that tell the engines' readings apart from the program's.
TEST_F(DuplicateCheckTest, TrickyFieldsGiveTheRowsOfTheProgramsOwnReading)
{
    // These texts mix separators, non-ASCII digits, surrounding white space, case pairs outside
    // ASCII, several or no @ signs, over-long parts and an excluded domain in another case.
    const QStringList tricky{
        QString(), QStringLiteral("012-345 6789"), QStringLiteral("(012) 3456789"),
        QStringLiteral(u"\u0660\u0661\u0662-\u06F3\u06F4"), QStringLiteral(u"\uFF10\uFF11\uFF12"),
        QStringLiteral(u"\U0001D7CE\U0001D7CF"), QStringLiteral(" Ann@Example.COM "), QStringLiteral("\tann@example.com\r\n"),
        QStringLiteral(u"\u00A0ann@x.com\u3000"), QStringLiteral(u"\u0130stanbul@\u00D6RNEK.com.tr"),
        QStringLiteral(u"i\u0307stanbul@\u00F6rnek.com.tr"), QStringLiteral(u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3@x.gr"),
        QStringLiteral(u"KELVIN\u212A@x.com"), QStringLiteral(u"\u017Fupport@Y.com"), QStringLiteral(u"\U00010400@deseret.org"),
        QStringLiteral(u"\U00010428@DESERET.org"), QStringLiteral("a@b@c"), QStringLiteral("@nolocal.com"),
        QStringLiteral("nodomain@"), QStringLiteral("SALES"), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789@x.com"),
        QStringLiteral(u"x@\U0001F600abcdefghijklmnopqrstuvwxyz0123456789.com"), QStringLiteral("y@GMail.com"),
    };
    struct Fields {
        QString hphone, email;
    };
    QList<Fields> contacts;
    for (const QString& t : tricky) {
        // Each text gives four contacts: two with both fields equal to it, one with only the
        // address, and one whose address has "q" in front. For texts with an @, that last one
        // shares the domain but not the address.
        contacts << Fields{t, t} << Fields{t, t} << Fields{QString(), t} << Fields{QString(), QStringLiteral("q") + t};
    }
    // The include list gains a Greek word. The exclude list gives "X.GR " in capitals with a
    // trailing space, while the expected skip list at step 3 is lower-case and trimmed, so the
    // check must read the exclude list that way.
    const QStringList include{"info", "webmaster", "support", "sales", QStringLiteral(u"\u03C3\u03AF\u03C3")};
    const QStringList exclude{"gmail.com", QStringLiteral(u"X.GR ")};
    for (const Fields& f : contacts)
        addContact({"C", f.hphone.toUtf8().constData(), f.email.toUtf8().constData()});
    DuplicateCheck job(dir.path(), include, exclude);
    job.run();

    // The program's own reading: reason after reason, each taking its contacts out.
    struct Keys {
        // Set to i + 1 because contacts were added in list order from record 1.
        int record;
        QString hkey, ekey, email1, email2, dkey;
        bool included;
    };
    const QString includeText = DuplicateCheck::includeText(include);
    QList<Keys> left;
    for (int i = 0; i < contacts.size(); ++i) {
        const Fields& f = contacts.at(i);
        // A contact with neither a handphone nor an address is never reported.
        if (f.hphone.isEmpty() && f.email.isEmpty())
            continue;
        const QString e1 = DuplicateCheck::localPart(f.email), e2 = DuplicateCheck::domainPart(f.email);
        left << Keys{i + 1, DuplicateCheck::handphoneKey(f.hphone), DuplicateCheck::emailKey(f.email), e1, e2,
                     TextKeys::lower(e2), DuplicateCheck::isIncluded(e1, includeText)};
    }
    QStringList expected;
    // For one reason, this counts each non-empty key not in the skip list. Contacts whose key
    // occurs more than once are written out under that reason with the key as dupkey, and the rest
    // go on to the next reason.
    auto step = [&](const QString& reason, QString Keys::*key, const QStringList& skip) {
        QMap<QString, int> count;
        for (const Keys& k : left)
            if (!(k.*key).isEmpty() && !skip.contains(k.*key))
                ++count[k.*key];
        QList<Keys> rest;
        for (const Keys& k : left) {
            if (count.value(k.*key) > 1)
                expected << QStringLiteral("%1|%2|%3|%4|%5").arg(k.record).arg(k.email1, k.email2, reason, k.*key);
            else
                rest << k;
        }
        left = rest;
    };
    step(DuplicateCheck::reasonHphone(), &Keys::hkey, {});
    step(DuplicateCheck::reasonEmail(), &Keys::ekey, {});
    step(DuplicateCheck::reasonDomain(), &Keys::dkey, {"gmail.com", "x.gr"});
    // Contacts left after the three steps are reported only for a role word, with an empty dupkey.
    for (const Keys& k : left)
        if (k.included)
            expected << QStringLiteral("%1|%2|%3|%4|").arg(k.record).arg(k.email1, k.email2, DuplicateCheck::reasonIncluded());

    // The threshold keeps the comparison from passing on a near-empty list.
    ASSERT_GT(expected.size(), 40); // every reason is found for many of the values
    QStringList got;
    // Rows are read in spamchek record order and compared line by line with the expected list.
    // That also checks that rows are written reason by reason, in contact order within each
    // reason.
    SqlQuery q("SELECT conrecno, email1, email2, reason, dupkey FROM spamchek ORDER BY record");
    q.exec();
    while (q.next())
        got << QStringLiteral("%1|%2|%3|%4|%5").arg(q.value(0).toInt()).arg(q.value(1).toString(), q.value(2).toString(),
                                                                          q.value(3).toString(), q.value(4).toString());
    EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString());
}

// The results read a page at a time, whatever the page's size, give the same lines as the rows
// read straight through with a header before each group; each contact is found on its line.
TEST_F(DuplicateCheckTest, PagesOfAnySizeGiveTheLinesOfTheWholeList)
{
    // Groups of one to five contacts under each reason, names out of record order, a deleted
    // contact and a changed row ("?") among them.
    const char* names[] = {"Zed", "amy", "Bob", "Cat", "Dan", "Eve", "Fay", "Gus"};
    // Four handphone groups of 2, 3, 4 and 5 contacts, records 1 to 14. Names cycle through the
    // eight above, so name order does not follow record order.
    int n = 0;
    for (int g = 1; g <= 4; ++g)
        for (int i = 0; i <= g; ++i, ++n)
            addContact({names[n % 8], QStringLiteral("01%1").arg(g).toUtf8().constData(), ""});
    for (int g = 1; g <= 3; ++g)
        for (int i = 0; i <= g; ++i, ++n)
            addContact({names[n % 8], "", QStringLiteral("p%1@same%2.example").arg(i == 0 ? 0 : g).arg(g).toUtf8().constData()});
    // Ivy and Joe are reported only for their role words.
    addContact({"Ivy", "", "sales@x.example"});
    addContact({"Joe", "", "info@y.example"});
    runCheck();
    // Record 3 is deleted after the run, so its row must show "-". Record 5 is marked changed.
    SqlQuery("DELETE FROM contact WHERE record = 3").exec();
    DuplicateResults::markChanged(5);

    QStringList expected;
    QString group;
    QList<int> contacts;
    const QList<DuplicateResults::Row> all = DuplicateResults::rows();
    // A header line "title (rows in group)" is written whenever the group key changes, and each
    // row follows as "  record name".
    for (const DuplicateResults::Row& r : all) {
        if (r.groupKey() != group) {
            group = r.groupKey();
            const auto size = std::count_if(all.cbegin(), all.cend(),
                                            [&group](const DuplicateResults::Row& o) { return o.groupKey() == group; });
            expected << QStringLiteral("%1 (%2)").arg(r.groupTitle()).arg(size);
        }
        expected << QStringLiteral("  %1 %2").arg(r.conrecno).arg(r.contactExists ? r.contact : "-");
        contacts << r.conrecno;
    }
    ASSERT_GT(expected.size(), 30);

    // Built after the delete and the mark, so the pages must reflect both.
    const DuplicateResultPages pages;
    EXPECT_EQ(pages.lineCount(), expected.size());
    for (int size : {1, 2, 3, 7, 1000}) {
        QStringList got;
        for (int first = 0; first < pages.lineCount(); first += size) {
            for (const DuplicateResultPages::Line& l : pages.lines(first, size)) {
                // Line indexes run on without gaps across page boundaries.
                EXPECT_EQ(l.index, got.size()) << "page size " << size;
                got << (l.header ? QStringLiteral("%1 (%2)").arg(l.title).arg(l.groupRows)
                                 : QStringLiteral("  %1 %2").arg(l.row.conrecno).arg(l.row.contactExists ? l.row.contact : "-"));
            }
        }
        EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString()) << "page size " << size;
    }
    // Each reported contact's line holds that contact's own row.
    for (int c : contacts) {
        const int line = pages.lineOfContact(c);
        ASSERT_GE(line, 0) << c;
        EXPECT_EQ(pages.lines(line, 1).value(0).row.conrecno, c);
    }
    // An unreported contact has no line.
    EXPECT_EQ(pages.lineOfContact(999), -1);
}
