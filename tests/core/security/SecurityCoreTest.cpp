/*
 * Tests the security pieces against a freshly initialised test data directory: the login tries
 * counter, module access decisions read from the mnmodcod working list, user accounts, the rebuild
 * of that list from the mdaccess master list, the designer lock, and secrets encrypted with the
 * table password kept in QSettings. Module levels are written and read with direct SQL, so each
 * case sets exactly the level it checks. Tests that change the table password or the designer
 * password remove that settings key at the end, so the next test starts without one.
 */
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/security/DesignerLock.h"
#include "core/security/ModuleAccess.h"
#include "core/security/ModuleList.h"
#include "core/base/PasswordHash.h"
#include "core/security/PreferencesStore.h"
#include "core/base/SecretBox.h"
#include "core/security/TriesCounter.h"
#include "core/security/UserAccounts.h"
#include "core/base/AppSettings.h"
#include "core/startup/AppState.h"
#include "support/TestDataDir.h"
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {
// The level is bound as a QVariant, so an empty QVariant stores SQL NULL. The cases below pair
// module number 100101 with code 10010 and sub-code 1, so the last digit of a module number is its
// sub-code.
void setModuleLevel(const char* code, const char* sub, const QVariant& level)
{
    SqlQuery("UPDATE mnmodcod SET modaccess = :a WHERE modcode = :c AND modcodesub = :s")
        .bind(":a", level).bind(":c", QString::fromLatin1(code)).bind(":s", QString::fromLatin1(sub)).exec();
}

// toInt turns a NULL level into 0, so a caller can't tell NULL from a real 0 here. The refresh
// test counts IS NULL rows separately for that reason.
int moduleLevel(const char* code, const char* sub)
{
    return SqlQuery(QStringLiteral("SELECT modaccess FROM mnmodcod WHERE modcode = '%1' AND modcodesub = '%2'")
                        .arg(QLatin1String(code), QLatin1String(sub)))
        .scalar()
        .toInt();
}
} // namespace

// Three tries to start with. Each fail appends the count still left to the given text, using "try"
// only when exactly one remains. exhausted turns true only after the third failure.
TEST(SecurityTries, MessagesCountDownWithSingularAndPlural)
{
    TriesCounter tries;
    const QString text = QStringLiteral("Password is not correct. You have ");
    EXPECT_EQ(tries.fail(text), text + "2 tries left.");
    EXPECT_FALSE(tries.exhausted());
    EXPECT_EQ(tries.fail(text), text + "1 try left.");
    EXPECT_EQ(tries.fail(text), text + "0 tries left.");
    EXPECT_TRUE(tries.exhausted());
    tries.reset();
    EXPECT_EQ(tries.remaining(), 3);
}

TEST(ModuleAccessRule, DecidesByModuleAndUserLevel)
{
    TestDataDir dir;
    dir.initialise();
    setModuleLevel("99999", "0", 5); // Access program
    setModuleLevel("10010", "0", 1);
    setModuleLevel("10010", "1", QVariant()); // an empty level reads as 0
    // A user is let in when their level number is at or below the module's. For example, level 3
    // opens the level-5 Access program, but level 6 and level 9 must log in. A shipped level 9
    // module opens to everyone, and code 0 always asks for a login.
    struct Case { int code; int userLevel; AccessDecision expected; };
    const Case cases[] = {
        {100102, 9, AccessDecision::Granted},      // shipped level 9: open to everyone
        {999990, 9, AccessDecision::LoginNeeded},  // the start-up user is level 9
        {999990, 5, AccessDecision::Granted},
        {999990, 6, AccessDecision::LoginNeeded},
        {999990, 3, AccessDecision::Granted},      // level 3 uses a level-5 module
        {100100, 2, AccessDecision::LoginNeeded},  // level 1 module asks a level-2 user
        {100100, 1, AccessDecision::Granted},
        {100101, 1, AccessDecision::LoginNeeded},
        {100101, 0, AccessDecision::Granted},
        {0, 0, AccessDecision::LoginNeeded},       // the plain user login
        {123456, 9, AccessDecision::NotListed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModuleAccess::decide(c.code, c.userLevel), c.expected) << c.code << " level " << c.userLevel;

    // lookup reports whether the module exists and gives its name with padding removed.
    const ModuleEntry entry = ModuleAccess::lookup(100101);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.name, "Add company data") << "shown trimmed";
    EXPECT_EQ(ModuleAccess::notListedMessage(123456), "Module 123456 not in module access file");
}

