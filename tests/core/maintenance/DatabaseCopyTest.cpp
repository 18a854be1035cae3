// Moving a register from its SQLite file to a PostgreSQL database on the throw-away test
// cluster: every row of every table arrives, the numbering carries on, and a refused,
// failed or cancelled copy leaves the server database as it was.
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SeedData.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableCreator.h"
#include "core/datastore/TableOpener.h"
#include "core/maintenance/DatabaseCopy.h"
#include "support/TestDataDir.h"
#include "support/TestServer.h"
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#ifdef ZEPHRA_HAVE_GENERATOR
#include "DataGenerator.h"
#endif

using namespace zephra;
using zephra::test::TestDataDir;
using zephra::test::TestServer;

namespace {

// One value as both engines must agree on it, whatever type the driver hands back.
QString copyTestText(const QVariant& v, FieldType type)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (type) {
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QString::number(v.toLongLong());
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Date:
        return v.toDate().toString(Qt::ISODate);
    case FieldType::DateTime: {
        // SQLite hands back its text, PostgreSQL a date and time.
        const QDateTime dt = v.typeId() == QMetaType::QDateTime ? v.toDateTime()
                                                                 : QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    default:
        return v.toString();
    }
}

// Every row of a table, each as its columns' texts joined, in a fixed order.
std::vector<std::string> copyTestRows(QSqlDatabase db, const TableDef& def)
{
    const Dialect& d = DataStore::dialectFor(db);
    QStringList cols;
    for (const FieldDef& f : def.fields)
        cols << d.quote(f.name);
    SqlQuery q(db, QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + d.quote(def.name));
    q.exec();
    std::vector<std::string> rows;
    while (q.next()) {
        QStringList row;
        for (size_t c = 0; c < def.fields.size(); ++c)
            row << copyTestText(q.value(static_cast<int>(c)), def.fields[c].type);
        rows.push_back(row.join(QStringLiteral(" | ")).toStdString());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

class DatabaseCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEPHRA_REQUIRE_TEST_SERVER();
        // The source is a SQLite data directory: these run in the SQLite pass, with the
        // cluster as the target.
        if (zephra::test::TestServer::enabled())
            GTEST_SKIP() << "copies from a SQLite data directory";
        dir.initialise();
#ifdef ZEPHRA_HAVE_GENERATOR
        bench::GeneratorOptions options;
        options.companies = 150;
        bench::GenerateData(options);
#else
        // Without the generator (the sanitizer build has no benchmarks): a register of the
        // same kind, written here.
        SqlQuery("INSERT INTO company (record, name) VALUES (1, 'Acme'), (2, 'Beta')").exec();
        SqlQuery("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250) "
                 "INSERT INTO contact (record, corecno, name, email, bdate, selected) SELECT x, 1 + x % 2, "
                 "'Person ' || x, 'p' || x || '@example.test', '1980-01-' || (10 + x % 18), x % 3 = 0 FROM n")
            .exec();
#endif
        // The values an engine change could bend: dates and times with milliseconds, yes/no
        // values and their absence, quotes and letters beyond ASCII, empty and absent texts.
        SqlQuery q("INSERT INTO email (emailsubject, emailmess, emaildate, html) VALUES (:s, :m, :d, :h)");
        q.bind(":s", QString::fromUtf8("Müller's \"Café\" 東京")).bind(":m", QString()).bind(":h", true);
        q.bind(":d", QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250))).exec();
        SqlQuery("INSERT INTO company (record, name, add1, selected) VALUES (9001, 'O''Brien & Söhne', '', NULL)").exec();
        SqlQuery v("INSERT INTO visit (date, conrecno, place, visitdatetime) VALUES (:d, 1, 'Desk', :t)");
        v.bind(":d", QDate(2025, 12, 31)).bind(":t", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))).exec();
        // A deleted last row: the engine's numbering stands beyond the highest record.
        SqlQuery("INSERT INTO visit (place) VALUES ('Gone')").exec();
        SqlQuery("DELETE FROM visit WHERE place = 'Gone'").exec();
        NextRecordNumber(dir.store(), QStringLiteral("company"));
        target = TestServer::createDatabase();
    }
    void TearDown() override
    {
        if (!target.databaseName().isEmpty())
            TestServer::dropDatabase(target.databaseName());
    }
    // The server database opened as the program opens it.
    std::unique_ptr<DataStore> openTarget()
    {
        auto store = std::make_unique<DataStore>(target, QStringLiteral("copytest-target"));
        store->open();
        return store;
    }
    QStringList targetTables()
    {
        auto store = openTarget();
        return store->dialect().allTables(store->db());
    }
    // The engine's next number of an auto-increment table in the SQLite file.
    qint64 sqliteNextAutoInc(const TableDef& def)
    {
        SqlQuery seq("SELECT seq FROM sqlite_sequence WHERE name = :t");
        seq.bind(":t", def.name);
        const qint64 highest = SqlQuery(QStringLiteral("SELECT coalesce(max(record), 0) FROM \"%1\"").arg(def.name)).scalar().toLongLong();
        return std::max(seq.scalar().toLongLong(), highest) + 1;
    }

    TestDataDir dir;
    DatabaseSettings target;
};

} // namespace

