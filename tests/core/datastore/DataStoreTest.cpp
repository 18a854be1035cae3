/*
 * Checks a freshly initialised data directory and the store code that runs on it: the created
 * schema and seed rows, column defaults, name ordering, record-number counters (including several
 * `zephra_alloc_tool` processes at once), the index layout after an upgrade or repair, the repairs
 * `OpenTables` makes, how secrets are stored, nested transactions, and error details. Each test
 * builds its own `TestDataDir` and calls `initialise()`, and plain `SqlQuery` statements then run
 * against that store. Tests that hand the directory to tool processes close the store first, and
 * reopen it before reading what the processes wrote.
 */
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableChecker.h"
#include "core/datastore/TableOpener.h"
#include "core/datastore/Transaction.h"
#include "core/base/PasswordHash.h"
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QFile>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {
// Returns the first value of the query's first row as an int, so it reads single numbers such as
// `lastno` or `modaccess` as well as counts.
int count(const QString& sql)
{
    return SqlQuery(sql).scalar().toInt();
}

// Joins every row of the query into one string with `separator` (comma by default), so an ordered
// result can be compared with a single literal.
QString joined(const QString& sql, const QString& separator = QStringLiteral(","))
{
    return zephra::test::JoinedRows(sql, separator);
}
} // namespace

TEST(DataStore, FreshDirectoryHasEveryTableAndSeedRow)
{
    TestDataDir dir;
    dir.initialise();
    for (const TableDef& t : SchemaDefinition::tables())
        EXPECT_TRUE(dir.store().dialect().tableExists(dir.store().db(), t.name)) << t.name.toStdString();

    // Row counts expected straight after initialisation; `company` at 0 shows that seeding adds no
    // business data.
    const std::pair<const char*, int> expected[] = {
        {"festival", 18}, {"fieldexp", 23}, {"maincol", 29}, {"mdaccess", 86}, {"salute", 15}, {"smserror", 14},
        {"smsgate", 3},   {"mnmodcod", 86}, {"mnpsmain", 2}, {"town", 2},      {"prefer", 1},  {"company", 0}};
    // The table name goes in double quotes as an identifier.
    for (const auto& [table, rows] : expected)
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table))), rows) << table;

    // Exact values of a few seed rows that other modules rely on.
    EXPECT_EQ(SqlQuery("SELECT name FROM salute WHERE record = 19").scalar().toString(), "<none>");
    // The leading spaces are part of the seed value: trimming it anywhere on the way in would fail
    // this exact comparison.
    EXPECT_EQ(SqlQuery("SELECT moddesc FROM mdaccess WHERE record = 2").scalar().toString(), "   Add company data");
    EXPECT_EQ(SqlQuery("SELECT modcode || modcodesub FROM mdaccess WHERE record = 61").scalar().toString(), "999990");
    EXPECT_EQ(count("SELECT count(*) FROM mdaccess WHERE proc = FALSE"), 8);
    // The SMS gateway browser's module is listed like the others.
    EXPECT_EQ(SqlQuery("SELECT moddesc FROM mnmodcod WHERE modcode = '90010' AND modcodesub = '0'").scalar().toString(),
              "Manage SMS gateway data");
    EXPECT_EQ(SqlQuery("SELECT fieldname FROM fieldexp WHERE toexport = TRUE").scalar().toString(), "cnemail");
    // Ordering by record gives the towns in the order they were seeded.
    EXPECT_EQ(joined("SELECT name FROM town ORDER BY record", "|"),
              "KUALA LUMPUR|PETALING JAYA");
    // Since `mnmodcod` holds 86 rows in all, this shows that every seeded row has access level 9.
    EXPECT_EQ(count("SELECT count(*) FROM mnmodcod WHERE modaccess = 9"), 86);
    // The separators are kept as CR LF pairs, including one after the last entry.
    EXPECT_EQ(SqlQuery("SELECT prefixspam FROM prefer").scalar().toString(), "info\r\nwebmaster\r\nsupport\r\nsales\r\n");
    EXPECT_TRUE(SqlQuery("SELECT outimplist FROM prefer").scalar().toString().endsWith("Business Fax(X)"));
}