TEST(UserAccountsTest, PasswordsAreTrimmedAndCaseSensitive)
{
    TestDataDir dir;
    dir.initialise();
    UserAccount ann;
    ann.name = "Ann";
    ann.access = 4;
    // save returns the new record number. nameTaken uses it below to leave the account's own row
    // out of the check.
    ann.record = UserAccounts::save(ann, "Secret");
    const auto found = UserAccounts::findByName("Ann");
    ASSERT_TRUE(found);
    EXPECT_TRUE(PasswordHash::isHash(found->password)) << "never stored in the clear";
    // Spaces around the typed password are dropped before the hash is checked, but letter case
    // still counts. An empty entry never matches.
    EXPECT_TRUE(UserAccounts::verifyPassword(*found, "  Secret "));
    EXPECT_FALSE(UserAccounts::verifyPassword(*found, "secret"));
    EXPECT_FALSE(UserAccounts::verifyPassword(*found, ""));
    EXPECT_FALSE(UserAccounts::findByName("ann")) << "names are compared exactly";

    // A save with a blank new password keeps the stored one.
    UserAccount changed = *found;
    changed.access = 2;
    // The new password is blank once trimmed, so only the access level changes and the old hash is
    // kept.
    UserAccounts::save(changed, "   ");
    const auto after = UserAccounts::findByName("Ann");
    EXPECT_EQ(after->access, 2);
    EXPECT_TRUE(UserAccounts::verifyPassword(*after, "Secret"));

    EXPECT_EQ(UserAccounts::supervisor()->name, AppSettings::supervisorName());
    // others leaves out the supervisor. In the fresh register that leaves Ann and the maintenance
    // account, in that order.
    QStringList others;
    for (const UserAccount& u : UserAccounts::others())
        others << u.name;
    EXPECT_EQ(others, QStringList({"Ann", AppSettings::maintenanceName()}));
    // nameTaken is true when another record holds the name and false for the account's own record.
    EXPECT_TRUE(UserAccounts::nameTaken(AppSettings::supervisorName(), ann.record));
    EXPECT_FALSE(UserAccounts::nameTaken("Ann", ann.record));
}

TEST(UserAccountsTest, NamesUnsafeInAFileNameAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        {"alice", true}, {"Bob Lee", true}, {"o'neil", true}, {"a/b", false}, {"a\\b", false}, {"..", false},
        {"c:x", false},  {"<New>", false},  {"what?", false},  {"a*", false},  {"a|b", false},  {"\"q\"", false},
        {" lead", false}, {"trail.", false}, {"", false},      {"   ", false}, {"elevenchars", false}};
    // Refused names: path separators, "..", drive colons, the characters < > ? * | and quotes, a
    // leading space, a trailing dot, empty or blank names, and an eleven-character name.
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(UserAccounts::nameProblem(QString::fromLatin1(name)).isEmpty(), ok) << name;
    // A tab, a control character, is refused as well.
    EXPECT_FALSE(UserAccounts::nameProblem(QStringLiteral("tab\there")).isEmpty());
}

TEST(ModuleListRefresh, KeepsLevelsListsEveryModuleAndGivesNewOnesTheMasterLevel)
{
    TestDataDir dir;
    dir.initialise();
    setModuleLevel("10010", "1", 3);
    // A module the working list lost; the master list gives it level 4.
    SqlQuery("UPDATE mdaccess SET modaccess = 4 WHERE modcode = '10010' AND modcodesub = '2'").exec();
    SqlQuery("DELETE FROM mnmodcod WHERE modcode = '10010' AND modcodesub = '2'").exec();
    // These master modules have proc FALSE and are not listed before the refresh. So the earlier
    // count is 86 minus these minus the one deleted row.
    const int hidden = SqlQuery("SELECT count(*) FROM mdaccess WHERE proc = FALSE").scalar().toInt();
    ASSERT_GT(hidden, 0);
    const int listedBefore = static_cast<int>(ModuleList::listed().size());

    ModuleList::refresh(dir.store());

    // A level set by hand on a module still in the list survives the refresh.
    EXPECT_EQ(moduleLevel("10010", "1"), 3);
    EXPECT_EQ(moduleLevel("10010", "2"), 4) << "not a null level read as 0";
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM mnmodcod WHERE modaccess IS NULL").scalar().toInt(), 0);
    // After the refresh the working list holds all 86 master modules, and every one of them is
    // listed.
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM mnmodcod").scalar().toInt(), 86);
    EXPECT_EQ(static_cast<int>(ModuleList::listed().size()), 86);
    EXPECT_EQ(listedBefore, 86 - hidden - 1);
}

