/*
 * Unit tests for the shared helpers: e-mail address parsing and every caller that relies on it,
 * number, text and date conversions, rounding, the SQL runner, scratch tables, lookups, user
 * settings and record posting. The pure helpers are driven from case tables, with each row paired
 * with its expected result. Tests that need a database first initialise a fresh TestDataDir; the
 * helpers are then called without naming a store, so they work on the directory just set up.
 */
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/base/Conversions.h"
#include "core/base/EmailAddress.h"
#include "core/contacts/FieldRules.h"
#include "core/imports/ImportEmailCheck.h"
#include "core/messaging/EmailCampaign.h"
#include "core/security/PreferencesStore.h"
#include "core/base/AppSettings.h"
#include "core/datastore/DbError.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

namespace {
// Decodes a UTF-8 literal; used for the cases with non-ASCII names and addresses.
QString utilUtf8(const char* s)
{
    return QString::fromUtf8(s);
}
} // namespace

TEST(Utilities, EmailChecks)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {{"a@bc.co", true},          {"a@b.co", true},      {"a@bcdef", false},
                          {"a@bcd.e", false},         {"a b@bc.co", false},  {"a@bc.co ", false},
                          {"Ann Lee <ann@bc.co>", true}, {"@bc.co", false},  {"ann.lee_1-x@mail.example.com", true},
                          {"ann", false},             {"ann@", false},       {"ann@müller.com", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
    QString local, domain;
    SplitEmail("ann@bc.co", local, domain);
    EXPECT_EQ(local, "ann");
    EXPECT_EQ(domain, "bc.co");
    // Text without an @ goes wholly into the local part and leaves the domain empty.
    SplitEmail("nobody", local, domain);
    EXPECT_EQ(local, "nobody");
    EXPECT_TRUE(domain.isEmpty());
}

// The one address rule, and every user of it: the forms, the preferences, the imports and the
// sending (the envelope address is the checked address alone, never a slice of the text).
TEST(Utilities, OneAddressRuleForFormsImportsAndSending)
{
    // These cases test the limits at their edge. A 64-character local part passes and 65 fails; a
    // 63-character domain label passes and 64 fails. Five 63-character labels each pass alone but
    // make a 323-character domain (5 × 63 + 4 dots + ".com"), which fails.
    const QString local64(64, QLatin1Char('a'));
    const QString label63(63, QLatin1Char('d'));
    struct Case {
        QString text;
        QString address; // empty: not valid
        QString name;
    };
    const Case cases[] = {
        {"ann@example.com", "ann@example.com", ""},
        {"Ann Lee <ann@example.com>", "ann@example.com", "Ann Lee"},
        {"Sales Team <sales@example.com>", "sales@example.com", "Sales Team"},
        {"\"Lee, Ann\" <ann@example.com>", "ann@example.com", "Lee, Ann"},
        {"<ann@example.com>", "ann@example.com", ""},
        {utilUtf8("Jürgen Müller <jm@example.de>"), "jm@example.de", utilUtf8("Jürgen Müller")},
        {"john+tag@example.com", "john+tag@example.com", ""},
        {"o'brien.x_y@mail.example.ie", "o'brien.x_y@mail.example.ie", ""},
        {"\"ann lee\"@example.com", "\"ann lee\"@example.com", ""},
        {local64 + "@example.com", local64 + "@example.com", ""},
        {"RCPT TO:<x@ev.il>", "x@ev.il", "RCPT TO:"}, // a name, never a command
        // Commands smuggled in with line breaks, in every place.
        {"v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.cc", "", ""},
        {"<v@ee.cc>\r\nRCPT TO:x@ev.il\r\nNOOP <a@bb.ccc>", "", ""},
        {"ann@example.com\r\nBcc: x@example.com", "", ""},
        {"Eve\r\nBcc: x@example.com <eve@example.com>", "", ""},
        {"\"a\r\nb\"@example.com", "", ""},
        {"ann@example.com\nx", "", ""},
        {QString("ann@exa") + QChar(0) + "mple.com", "", ""},
        {"ann\t@example.com", "", ""},
        {"ann@example.com" + QString(QChar(0x7f)), "", ""},
        {"ann@example.com" + QString(QChar(0x2028)) + "x", "", ""},
        // Brackets, @ and blanks.
        {"a@b@example.com", "", ""},
        {"\"a@b\"@example.com", "", ""},
        {"Ann <a@example.com> <b@example.com>", "", ""},
        {"Ann <a@example.com> x", "", ""},
        {"Ann <a@example.com", "", ""},
        {"a@example.com>", "", ""},
        {"Ann <>", "", ""},
        {"a b@example.com", "", ""},
        {"\"unclosed@example.com", "", ""},
        // Dots, domains and lengths.
        {".ann@example.com", "", ""},
        {"ann.@example.com", "", ""},
        {"an..n@example.com", "", ""},
        {"ann@-example.com", "", ""},
        {"ann@example-.com", "", ""},
        {"ann@exa_mple.com", "", ""},
        {"ann@example..com", "", ""},
        {"ann@example.c", "", ""},
        {"ann@example.", "", ""},
        {"ann@localhost", "", ""},
        {"ann@x.fr", "ann@x.fr", ""}, // a short domain of the Internet is one
        {"ann@[127.0.0.1]", "", ""},
        {utilUtf8("ann@müller.com"), "", ""},
        {utilUtf8("jürgen@example.de"), "", ""},
        {"a" + local64 + "@example.com", "", ""},
        {"ann@" + label63 + "d.com", "", ""},
        {"ann@" + label63 + ".com", "ann@" + label63 + ".com", ""},
        {"ann@" + QStringList(5, label63).join('.') + ".com", "", ""},
    };
    for (const Case& c : cases) {
        // Carriage returns and line feeds are shown as visible escapes so that the trace of a
        // failing case stays on one line.
        const QString shown = QString(c.text).replace('\r', "\\r").replace('\n', "\\n");
        SCOPED_TRACE(shown.toStdString());
        const bool valid = !c.address.isEmpty();
        const EmailAddress parsed = EmailAddress::parse(c.text);
        EXPECT_EQ(parsed.isValid(), valid);
        EXPECT_EQ(parsed.address(), c.address);
        EXPECT_EQ(parsed.name(), c.name);
        EXPECT_EQ(IsValidEmail(c.text), valid);
        // The contact and company forms, the preferences' three addresses.
        EXPECT_EQ(FieldRules::emailError(c.text).isEmpty(), valid);
        EXPECT_EQ(PreferencesStore::emailProblem(c.text).isEmpty(), valid);
        // An import stores the text only when it is valid.
        ImportEmailCheck check;
        EXPECT_EQ(check.check(c.text, 0, [] { return QStringLiteral("line 1"); }), valid ? c.text : QString());
        EXPECT_EQ(check.count(), valid ? 0 : 1);
        // The collected report text must stay free of line breaks even when the rejected input
        // carried them.
        EXPECT_FALSE(check.text().contains('\r') || check.text().contains('\n'));
        // The sending takes the address alone.
        EXPECT_EQ(EmailCampaign::usableAddress(c.text), c.address);
    }
}

TEST(Utilities, NumberConversions)
{
    struct Amount { const char* text; double value; };
    // Thousands commas and surrounding blanks are accepted; a lone "-", an empty text or letters
    // give 0.
    const Amount amounts[] = {{"-", 0.0}, {"", 0.0}, {" 1,234.56 ", 1234.56}, {"abc", 0.0}, {"-2.5", -2.5}};
    for (const Amount& a : amounts)
        EXPECT_DOUBLE_EQ(StrToAmount(a.text), a.value) << a.text;
    struct Whole { const char* text; int value; };
    // StrToWhole drops the fraction ("1,234.56" gives 1234) and reads leading zeros as decimal. It
    // returns 0 for trailing letters or for a text starting with a dot.
    const Whole wholes[] = {{"1,234.56", 1234}, {"-", 0}, {" 42 ", 42}, {"05000", 5000}, {"12ab", 0}, {".5", 0}};
    for (const Whole& w : wholes)
        EXPECT_EQ(StrToWhole(w.text), w.value) << w.text;
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12a"));
}

TEST(Utilities, TextAndDates)
{
    // The fill string is prepended whole, so the result can exceed the width: "x" padded to 2 with
    // "ab" becomes "abx". A text that is already longer is left as it is.
    EXPECT_EQ(PadLeft("x", 2, "ab"), "abx");
    EXPECT_EQ(PadRight("x", 3, "-"), "x--");
    EXPECT_EQ(PadLeft("long", 2, "0"), "long");
    EXPECT_EQ(ZeroPad(7, 3), "007");
    EXPECT_EQ(RightStr("abcdef", 2), "ef");
    EXPECT_EQ(RightStr("ab", 5), "ab");
    EXPECT_EQ(SqlDate(QDate(2024, 3, 7)), "2024-03-07");
    EXPECT_EQ(FirstOfMonth(QDate(2024, 2, 29)), QDate(2024, 2, 1));
    EXPECT_EQ(IifStr(true, "a", "b"), "a");
    EXPECT_EQ(IifInt(false, 1, 2), 2);
    QStringList parts;
    SplitText("a,,b", ",", parts);
    EXPECT_EQ(parts, QStringList({"a", "", "b"}));
    // The search starts at the given index, so from 1 it finds the second "x" at 2; no match gives
    // -1, even from a negative start.
    EXPECT_EQ(IndexOfText({"x", "y", "x"}, "x", 1), 2);
    EXPECT_EQ(IndexOfText({"x"}, "z", -4), -1);
}

TEST(Utilities, RoundAmount)
{
    struct Case { double value; int decimals; int mode; double expected; };
    // Mode 0 rounds halves away from zero on the decimal value, so 1.005 and -1.005 both go
    // outward; mode 1 rounds halves to even (0.125 to 0.12, 0.135 to 0.14). The decimals count is
    // clamped: 7 acts as 3 (1.2345 to 1.235) and -1 as 0 (2.5 to 3).
    const Case cases[] = {{1.005, 2, 0, 1.01},  {1.0049, 2, 0, 1.00}, {2.675, 2, 0, 2.68}, {-1.005, 2, 0, -1.01},
                          {0.125, 2, 1, 0.12},  {0.135, 2, 1, 0.14},  {1.2345, 7, 0, 1.235}, {2.5, -1, 0, 3.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundAmount(c.value, c.decimals, c.mode), c.expected) << c.value << " " << c.decimals;
}

TEST(Utilities, RunSqlOpensOnlyASelectFollowedByASpace)
{
    TestDataDir dir;
    dir.initialise();
    // Text starting with "SELECT " is opened, so the returned query can be stepped with next();
    // record 1 of salute is "Mr.".
    SqlQuery& q = RunSql("SELECT name FROM salute WHERE record = 1");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "Mr.");
    // A line break after the word runs the text as a script; two statements both run.
    RunSql("INSERT INTO area (record, name) VALUES (1, 'a;b'); INSERT INTO area (record, name) VALUES (2, 'c')");
    EXPECT_EQ(SqlQuery("SELECT count(*) FROM area").scalar().toInt(), 2);
    SqlQuery& q2 = RunSql("select\nname FROM area WHERE record = 1");
    EXPECT_FALSE(q2.next()) << "executed, not opened";
}

TEST(Utilities, TemporaryTablesLeaveNothingBehind)
{
    TestDataDir dir;
    dir.initialise();
    QString name;
    try {
        // The scratch table is created inside the try so that the thrown exception destroys it.
        // The checks after the catch show that the .tmp marker, the table and every nc* file are
        // gone.
        ScratchTable scratch;
        name = scratch.tableName();
        EXPECT_TRUE(name.startsWith("nc"));
        EXPECT_TRUE(scratch.fileName().endsWith(".dat"));
        EXPECT_TRUE(QFile::exists(dir.file(name + ".tmp")));
        SqlQuery(dir.store().dialect().createTempTableSql(name, "x INTEGER")).exec();
        throw std::runtime_error("failure in the middle");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(QFile::exists(dir.file(name + ".tmp")));
    EXPECT_THROW(SqlQuery(QStringLiteral("SELECT * FROM \"%1\"").arg(name)).exec(), DbError);
    EXPECT_EQ(QDir(dir.path()).entryList({"nc*"}).size(), 0);
}

TEST(Utilities, LookupsAndUserSetting)
{
    TestDataDir dir;
    dir.initialise();
    EXPECT_EQ(LookupString(19, "salute", "record", "name"), "<none>");
    EXPECT_EQ(LookupString(999, "salute", "record", "name"), "");
    EXPECT_EQ(LookupInteger("Dr.", "salute", "name", "record"), 8);
    EXPECT_EQ(LookupInteger("nobody", "salute", "name", "record"), -1);
    OpenTables(dir.store(), "salute", false);
    EXPECT_EQ(LookupInteger("Dr.", "salute", "name", "record"), -1) << "a closed table finds nothing";
    // The supervisor has an outbarwidth of 142; an empty or unknown user gives 0, and a setting
    // name carrying SQL text throws DbError.
    EXPECT_EQ(UserSetting(AppSettings::supervisorName(), "outbarwidth"), 142);
    EXPECT_EQ(UserSetting("", "outbarwidth"), 0);
    EXPECT_EQ(UserSetting("ghost", "access"), 0);
    EXPECT_THROW(UserSetting("s", "access; DROP TABLE company"), DbError);
}

TEST(Utilities, PostRecordInsertsThenUpdates)
{
    TestDataDir dir;
    dir.initialise();
    // Without a record field the row is inserted and its new, positive record number is returned;
    // the apostrophes in the name do not stop the insert.
    const int rec = PostRecord("source", {{"name", "Fair 'O' Brien"}});
    EXPECT_GT(rec, 0);
    // With record set, the same row is updated instead, as the lookup shows; an unknown column
    // throws DbError.
    PostRecord("source", {{"record", rec}, {"name", "Renamed"}});
    EXPECT_EQ(LookupString(rec, "source", "record", "name"), "Renamed");
    EXPECT_THROW(PostRecord("source", {{"nosuch", 1}}), DbError);
}