TEST(DataStore, FreshRowsTakeTheSchemaDefaults)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme')").exec();
    SqlQuery("INSERT INTO contact (record, corecno, name) VALUES (1, 1, 'Ann')").exec();
    // Expected defaults: `selected` NULL, `processed` false, `sex` "M", the four proc flags true,
    // and `recurcontact` and `allowdup` false.
    SqlQuery q("SELECT selected, processed, sex, procsms, procemail, procexp, proclabel, recurcontact, allowdup "
               "FROM contact WHERE record = 1");
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).isNull());
    EXPECT_FALSE(q.value(1).toBool());
    EXPECT_EQ(q.value(2).toString(), "M");
    // Indexes 3 to 6 are `procsms`, `procemail`, `procexp` and `proclabel`.
    for (int i = 3; i <= 6; ++i)
        EXPECT_TRUE(q.value(i).toBool()) << i;
    EXPECT_FALSE(q.value(7).toBool());
    EXPECT_FALSE(q.value(8).toBool());
    EXPECT_TRUE(SqlQuery("SELECT selected FROM company").scalar().isNull());
    // Engine-numbered tables continue after their last auto-increment value.
    SqlQuery("INSERT INTO salute (name) VALUES ('Prof.')").exec();
    // The seed holds 15 salute rows, so 22 rather than 16 shows that the engine's number follows
    // the table's last auto-increment value, not its row count.
    EXPECT_EQ(SqlQuery("SELECT record FROM salute WHERE name = 'Prof.'").scalar().toInt(), 22);
}

TEST(DataStore, NameOrderIsCaseSensitive)
{
    TestDataDir dir;
    dir.initialise();
    // Expected order puts every capitalised name before any lower-case one. A case-insensitive
    // collation would instead give alpha, Alpha, beta, Zulu.
    SqlQuery("INSERT INTO area (record, name) VALUES (1, 'beta'), (2, 'Zulu'), (3, 'alpha'), (4, 'Alpha')").exec();
    EXPECT_EQ(joined("SELECT name FROM area ORDER BY name"),
              "Alpha,Zulu,alpha,beta");
}

TEST(RecordNumbers, MissingCounterStartsAfterTheHighestRecord)
{
    TestDataDir dir;
    dir.initialise();
    // festival is seeded 5..40 and has no counter yet.
    EXPECT_EQ(NextRecordNumber("festival"), 41);
    EXPECT_EQ(NextRecordNumber("festival"), 42);
    EXPECT_EQ(NextRecordNumber("company"), 1);
}

TEST(RecordNumbers, ResyncNeverLowersACounter)
{
    TestDataDir dir;
    dir.initialise();
    for (int i = 0; i < 5; ++i)
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (%1, 'C')").arg(NextRecordNumber("company"))).exec();
    // Numbers 1 to 5 were handed out and rows 4 and 5 are deleted, leaving 3 as the highest
    // record. Resync must keep the counter at 5, not lower it to 3.
    SqlQuery("DELETE FROM company WHERE record >= 4").exec();
    ResyncRecordNumbers(dir.store());
    EXPECT_EQ(NextRecordNumber("company"), 6) << "numbers of deleted rows are not handed out again";
    // A counter behind the data (rows added by another program) is brought up.
    SqlQuery("INSERT INTO company (record, name) VALUES (50, 'X')").exec();
    // Row 50 was inserted without the counter, so resync raises the counter to 50 and the next
    // number is 51.
    ResyncRecordNumbers(dir.store());
    EXPECT_EQ(NextRecordNumber("company"), 51);
}