TEST(ModuleListRefresh, AnErrorLeavesTheWorkingListAsItWas)
{
    TestDataDir dir;
    dir.initialise();
    setModuleLevel("99999", "0", 2);
    // With the master table renamed, the rebuild fails partway. The test then checks that the 86
    // rows and the level-2 setting are still as they were.
    SqlQuery("ALTER TABLE mdaccess RENAME TO mdaccess_gone").exec(); // the rebuild's insert fails
    EXPECT_THROW(ModuleList::refresh(dir.store()), DbError);
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM mnmodcod").scalar().toInt(), 86);
    EXPECT_EQ(moduleLevel("99999", "0"), 2);
    EXPECT_EQ(ModuleAccess::decide(999990, 9), AccessDecision::LoginNeeded) << "still protected";
}

TEST(DesignerLockTest, ExactPasswordFromTheSettingsUnlocksForTheRun)
{
    TestDataDir dir;
    // With no stored password, designerPassword returns the built-in six-character word.
    QSettings("ZEPHRA", "Contacts").remove("Security/DesignerPassword");
    const QString word = AppSettings::designerPassword();
    ASSERT_EQ(word.size(), 6);
    // Only an exact match counts: a leading space, upper case, a five-character prefix and an
    // empty string all fail.
    for (const QString& wrong : {" " + word, word.toUpper(), word.left(5), QString()})
        EXPECT_FALSE(DesignerLock::matches(wrong)) << wrong.toStdString();
    EXPECT_FALSE(DesignerLock::unlock("nope"));
    EXPECT_TRUE(DesignerLock::unlock(word));
    // Once unlocked, unlock returns true for any word for the rest of the run.
    EXPECT_TRUE(DesignerLock::unlock("nope")) << "stays unlocked";

    // setPassword stores a hash in the settings. The built-in word stops matching and only the new
    // one opens the lock.
    DesignerLock::setPassword("layout");
    EXPECT_TRUE(PasswordHash::isHash(AppSettings::designerPassword()));
    EXPECT_TRUE(DesignerLock::matches("layout"));
    EXPECT_FALSE(DesignerLock::matches(word));
    QSettings("ZEPHRA", "Contacts").remove("Security/DesignerPassword");
}

TEST(SecretBoxTest, ASecretOfAnotherTablePasswordIsReportedNeverUsed)
{
    AppSettings::setValue("Database/TablePassword", "first-workstation");
    const QString stored = SecretBox::encrypt("mail-secret");
    const SecretBox::Opened same = SecretBox::open(stored);
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.value, "mail-secret");

    // Only the table password changes here. The stored text stays the same, so the failure comes
    // from the key alone.
    AppSettings::setValue("Database/TablePassword", "other-workstation");
    const SecretBox::Opened other = SecretBox::open(stored);
    EXPECT_FALSE(other.ok);
    EXPECT_TRUE(other.value.isEmpty());
    EXPECT_TRUE(other.error.contains("cannot be decrypted on this workstation")) << other.error.toStdString();
    // decrypt reports the same failure by throwing, where open returns it as a result.
    EXPECT_THROW(SecretBox::decrypt(stored), std::runtime_error);
    // A value stored before encryption existed is still read as it is.
    EXPECT_EQ(SecretBox::open("plain").value, "plain");
    QSettings("ZEPHRA", "Contacts").remove("Database/TablePassword");
}

