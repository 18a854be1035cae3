/*
 * Fills a register with pseudo-random companies, contacts, visits, group memberships and festival
 * links, and provides the shared data directories and helper processes the benchmarks use.
 * GenerateData does all its inserts under one Transaction that it commits at the end, and
 * GenerateDataDirectory first readies a directory with the start-up sequence and makes that store
 * current. SharedDataDirectory either upgrades the directory named by ZEPHRA_BENCH_DATA or
 * generates a temporary one, once per process. SharedServerDataDirectory copies that register into
 * a PostgreSQL database named after the process id, and DropSharedServerDatabase removes it. The
 * other helpers read memory figures from /proc/self/status and run sqlite3 or psql as child
 * processes with a ten-minute limit.
 */
#include "DataGenerator.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DatabaseSettings.h"
#include "core/maintenance/DatabaseCopy.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/startup/StartupSequence.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <random>

namespace zephra::bench {
namespace {

const char* const kFirst[] = {"Ahmad", "Siti", "Wei Ming", "Priya", "John", "Mary", "Kumar", "Mei Ling", "David",
                              "Nurul", "Rajesh", "Aisyah", "Jason", "Farah", "Daniel", "Lakshmi", "Hafiz", "Grace",
                              "Chong", "Michelle", "Ravi", "Azlan", "Emily", "Vincent", "Zainab", "Kevin"};
const char* const kLast[] = {"Tan", "Lim", "Abdullah", "Wong", "Raj", "Lee", "Ismail", "Ng", "Chan", "Hassan",
                             "Subramaniam", "Teo", "Yusof", "Ong", "Krishnan", "Goh", "Rahman", "Chin", "Low", "Ali"};
const char* const kCoWord[] = {"Alpha", "Bintang", "Cahaya", "Delta", "Emas", "Fajar", "Global", "Harmoni", "Indah",
                               "Jaya", "Kencana", "Lestari", "Mega", "Nusantara", "Orkid", "Permata", "Sinar", "Teguh",
                               "Utama", "Wawasan", "Zenith", "Pacific", "Summit", "Horizon", "Crystal", "Evergreen"};
const char* const kCoKind[] = {"Trading", "Engineering", "Consultancy", "Enterprise", "Industries", "Logistics",
                               "Holdings", "Services", "Technologies", "Marketing", "Resources", "Builders"};
const char* const kStreets[] = {"Jalan Ampang", "Jalan Tun Razak", "Jalan Bukit Bintang", "Jalan SS2/24",
                                "Jalan Klang Lama", "Jalan Ipoh", "Lorong Maarof", "Jalan Templer"};
const char* const kDesig[] = {"Manager", "Director", "Sales Executive", "Accountant", "Engineer", "Purchasing Officer",
                              "Admin Assistant", "General Manager", "Marketing Executive", "Owner"};
const char* const kSalute[] = {"Mr.", "Ms.", "Mrs.", "Dr.", "Encik", "Puan", "Madam", "Ir."};
const char* const kTowns[] = {"KLANG", "SHAH ALAM", "SUBANG JAYA", "PUCHONG", "CHERAS", "AMPANG", "IPOH", "PENANG"};
const char* const kAreas[] = {"NORTH", "SOUTH", "CENTRAL", "EAST COAST", "EAST MALAYSIA"};
const char* const kBusiness[] = {"Retail", "Manufacturing", "Construction", "Education", "Healthcare", "Finance",
                                 "Property", "Food & Beverage", "Transport", "Information Technology"};
const char* const kSources[] = {"Trade fair", "Referral", "Web site", "Cold call", "Newspaper"};
const char* const kGroups[] = {"Customers", "Prospects", "Suppliers", "Newsletter", "VIP"};

// The array size N is deduced from the reference, so adding a name to a table needs no count
// changed anywhere.
template <typename T, size_t N>
QString pick(std::mt19937& rng, const T (&arr)[N])
{
    return QString::fromUtf8(arr[rng() % N]);
}

QString phone(std::mt19937& rng, const char* prefix)
{
    // 1000000 + rng() % 8999999 lies between 1000000 and 9998998, so the number is always seven
    // digits, e.g. "012-" followed by seven digits.
    return QString::fromLatin1(prefix) + QString::number(1000000 + rng() % 8999999);
}

QString slug(const QString& s)
{
    // Lowercases the text and keeps only letters and digits, e.g. "Wei Ming" becomes "weiming";
    // used for e-mail local parts and domains.
    QString out;
    for (const QChar c : s.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

// Numbered tables take each record from NextRecordNumber and bind it; the others read the key the
// database assigned through lastInsertId. Records come back in the order of the names, and n must
// not exceed the array's length; the callers pass each array's exact size. The table name is
// quoted because "group" is a reserved word.
std::vector<int> insertNames(const QString& table, const char* const* names, int n, bool numbered)
{
    std::vector<int> records;
    SqlQuery q(numbered ? QStringLiteral("INSERT INTO \"%1\" (record, name) VALUES (:r, :n)").arg(table)
                        : QStringLiteral("INSERT INTO \"%1\" (name) VALUES (:n)").arg(table));
    for (int i = 0; i < n; ++i) {
        if (numbered) {
            const int r = NextRecordNumber(table);
            q.bind(":r", r);
            records.push_back(r);
        }
        q.bind(":n", QString::fromUtf8(names[i]));
        q.exec();
        if (!numbered)
            records.push_back(q.lastInsertId().toInt());
    }
    return records;
}

// Reserves `count` numbers of a table in one step (the generator is the only writer).
int reserve(const QString& table, int count)
{
    // Takes one number the usual way, then moves nextnum's lastno on by count - 1, so the block
    // first .. first + count - 1 belongs to the caller; with count 1 the update adds nothing.
    const int first = NextRecordNumber(table);
    SqlQuery upd("UPDATE nextnum SET lastno = lastno + :c WHERE tablename = :t");
    upd.bind(":c", count - 1);
    upd.bind(":t", table);
    upd.exec();
    return first;
}

} // namespace

GeneratorResult GenerateData(const GeneratorOptions& options, const std::function<void(int)>& progress)
{
    // The same seed gives the same register only while the order of rng() calls below stays the
    // same; any added draw shifts every value after it.
    std::mt19937 rng(options.seed);
    GeneratorResult result;
    Transaction tx;
    const auto towns = insertNames("town", kTowns, 8, true);
    const auto areas = insertNames("area", kAreas, 5, true);
    const auto business = insertNames("business", kBusiness, 10, true);
    // The source records are not kept: contacts get sourcerecno 0.
    insertNames("source", kSources, 5, false);
    const auto groups = insertNames("group", kGroups, 5, false);

    const int n = options.companies;
    // About two contacts per company: 0 to 4, a few companies have none.
    std::vector<int> perCompany(n);
    int contacts = 0;
    for (int i = 0; i < n; ++i) {
        // rng() % 5 gives 0 to 4 contacts, two on average.
        perCompany[i] = static_cast<int>(rng() % 5);
        contacts += perCompany[i];
    }
    int company = reserve("company", n);
    // max(..., 1) keeps the count passed to reserve at one or more, so the update never adds a
    // negative amount.
    int contact = reserve("contact", std::max(contacts, 1));
    // Only contacts whose record number is a multiple of 3 get a confest row, and a run of c
    // numbers holds at most c / 3 + 1 such multiples, e.g. 4 contacts numbered 3 to 6 hold 3 and
    // 6, two rows, which is 4 / 3 + 1.
    int confest = reserve("confest", std::max(contacts / 3 + 1, 1));

    SqlQuery co("INSERT INTO company (record, name, add1, add2, add3, tel1, tel2, fax, email, busirecno, website, "
                "contact, postcode, townrecno, selected, code, arearecno, busirecno2) VALUES (:r, :name, :a1, :a2, :a3, "
                ":t1, :t2, :fax, :email, :b1, :web, :contact, :pc, :town, :sel, :code, :area, :b2)");
    SqlQuery ct("INSERT INTO contact (record, corecno, name, salutation, shortname, designate, hphone, email, bdate, "
                "selected, firstcontact, sex, source, dphone, sourcerecno, saluterecno) VALUES (:r, :co, :name, :sal, "
                ":short, :des, :hp, :email, :bdate, :sel, :first, :sex, :src, :dp, :srcno, :salno)");
    SqlQuery vi("INSERT INTO visit (date, conrecno, place, refercount, refervalue, refertype, commtype, refername) "
                "VALUES (:d, :c, :p, :rc, :rv, :rt, :ct, :rn)");
    SqlQuery gd("INSERT INTO groupdet (grprecno, conrecno) VALUES (:g, :c)");
    SqlQuery cf("INSERT INTO confest (record, conrecno, festrecno) VALUES (:r, :c, :f)");
    // Fixed festival record numbers; the draw below uses rng() % 8 to match these eight entries.
    const int festivals[] = {5, 6, 7, 8, 9, 12, 15, 33};
    const QDate base(1950, 1, 1);

    for (int i = 0; i < n; ++i) {
        const QString name = pick(rng, kCoWord) + ' ' + pick(rng, kCoWord) + ' ' + pick(rng, kCoKind) +
                             QStringLiteral(" Sdn Bhd ") + QString::number(i + 1);
        // The trailing i + 1 makes each name and domain unique, e.g. "Alpha Emas Trading Sdn Bhd
        // 7" gives the domain "alphaemas7.com.my".
        const QString domain = slug(name.section(' ', 0, 1)) + QString::number(i + 1) + QStringLiteral(".com.my");
        co.bind(":r", company);
        co.bind(":name", name);
        co.bind(":a1", QString::number(1 + rng() % 200) + ", " + pick(rng, kStreets));
        co.bind(":a2", QStringLiteral("Taman ") + pick(rng, kCoWord));
        co.bind(":a3", QString::number(40000 + rng() % 20000) + ' ' + pick(rng, kTowns));
        co.bind(":t1", phone(rng, "03-"));
        // About half the companies get a second telephone; the rest get an empty string.
        co.bind(":t2", rng() % 2 ? phone(rng, "03-") : QString());
        co.bind(":fax", phone(rng, "03-"));
        co.bind(":email", QStringLiteral("info@") + domain);
        co.bind(":b1", business[rng() % business.size()]);
        co.bind(":web", QStringLiteral("www.") + domain);
        co.bind(":contact", pick(rng, kFirst) + ' ' + pick(rng, kLast));
        co.bind(":pc", QString::number(40000 + rng() % 20000));
        co.bind(":town", towns[rng() % towns.size()]);
        co.bind(":sel", false);
        // Pads the number to six digits, e.g. i = 6 gives "C000007".
        co.bind(":code", QStringLiteral("C%1").arg(i + 1, 6, 10, QLatin1Char('0')));
        co.bind(":area", areas[rng() % areas.size()]);
        // About a third of the companies get a second business; the others get a null value.
        co.bind(":b2", rng() % 3 == 0 ? QVariant(business[rng() % business.size()]) : QVariant());
        co.exec();
        for (int k = 0; k < perCompany[i]; ++k) {
            const QString first = pick(rng, kFirst);
            const QString last = pick(rng, kLast);
            const int sal = static_cast<int>(rng() % 8);
            ct.bind(":r", contact);
            ct.bind(":co", company);
            ct.bind(":name", first + ' ' + last);
            ct.bind(":sal", QString::fromUtf8(kSalute[sal]));
            ct.bind(":short", first);
            ct.bind(":des", pick(rng, kDesig));
            ct.bind(":hp", phone(rng, "012-"));
            // Names are drawn at random, so two contacts of one company can get the same address.
            ct.bind(":email", slug(first) + '.' + slug(last) + '@' + domain);
            // Birth dates fall up to 18000 days after 1 January 1950.
            ct.bind(":bdate", base.addDays(rng() % 18000));
            ct.bind(":sel", false);
            ct.bind(":first", QDate(2015, 1, 1).addDays(rng() % 3600));
            // Salutation indexes 1, 2, 5 and 6 are Ms., Mrs., Puan and Madam, which give "F";
            // every other salutation gives "M". The salutation record bound below is the index
            // plus one.
            ct.bind(":sex", sal == 1 || sal == 2 || sal == 5 || sal == 6 ? QStringLiteral("F") : QStringLiteral("M"));
            ct.bind(":src", QString());
            ct.bind(":dp", phone(rng, "03-"));
            ct.bind(":srcno", 0);
            ct.bind(":salno", sal + 1);
            ct.exec();
            // About one contact in three gets a visit; a type of 0 gives zero referral count and
            // value and an empty referrer name.
            if (rng() % 3 == 0) {
                vi.bind(":d", QDate(2020, 1, 1).addDays(rng() % 2000));
                vi.bind(":c", contact);
                vi.bind(":p", pick(rng, kStreets));
                const int type = static_cast<int>(rng() % 3);
                vi.bind(":rc", type ? 1 + static_cast<int>(rng() % 3) : 0);
                vi.bind(":rv", type ? double(rng() % 100000) / 100.0 : 0.0);
                vi.bind(":rt", type);
                vi.bind(":ct", rng() % 2 ? QStringLiteral("Telephone") : QStringLiteral("Meeting"));
                vi.bind(":rn", type ? pick(rng, kFirst) + ' ' + pick(rng, kLast) : QString());
                vi.exec();
                ++result.meetings;
            }
            if (rng() % 4 == 0) {
                gd.bind(":g", groups[rng() % groups.size()]);
                gd.bind(":c", contact);
                gd.exec();
            }
            // Chosen by record number rather than by rng, so confest numbers are used
            // consecutively from the reserved block.
            if (contact % 3 == 0) {
                cf.bind(":r", confest++);
                cf.bind(":c", contact);
                cf.bind(":f", festivals[rng() % 8]);
                cf.exec();
            }
            ++contact;
            ++result.contacts;
        }
        ++company;
        ++result.companies;
        // Reports the index of every thousandth company, starting at 0; there is no report once
        // the last company is written.
        if (progress && (i % 1000 == 0))
            progress(i);
    }
    tx.commit();
    return result;
}

GeneratorResult GenerateDataDirectory(const QString& dir, const GeneratorOptions& options)
{
    QDir().mkpath(dir);
    DataStore store(dir);
    DataStore::setCurrent(&store);
    StartupSequence startup(store, nullptr);
    // The start-up creates or upgrades the tables; anything but Ready aborts with its error text.
    if (startup.run({QStringLiteral("generator")}) != StartupSequence::Outcome::Ready)
        throw std::runtime_error(("Cannot prepare the data directory: " + startup.errorText()).toStdString());
    GeneratorResult r = GenerateData(options);
    store.close();
    DataStore::setCurrent(nullptr);
    return r;
}

QString SharedDataDirectory()
{
    // Static, so the generated register is made once and shared by every benchmark in the process;
    // the temporary directory goes when the process ends.
    static std::unique_ptr<QTemporaryDir> dir;
    // A register generated once (zephra_generate DIR N) can be named instead; the start-up
    // brings its tables and indexes up to date first.
    static const QString given = qEnvironmentVariable("ZEPHRA_BENCH_DATA");
    // The named directory is upgraded only on first use; later calls return it directly.
    static bool upgraded = false;
    if (!given.isEmpty()) {
        if (!upgraded) {
            DataStore store(given);
            DataStore::setCurrent(&store);
            StartupSequence startup(store, nullptr);
            if (startup.run({QStringLiteral("generator")}) != StartupSequence::Outcome::Ready)
                throw std::runtime_error(("Cannot open the data directory: " + startup.errorText()).toStdString());
            store.close();
            DataStore::setCurrent(nullptr);
            upgraded = true;
        }
        return given;
    }
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const QByteArray env = qgetenv("ZEPHRA_BENCH_COMPANIES");
        GeneratorOptions o;
        // A value that is not a number gives toInt 0, and so zero companies.
        o.companies = env.isEmpty() ? 100000 : env.toInt();
        GenerateDataDirectory(dir->path(), o);
    }
    return dir->path();
}

namespace {
long statusKb(const QByteArray& field)
{
    // Finds the line that starts with the field, e.g. "VmRSS:    12345 kB" gives 12345; returns 0
    // when the file or the field is missing.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    }
    return 0;
}
} // namespace

long ResidentKb()
{
    return statusKb("VmRSS:");
}

long PeakResidentKb()
{
    return statusKb("VmHWM:");
}

bool RunSqlite3(const QString& file, const QString& sql)
{
    QProcess p;
    // The whole script goes as one argument. The call returns false on a ten-minute timeout, a
    // crash or a nonzero exit.
    p.start(QStringLiteral("/usr/bin/sqlite3"), {file, sql});
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

QHash<QString, QString> benchServerParts()
{
    QHash<QString, QString> out;
    // Splits "host=DIR port=N user=NAME" on spaces into key and value; parts with no '=' or
    // starting with '=' are dropped, and values cannot contain spaces.
    for (const QString& part : qEnvironmentVariable("ZEPHRA_BENCH_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = static_cast<int>(part.indexOf(QLatin1Char('=')));
        if (eq > 0)
            out.insert(part.left(eq), part.mid(eq + 1));
    }
    return out;
}

QString benchServerDatabase()
{
    // Built once from the process id, so concurrent benchmark processes use separate databases.
    static const QString name = QStringLiteral("zephra_bench_%1").arg(QCoreApplication::applicationPid());
    return name;
}

bool benchPsql(const QString& database, const QString& sql)
{
    const QHash<QString, QString> p = benchServerParts();
    QProcess psql;
    psql.setStandardOutputFile(QProcess::nullDevice());
    // -X skips the user's psqlrc; -A and -t give bare rows, which are discarded; ON_ERROR_STOP=1
    // makes a failing statement end psql with a nonzero exit.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                                        QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-h"), p.value(QStringLiteral("host")),
                                        QStringLiteral("-p"), p.value(QStringLiteral("port")),
                                        QStringLiteral("-U"), p.value(QStringLiteral("user")),
                                        QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    if (!psql.waitForFinished(600000) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        // Standard error is printed only when the run fails.
        fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Set only after CREATE DATABASE succeeds, so the drop touches only a database this process made.
bool g_serverDatabaseMade = false;

} // namespace

bool ServerBenchEnabled()
{
    return !qEnvironmentVariableIsEmpty("ZEPHRA_BENCH_PG");
}

QString SharedServerDataDirectory()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (dir)
        return dir->path();
    if (!ServerBenchEnabled())
        throw std::runtime_error("ZEPHRA_BENCH_PG names no PostgreSQL cluster");
    // Obtained first, since the copy needs the file register and this call may generate it.
    const QString source = SharedDataDirectory();
    const QHash<QString, QString> p = benchServerParts();
    if (!benchPsql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + benchServerDatabase()))
        throw std::runtime_error("Cannot create the benchmark database on the ZEPHRA_BENCH_PG cluster");
    // Set right after creation, before the copy, so the database is still dropped if the copy then
    // fails.
    g_serverDatabaseMade = true;
    DatabaseSettings settings;
    settings.setServer(p.value(QStringLiteral("host")), p.value(QStringLiteral("port")).toInt(), benchServerDatabase(),
                       p.value(QStringLiteral("user")));
    QElapsedTimer t;
    t.start();
    DatabaseCopy copy(source, settings);
    const DatabaseCopy::Result result = copy.run();
    fprintf(stderr, "DatabaseCopy: %lld rows into %s in %lld ms\n", static_cast<long long>(result.rows),
            qPrintable(benchServerDatabase()), static_cast<long long>(t.elapsed()));
    dir = std::make_unique<QTemporaryDir>();
    // The returned directory holds only the settings naming the server database, which the
    // benchmarks open as a data directory.
    DatabaseSettings::write(dir->path(), settings);
    return dir->path();
}

void DropSharedServerDatabase()
{
    // WITH (FORCE) ends any sessions still connected. The flag is reset afterwards, so a second
    // call does nothing.
    if (g_serverDatabaseMade)
        benchPsql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(benchServerDatabase()));
    g_serverDatabaseMade = false;
}

bool RunPsql(const QString& sql)
{
    return benchPsql(benchServerDatabase(), sql);
}

} // namespace zephra::bench