TEST(RecordNumbers, CounterNamesFromDataNeverBecomeSql)
{
    TestDataDir dir;
    dir.initialise();
    // A counter row whose table name is SQL text: resync must treat it as data only. The check
    // below shows that `company` still exists afterwards.
    SqlQuery("INSERT INTO nextnum (tablename, lastno) VALUES ('town; DROP TABLE company', 3)").exec();
    EXPECT_NO_THROW(ResyncRecordNumbers(dir.store()));
    EXPECT_TRUE(dir.store().dialect().tableExists(dir.store().db(), "company"));
}

TEST(RecordNumbers, TwoProcessesNeverReceiveTheSameNumber)
{
    TestDataDir dir;
    dir.initialise();
    dir.store().close(); // the processes own the file now
    const QString tool = QStringLiteral(ZEPHRA_TOOLS_DIR "/zephra_alloc_tool");
    QProcess a, b;
    // The server lets both take their numbers at full speed: more of them.
    const int each = TestServer::enabled() ? 5000 : 2000;
    a.start(tool, {dir.path(), "contact", QString::number(each)});
    b.start(tool, {dir.path(), "contact", QString::number(each)});
    // Four minutes per process before the test fails.
    ASSERT_TRUE(a.waitForFinished(240000));
    ASSERT_TRUE(b.waitForFinished(240000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    QSet<int> seen;
    for (QProcess* p : {&a, &b}) {
        // The tool prints one number per line. The empty piece after the final newline is skipped.
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        for (const QByteArray& l : lines) {
            if (l.isEmpty())
                continue;
            const int n = l.toInt();
            EXPECT_FALSE(seen.contains(n)) << "duplicate " << n;
            seen.insert(n);
        }
    }
    EXPECT_EQ(seen.size(), 2 * each);
    // Together with the count of distinct numbers, a maximum of exactly 2*each shows that the
    // counter advanced once for each number handed out, across both processes.
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 2 * each);
}

TEST(DataStore, TimesReadBackAsWrittenWhateverTheZoneOfTheServer)
{
    TestDataDir dir;
    dir.initialise();
    if (TestServer::enabled()) {
        // A server set to a zone fourteen hours from UTC, far from any workstation's.
        QString error;
        // Sets the zone on the database itself, which a session picks up only when it connects,
        // hence the reopen below.
        ASSERT_TRUE(TestServer::adminExec("ALTER DATABASE " + dir.store().settings().databaseName() +
                                              " SET TimeZone = 'Pacific/Kiritimati'",
                                          &error))
            << error.toStdString();
        dir.reopen();
    }
    // A date and time with no zone: reading it back must give the same fields, whatever zone the
    // server uses.
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 30, 15));
    SqlQuery insert("INSERT INTO visit (record, conrecno, visitdatetime) VALUES (1, 0, :t)");
    insert.bind(":t", when).exec();
    EXPECT_EQ(SqlQuery("SELECT visitdatetime FROM visit").scalar().toDateTime(), when);
}