namespace {

const QString kTablePasswordKey = QStringLiteral("Database/TablePassword");

// Returns the permission bits, for example 0600, or -1 when stat fails.
int secFileMode(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A stored secret opened under a given table password, as another workstation would.
SecretBox::Opened secOpenAs(const QString& tablePassword, const QString& stored)
{
    // The raw settings value is saved first and written back after opening, so the caller's table
    // password is restored.
    const QString kept = QSettings("ZEPHRA", "Contacts").value(kTablePasswordKey).toString();
    AppSettings::setValue(kTablePasswordKey, tablePassword);
    const SecretBox::Opened opened = SecretBox::open(stored);
    AppSettings::setValue(kTablePasswordKey, kept);
    return opened;
}

} // namespace

TEST(SecretBoxTest, AnInstallationWithoutATablePasswordGetsItsOwnAndOldSecretsStillOpen)
{
    // A secret an earlier release stored under the public table password.
    AppSettings::setValue(kTablePasswordKey, AppSettings::publicTablePassword());
    const QString old = SecretBox::encrypt("mail-secret");
    // With the key removed, the next encrypt has to create this installation's own table password.
    QSettings("ZEPHRA", "Contacts").remove(kTablePasswordKey);

    const QString stored = SecretBox::encrypt("new-secret");
    QSettings settings("ZEPHRA", "Contacts");
    const QString own = settings.value(kTablePasswordKey).toString();
    // The generated password is at least 40 characters and differs from the public one. The
    // settings file holding it is readable by its owner only, and later reads return the same
    // value.
    EXPECT_GE(own.size(), 40) << own.toStdString();
    EXPECT_NE(own, AppSettings::publicTablePassword());
    EXPECT_EQ(secFileMode(settings.fileName()), 0600);
    EXPECT_EQ(AppSettings::tablePassword(), own) << "generated once, then kept";
    // What anyone could do with the data file and the public password: nothing.
    EXPECT_FALSE(secOpenAs(AppSettings::publicTablePassword(), stored).ok);
    EXPECT_EQ(SecretBox::decrypt(stored), "new-secret");

    // The old secret still opens, and publicKey marks it as sealed under the public password.
    const SecretBox::Opened opened = SecretBox::open(old);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.value, "mail-secret");
    EXPECT_TRUE(opened.publicKey);
    // rewrap seals the value again under the installation's own password. A secret already sealed
    // that way comes back unchanged.
    const QString rewrapped = SecretBox::rewrap(old);
    EXPECT_FALSE(SecretBox::usesPublicKey(rewrapped));
    EXPECT_EQ(SecretBox::decrypt(rewrapped), "mail-secret");
    EXPECT_FALSE(secOpenAs(AppSettings::publicTablePassword(), rewrapped).ok);
    EXPECT_EQ(SecretBox::rewrap(stored), stored) << "a secret already protected is left as it is";
    QSettings("ZEPHRA", "Contacts").remove(kTablePasswordKey);
}

TEST(SecretBoxTest, ARegistersPasswordsUnderThePublicTablePasswordWorkAndASaveProtectsThem)
{
    // A register made and used by an earlier release: every stored password under the public one.
    AppSettings::setValue(kTablePasswordKey, AppSettings::publicTablePassword());
    TestDataDir dir;
    dir.initialise();
    // Settings are saved empty and only the mail password is stored, sealed under the public
    // password because that is the one configured.
    PreferencesStore::save({}, {{"userpass", "mail-pw"}});
    EXPECT_TRUE(PreferencesStore::publicTablePasswordInUse()) << "the public one is the configured one";
    // This installation gets its own.
    AppSettings::setValue(kTablePasswordKey, QStringLiteral("own-table-password"));
    // After the switch, secrets sealed under the public password still open. The register is still
    // flagged as using the public password.
    EXPECT_EQ(PreferencesStore::secret("userpass"), "mail-pw");
    const QList<GatewayLogin> gateways = PreferencesStore::gateways();
    ASSERT_FALSE(gateways.isEmpty());
    QStringList before;
    for (const GatewayLogin& g : gateways)
        before << PreferencesStore::gatewaySecret(g.record);
    EXPECT_TRUE(PreferencesStore::publicTablePasswordInUse());

    // A save, even one that changes only an unrelated setting, seals the mail and gateway secrets
    // again under the own password. The flag then clears and the values read back the same.
    PreferencesStore::save({{"server", "mail.example.com"}}, {});
    EXPECT_FALSE(PreferencesStore::publicTablePasswordInUse());
    EXPECT_EQ(PreferencesStore::secret("userpass"), "mail-pw");
    QStringList after;
    for (const GatewayLogin& g : PreferencesStore::gateways()) {
        after << PreferencesStore::gatewaySecret(g.record);
        // Only gateways with a stored password are checked, because an empty one has nothing to
        // seal.
        if (!g.storedPass.isEmpty()) {
            EXPECT_FALSE(secOpenAs(AppSettings::publicTablePassword(), g.storedPass).ok) << g.name.toStdString();
        }
    }
    EXPECT_EQ(after, before);
    const QString mail = SqlQuery("SELECT userpass FROM prefer").scalar().toString();
    EXPECT_FALSE(secOpenAs(AppSettings::publicTablePassword(), mail).ok);
    QSettings("ZEPHRA", "Contacts").remove(kTablePasswordKey);
}