TEST_F(DatabaseCopyTest, EveryRowOfEveryTableArrivesAndTheNumberingCarriesOn)
{
    // A server in another time zone than the office: times arrive as they were written.
    ASSERT_TRUE(TestServer::adminExec(QStringLiteral("ALTER DATABASE %1 SET TimeZone = 'Asia/Tokyo'").arg(target.databaseName())));
    DatabaseCopy job(dir.path(), target);
    const DatabaseCopy::Result result = job.run();
    EXPECT_TRUE(result.notes.isEmpty()) << result.notes.join('\n').toStdString();

    auto server = openTarget();
    qint64 rows = 0;
    for (const TableDef& def : SchemaDefinition::tables()) {
        const auto expected = copyTestRows(dir.store().db(), def);
        const auto copied = copyTestRows(server->db(), def);
        EXPECT_EQ(copied, expected) << def.name.toStdString();
        EXPECT_EQ(result.tableRows.value(def.name), qint64(expected.size())) << def.name.toStdString();
        rows += qint64(expected.size());
    }
    EXPECT_EQ(result.rows, rows);
    EXPECT_GT(result.tableRows.value("contact"), 200);

    // The server hands out the numbers the file would have handed out next.
    for (const TableDef& def : SchemaDefinition::tables()) {
        if (!def.autoIncRecord())
            continue;
        const qint64 next =
            SqlQuery(server->db(), QStringLiteral("SELECT nextval(pg_get_serial_sequence('\"%1\"', 'record'))").arg(def.name))
                .scalar()
                .toLongLong();
        EXPECT_EQ(next, sqliteNextAutoInc(def)) << def.name.toStdString();
    }
    for (const char* table : {"company", "contact", "town"})
        EXPECT_EQ(NextRecordNumber(*server, table), NextRecordNumber(dir.store(), table)) << table;

    // The program opens the copied register as its own.
    EXPECT_NO_THROW(OpenTables(*server, QStringLiteral("all")));
}

TEST_F(DatabaseCopyTest, RefusesATargetWithCompaniesAndASourceThatIsNoRegister)
{
    {
        DatabaseCopy first(dir.path(), target);
        first.run();
    }
    SqlQuery("INSERT INTO company (record, name) VALUES (9002, 'Later')").exec();
    try {
        DatabaseCopy again(dir.path(), target);
        again.run();
        FAIL() << "a second copy into a filled database";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("already holds companies or contacts")) << e.message().toStdString();
    }
    auto server = openTarget();
    EXPECT_EQ(SqlQuery(server->db(), "SELECT count(*) FROM company WHERE record = 9002").scalar().toInt(), 0);
    server.reset();

    QTemporaryDir files;
    const QString text = files.filePath("notes.db");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no database at all, just a few words of text....................................");
    }
    const QString other = files.filePath("other.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copytest-other");
        db.setDatabaseName(other);
        ASSERT_TRUE(db.open());
        SqlQuery(db, "CREATE TABLE customers (id INTEGER)").exec();
        db.close();
    }
    QSqlDatabase::removeDatabase("copytest-other");
    QTemporaryDir onServer;
    DatabaseSettings::write(onServer.path(), target);

    const DatabaseSettings empty = TestServer::createDatabase();
    const struct {
        QString source;
        const char* says;
    } cases[] = {
        {text, "is not a SQLite register"},
        {other, "has no company and contact tables"},
        {files.filePath("missing.db"), "There is no register"},
        {onServer.path(), "keeps its register on the PostgreSQL server already"},
    };
    for (const auto& c : cases) {
        try {
            DatabaseCopy job(c.source, empty);
            job.run();
            ADD_FAILURE() << "copied " << c.source.toStdString();
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
        }
    }
    DataStore emptyStore(empty, "copytest-empty");
    emptyStore.open();
    EXPECT_TRUE(emptyStore.dialect().allTables(emptyStore.db()).isEmpty());
    emptyStore.close();
    TestServer::dropDatabase(empty.databaseName());
}