TEST(RecordNumbers, TwoWorkstationsSaveContactsWhileAThirdRunsTheDuplicateCheck)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Shared Ltd')").exec();
    dir.store().close();
    const QString tool = QStringLiteral(ZEPHRA_TOOLS_DIR "/zephra_alloc_tool");
    const int each = 300;
    QProcess a, b, check;
    // The duplicate check starts first, so it runs alongside both savers rather than after them.
    check.start(tool, {dir.path(), "--dupcheck", "4"});
    a.start(tool, {dir.path(), "--save", QString::number(each)});
    b.start(tool, {dir.path(), "--save", QString::number(each)});
    QSet<int> saved;
    for (QProcess* p : {&a, &b, &check}) {
        ASSERT_TRUE(p->waitForFinished(240000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    for (QProcess* p : {&a, &b}) {
        for (const QByteArray& l : p->readAllStandardOutput().split('\n')) {
            if (l.isEmpty())
                continue;
            // Each saver prints the record number of each contact it saved. A number printed twice
            // means both workstations were given the same one.
            EXPECT_FALSE(saved.contains(l.toInt())) << "number given twice: " << l.toStdString();
            saved.insert(l.toInt());
        }
    }
    EXPECT_EQ(saved.size(), 2 * each);
    // The store was closed so the tools could use the directory, so it is opened again before the
    // rows are counted.
    dir.reopen();
    EXPECT_EQ(count("SELECT count(*) FROM contact"), 2 * each) << "every save landed";
    EXPECT_EQ(count("SELECT count(DISTINCT record) FROM contact"), 2 * each);
    // The counter ends exactly at the number of contacts saved (600), so no number was taken and
    // then left unused.
    EXPECT_EQ(count("SELECT lastno FROM nextnum WHERE tablename = 'contact'"), 2 * each);
}

TEST(RecordNumbers, IsInUseFollowsTheReferences)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name, busirecno, busirecno2, townrecno) VALUES (1, 'A', 7, 8, 3)").exec();
    SqlQuery("INSERT INTO visit (conrecno) VALUES (11)").exec();
    SqlQuery("INSERT INTO groupdet (grprecno, conrecno) VALUES (1, 12)").exec();
    struct Case { int key; const char* table; bool inUse; };
    // Company row 1 refers to business 7 through `busirecno` and business 8 through `busirecno2`,
    // yet only 7 is expected to count as in use. Contacts 11 and 12 are referred to by `visit` and
    // `groupdet`; 13, festival 5 and salute 1 are referred to by nothing.
    const Case cases[] = {{7, "business", true},  {8, "business", false}, {3, "town", true},   {4, "town", false},
                          {11, "contact", true},  {12, "contact", true},  {13, "contact", false},
                          {5, "festival", false}, {1, "salute", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsInUse(c.key, c.table), c.inUse) << c.table << " " << c.key;
}

TEST(OpenTables, SecondOpeningAddsNothingAndRestoresMissingRows)
{
    TestDataDir dir;
    dir.initialise();
    // Damage to repair: one changed access level that must be kept, three deleted seed rows that
    // must come back, and an emptied preference that must be refilled.
    SqlQuery("UPDATE mnmodcod SET modaccess = 3 WHERE modcode = '10010' AND modcodesub = '0'").exec();
    SqlQuery("DELETE FROM mnmodcod WHERE modcode = '99999'").exec();
    SqlQuery("DELETE FROM smsgate WHERE code = 'INFOBLAST'").exec();
    SqlQuery("DELETE FROM maincol WHERE flddesc = 'First contacted'").exec();
    SqlQuery("UPDATE prefer SET prefixspam = ''").exec();
    OpenTables(dir.store(), "mnmodcod");
    // Opening the same table twice, then everything, must add no duplicate seed rows. The count
    // must stay at 86.
    OpenTables(dir.store(), "mnmodcod");
    OpenTables(dir.store(), "all");
    EXPECT_EQ(count("SELECT count(*) FROM mnmodcod"), 86);
    EXPECT_EQ(count("SELECT modaccess FROM mnmodcod WHERE modcode = '10010' AND modcodesub = '0'"), 3);
    EXPECT_EQ(count("SELECT modaccess FROM mnmodcod WHERE modcode = '99999'"), 9);
    EXPECT_EQ(count("SELECT count(*) FROM maincol"), 29);
    // The restored column description comes back as record 41.
    EXPECT_EQ(count("SELECT record FROM maincol WHERE flddesc = 'First contacted'"), 41);
    EXPECT_FALSE(SqlQuery("SELECT prefixspam FROM prefer").scalar().toString().isEmpty());
    // The gateway comes back with a number from the counter, not behind its back.
    const int gate = count("SELECT record FROM smsgate WHERE code = 'INFOBLAST'");
    EXPECT_EQ(gate, 3);
    EXPECT_EQ(NextRecordNumber("smsgate"), 4);
}

TEST(DataStore, NoIndexIsKeptThatTheKeyOrALongerIndexServes)
{
    TestDataDir dir;
    dir.initialise();
    DataStore& store = dir.store();
    const Dialect& d = store.dialect();
    auto indexes = [&](const char* table) { return d.indexes(store.db(), QString::fromLatin1(table)); };
    // Indexes whose work the primary key or a longer index with the same leading columns already
    // does.
    QStringList redundant{"contact__record", "contact__name", "contact__corecno", "company__record"};
    // A server rewrites a row's every index entry when an indexed column changes: the selection
    // flags, which a search rewrites for most rows, are not indexed there, and their tables
    // leave room in each page for a row's new version.
    const QStringList serverless{"contact__selected", "contact__processed", "company__selected"};
    if (d.isServer())
        redundant << serverless;
    // Indexes that must always exist, because the look-ups checked at the end depend on them.
    const QStringList serving{"contact__corecnoname", "contact__gridorder", "company__name"};
    auto expectShape = [&](const char* when) {
        const QStringList present = indexes("contact") + indexes("company");
        for (const QString& name : redundant)
            EXPECT_FALSE(present.contains(name)) << name.toStdString() << " " << when;
        for (const QString& name : serving)
            EXPECT_TRUE(present.contains(name)) << name.toStdString() << " " << when;
        if (!d.isServer()) {
            for (const QString& name : serverless)
                EXPECT_TRUE(present.contains(name)) << name.toStdString() << " " << when;
            return;
        }
        // On the server both tables must carry fillfactor 50. The values are read from `pg_class`
        // for the current schema only.
        EXPECT_EQ(joined("SELECT relname || ':' || array_to_string(reloptions, ';') FROM pg_class WHERE relname IN "
                         "('company', 'contact') AND relnamespace = current_schema()::regnamespace ORDER BY relname"),
                  "company:fillfactor=50,contact:fillfactor=50")
            << when;
    };
    expectShape("fresh");

    // A file of an earlier release still has them: the upgrade drops them.
    SqlQuery("CREATE INDEX contact__corecno ON contact (corecno)").exec();
    SqlQuery("CREATE INDEX contact__record ON contact (record)").exec();
    SqlQuery("CREATE INDEX company__record ON company (record)").exec();
    if (d.isServer()) {
        SqlQuery("CREATE INDEX contact__selected ON contact (selected)").exec();
        SqlQuery("CREATE INDEX company__selected ON company (selected)").exec();
        SqlQuery("ALTER TABLE contact RESET (fillfactor)").exec();
    }
    UpgradeStructure(store, nullptr);
    expectShape("upgraded");
    // The check does not take their absence for damage, and a forced repair does not make them.
    CheckTables(store, nullptr, false, true, false);
    expectShape("repaired");

    // The plan check below uses EXPLAIN QUERY PLAN output, so it runs only for the non-server
    // dialect.
    if (d.isServer())
        return;
    // The look-ups they served still go through an index.
    const std::pair<const char*, const char*> plans[] = {
        {"SELECT record FROM contact WHERE corecno = 7", "contact__corecnoname"},
        {"SELECT record FROM contact WHERE name = 'Ann'", "contact__gridorder"},
        {"SELECT record FROM contact ORDER BY name", "contact__gridorder"},
        {"SELECT name FROM company WHERE record = 7", "INTEGER PRIMARY KEY"},
    };
    for (const auto& [sql, index] : plans) {
        SqlQuery q(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql));
        q.exec();
        QString plan;
        // Column 3 of each plan row is its detail text. The rows are joined with " | " so one
        // `contains` covers the whole plan.
        while (q.next())
            plan += q.value(3).toString() + QLatin1String(" | ");
        EXPECT_TRUE(plan.contains(QLatin1String(index))) << sql << ": " << plan.toStdString();
        // A temporary B-tree in the plan would mean a sort or lookup that no index served.
        EXPECT_FALSE(plan.contains("TEMP B-TREE")) << sql << ": " << plan.toStdString();
    }
}

TEST(OpenTables, SalutationBackfillFillsMissingNumbers)
{
    TestDataDir dir;
    dir.initialise();
    SqlQuery("INSERT INTO company (record, name) VALUES (1, 'A')").exec();
    // Contact 1 has a salutation that exists in `salute`; contact 2 has one that does not.
    SqlQuery("INSERT INTO contact (record, corecno, name, salutation) VALUES (1, 1, 'x', 'Dr.'), (2, 1, 'y', 'Nobody')").exec();
    OpenTables(dir.store(), "contact");
    // The backfill fills in the number of the matching `salute` row (8), and leaves NULL where no
    // row matches.
    EXPECT_EQ(count("SELECT saluterecno FROM contact WHERE record = 1"), 8);
    EXPECT_TRUE(SqlQuery("SELECT saluterecno FROM contact WHERE record = 2").scalar().isNull());
}

TEST(Secrets, PasswordsAreHashedAndServiceSecretsEncrypted)
{
    TestDataDir dir;
    dir.initialise();
    const QString stored = SqlQuery("SELECT password FROM mnpsmain ORDER BY record LIMIT 1").scalar().toString();
    EXPECT_TRUE(PasswordHash::isHash(stored));
    // The password is checked after trimming the surrounding spaces, and case counts: the
    // upper-case form is rejected.
    EXPECT_TRUE(PasswordHash::verify(stored, "  " + AppSettings::supervisorPassword() + " "));
    EXPECT_FALSE(PasswordHash::verify(stored, AppSettings::supervisorPassword().toUpper()));

    const QString gatePass = SqlQuery("SELECT smsuserpass FROM smsgate WHERE record = 1").scalar().toString();
    EXPECT_TRUE(SecretBox::isEncrypted(gatePass));
    EXPECT_EQ(SecretBox::decrypt(gatePass), "zc0ntacts1");

    // A clear-text secret written by other means is encrypted at the next opening.
    SqlQuery("UPDATE prefer SET userpass = 'mail-secret'").exec();
    // The surrounding spaces are meant to be trimmed, so only "abc" must verify after the password
    // is hashed at the next opening.
    SqlQuery("UPDATE mnpsmain SET password = ' abc ' WHERE record = 2").exec();
    // Only the tables named are opened, and that is enough to convert the clear-text values in
    // them.
    OpenTables(dir.store(), "prefer");
    OpenTables(dir.store(), "mnpsmain");
    const QString mail = SqlQuery("SELECT userpass FROM prefer").scalar().toString();
    EXPECT_NE(mail, "mail-secret");
    EXPECT_EQ(SecretBox::decrypt(mail), "mail-secret");
    EXPECT_TRUE(PasswordHash::verify(SqlQuery("SELECT password FROM mnpsmain WHERE record = 2").scalar().toString(), "abc"));
}