TEST_F(DatabaseCopyTest, ACancelOrAFailureHalfWayLeavesTheServerDatabaseEmpty)
{
    {
        DatabaseCopy job(dir.path(), target);
        // Cancelled as soon as the first table is in.
        QObject::connect(&job, &LongJob::logLine, [&job](const QString& line) {
            if (line.endsWith(" rows"))
                job.cancel();
        });
        EXPECT_THROW(job.run(), DbError);
        EXPECT_TRUE(job.isCancelled());
    }
    EXPECT_TRUE(targetTables().isEmpty()) << targetTables().join(' ').toStdString();

    // A row the server's column cannot take, well into the copy.
    SqlQuery("UPDATE contact SET bdate = 'next spring' WHERE record = 7").exec();
    try {
        DatabaseCopy job(dir.path(), target);
        job.run();
        FAIL() << "copied a date that is none";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("contact (record 7)")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("next spring")) << e.message().toStdString();
    }
    EXPECT_TRUE(targetTables().isEmpty());

    // Mended, the same database takes the copy.
    SqlQuery("UPDATE contact SET bdate = NULL WHERE record = 7").exec();
    DatabaseCopy job(dir.path(), target);
    EXPECT_GT(job.run().rows, 0);
}

TEST_F(DatabaseCopyTest, AnOlderFileGetsTheDefaultsOfItsMissingColumnsAndItsStrayOnesAreNoted)
{
    // A file of an earlier release: without sgroup.age2 and with a column and a table of its own.
    SqlQuery("INSERT INTO sgroup (record, name, age1, age2) VALUES (1, 'Old search', 5, 60)").exec();
    SqlQuery("ALTER TABLE sgroup DROP COLUMN age2").exec();
    SqlQuery("ALTER TABLE town ADD COLUMN oldcode VARCHAR(5)").exec();
    SqlQuery("CREATE TABLE scratch (x INTEGER)").exec();

    DatabaseCopy job(dir.path(), target);
    const DatabaseCopy::Result result = job.run();
    const QString notes = result.notes.join('\n');
    EXPECT_TRUE(notes.contains("sgroup.age2 is missing")) << notes.toStdString();
    EXPECT_TRUE(notes.contains("town.oldcode is not part of the register")) << notes.toStdString();
    EXPECT_TRUE(notes.contains("scratch is not part of the register")) << notes.toStdString();
    auto server = openTarget();
    // As the structure upgrade would have given it on the file.
    EXPECT_EQ(SqlQuery(server->db(), "SELECT age2 FROM sgroup WHERE record = 1").scalar().toInt(), 0);
    EXPECT_EQ(SqlQuery(server->db(), "SELECT age1 FROM sgroup WHERE record = 1").scalar().toInt(), 5);
    EXPECT_FALSE(server->dialect().tableExists(server->db(), "scratch"));
}

TEST_F(DatabaseCopyTest, AServerDatabaseTheProgramOpenedOnceTakesTheCopy)
{
    {
        // A first start-up on the empty server database made and seeded its tables.
        auto server = openTarget();
        CreateTables(*server);
        SeedTables(*server);
        OpenTables(*server, QStringLiteral("all"));
        SqlQuery(server->db(), "DELETE FROM salute WHERE record > 5").exec();
    }
    DatabaseCopy job(dir.path(), target);
    job.run();
    auto server = openTarget();
    for (const char* table : {"company", "contact", "salute", "mdaccess", "prefer"}) {
        const TableDef& def = *SchemaDefinition::table(table);
        EXPECT_EQ(copyTestRows(server->db(), def), copyTestRows(dir.store().db(), def)) << table;
    }
}