TEST(Transactions, RollBackUnlessCommittedAndNest)
{
    TestDataDir dir;
    dir.initialise();
    {
        Transaction outer;
        SqlQuery("INSERT INTO area (record, name) VALUES (1, 'kept')").exec();
        {
            // The inner scope ends without a commit, so its row must be gone. The outer commit
            // must still keep the outer row.
            Transaction inner;
            SqlQuery("INSERT INTO area (record, name) VALUES (2, 'dropped')").exec();
        }
        outer.commit();
    }
    {
        // Destroyed without a commit, so its insert is rolled back.
        Transaction lost;
        SqlQuery("INSERT INTO area (record, name) VALUES (3, 'lost')").exec();
    }
    // Only the outer scope's committed row remains.
    EXPECT_EQ(joined("SELECT name FROM area"), "kept");
}

TEST(DbErrors, CarryTheStatement)
{
    TestDataDir dir;
    dir.initialise();
    try {
        SqlQuery("SELECT nosuchcolumn FROM company").exec();
        FAIL() << "no error";
    } catch (const DbError& e) {
        // The error keeps the exact statement text, and the driver's message names the bad column.
        EXPECT_EQ(e.sql(), "SELECT nosuchcolumn FROM company");
        EXPECT_TRUE(e.message().contains("nosuchcolumn"));
    }
}
