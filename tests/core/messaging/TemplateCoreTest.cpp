/*
 * Checks the message-template rules and their storage. Caret-delimited codes are replaced from a
 * recipient and then validated. Templates saved through TemplateStore must keep unsent subjects
 * unique, list drafts before sent ones, and copy a sent template into a new draft. The spell
 * checker walks text one word at a time and skips markup. The TemplateStoreTest fixture
 * initialises a TestDataDir before each test, so store saves and raw SqlQuery updates reach the
 * same data, and its add helper records a run only when given a valid time, which is what makes a
 * template count as sent. The spell check test opens two checkers on the same words file, one
 * after the other, to show that learned words persist.
 */
#include "core/datastore/SqlQuery.h"
#include "core/messaging/SpellChecker.h"
#include "core/messaging/TemplateCodes.h"
#include "core/messaging/TemplateStore.h"
#include "support/TestDataDir.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zephra;
using zephra::test::TestDataDir;

TEST(TemplateCodesRule, SubstitutesInOrderAndEmptyFieldsRemoveTheCode)
{
    // Recipient fields are given in the order salutation, short name, name: in the first case
    // "Bob" fills ^shortname^ and "Robert Lee" fills ^name^, giving "Dear Mr Robert Lee (Bob)".
    struct Case {
        const char* text;
        TemplateRecipient who;
        const char* expected;
    };
    // An empty field removes only its code and leaves the text around it, so "Dear ^salutation^
    // ^name^," with an empty salutation becomes "Dear  Ann," with both spaces kept.
    const Case cases[] = {
        {"Dear ^salutation^ ^name^ (^shortname^)", {"Mr", "Bob", "Robert Lee"}, "Dear Mr Robert Lee (Bob)"},
        {"Dear ^salutation^ ^name^,", {"", "", "Ann"}, "Dear  Ann,"},
        {"^name^^name^", {"", "", ""}, ""},
        // A salutation that holds a later code is replaced again in its turn; a name is not
        // looked at for earlier codes.
        {"Hi ^salutation^", {"^name^", "x", "Ann"}, "Hi Ann"},
        {"Hi ^name^", {"Mr", "x", "^salutation^"}, "Hi ^salutation^"},
        // Removing an empty "^name^" cannot build a salutation code that is replaced later.
        {"^salu^name^tation^", {"Mr", "", ""}, "^salutation^"},
        // Codes are case-sensitive; other text between carets stays.
        {"^Name^ ^NAME^ ^other^", {"Mr", "B", "Ann"}, "^Name^ ^NAME^ ^other^"},
    };
    // Streaming the template text after each check names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(TemplateCodes::substitute(QString::fromUtf8(c.text), c.who), QString::fromUtf8(c.expected)) << c.text;
    // Only an exact lowercase code counts as personalising; a wrongly cased code next to an
    // unknown one gives false.
    EXPECT_TRUE(TemplateCodes::isPersonalised(QStringLiteral("x ^shortname^")));
    EXPECT_FALSE(TemplateCodes::isPersonalised(QStringLiteral("x ^Shortname^ ^other^")));
}

TEST(TemplateCodesRule, ChecksDelimitersAndCodes)
{
    // Each pair holds a text and the message problem() should return, where an empty message means
    // the text passes. A lone caret, whether in the middle or at the end, is a delimiter mismatch,
    // while balanced carets around a wrongly cased or unknown word give the code message.
    const std::pair<const char*, const char*> cases[] = {
        {"No codes at all", ""},
        {"Dear ^salutation^ ^shortname^ ^name^", ""},
        {"Price ^ 5", "Template delimiter is non-matching"},
        {"^name^ and ^", "Template delimiter is non-matching"},
        {"Dear ^Name^", "Template codes must be in lowercase and be valid"},
        {"Dear ^surname^", "Template codes must be in lowercase and be valid"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(TemplateCodes::problem(QString::fromUtf8(text)), QString::fromUtf8(message)) << text;
}

class TemplateStoreTest : public ::testing::Test {
protected:
    void SetUp() override { dir.initialise(); }
    // Saves a template with only a subject and a body and returns the record number from save(). A
    // run log is stored only when sent is valid, so the default QDateTime leaves the template
    // unsent.
    int add(const TemplateStore& store, const QString& subject, const QString& body, const QDateTime& sent = {})
    {
        MessageTemplate t;
        t.subject = subject;
        t.message = body;
        const int record = store.save(t);
        if (sent.isValid())
            store.storeRun(record, QStringLiteral("log of ") + subject, sent);
        return record;
    }
    TestDataDir dir;
};

TEST_F(TemplateStoreTest, SubjectsAreUniqueAmongUnsentTemplatesOnly)
{
    // Both kinds run against the fixture's data in one test. The duplicate message names the kind:
    // "SMS" for Sms and "e-mail" for Email.
    for (TemplateKind kind : {TemplateKind::Email, TemplateKind::Sms}) {
        TemplateStore store(kind);
        const QString word = kind == TemplateKind::Sms ? QStringLiteral("SMS") : QStringLiteral("e-mail");
        const int unsent = add(store, QStringLiteral("Spring offer"), QStringLiteral("body"));
        add(store, QStringLiteral("Winter offer"), QStringLiteral("body"), QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
        // The subject is trimmed before comparison, so surrounding spaces still collide with the
        // unsent "Spring offer". The second argument names a record to leave out of the check, as
        // the next line shows; 0 leaves none out here.
        EXPECT_EQ(store.subjectProblem(QStringLiteral("  Spring offer "), 0), QStringLiteral("Duplicate ") + word + " subject found");
        EXPECT_EQ(store.subjectProblem(QStringLiteral("Spring offer"), unsent), QString()) << "the template itself";
        EXPECT_EQ(store.subjectProblem(QStringLiteral("Winter offer"), 0), QString()) << "a sent one may share";
        EXPECT_EQ(store.subjectProblem(QStringLiteral("spring offer"), 0), QString()) << "exact comparison";
        EXPECT_EQ(store.subjectProblem(QStringLiteral("   "), 0), store.kindWord() + " subject cannot be blank");
    }
}

TEST_F(TemplateStoreTest, ListsUnsentFirstThenSentByDate)
{
    TemplateStore store(TemplateKind::Email);
    // Templates go in out of date order, with the draft last, so the expected order can only come
    // from sorting: unsent first, then sent ones by ascending date, 2025 before 2026.
    add(store, QStringLiteral("late"), QStringLiteral("b"), QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    add(store, QStringLiteral("early"), QStringLiteral("b"), QDateTime(QDate(2025, 3, 1), QTime(8, 0)));
    add(store, QStringLiteral("draft"), QStringLiteral("b"));
    QStringList order;
    for (const MessageTemplate& t : store.list())
        order << t.subject;
    EXPECT_EQ(order, (QStringList{"draft", "early", "late"}));
    EXPECT_EQ(store.unsent().size(), 1);
}

TEST_F(TemplateStoreTest, AddFromCopiesASentHtmlTemplateWithoutDateLogOrHtmlFlag)
{
    TemplateStore store(TemplateKind::Email);
    MessageTemplate t;
    t.subject = QStringLiteral("Newsletter");
    t.message = QStringLiteral("<html><body><b>Hello ^name^</b></body></html>");
    t.files = QStringLiteral("a.pdf\n");
    const int sent = store.save(t);
    // The recipient is written with raw SQL to the email table, which shows that addFrom reads the
    // to field from the stored row.
    SqlQuery("UPDATE email SET emailto = 'GROUP1' WHERE record = :r").bind(":r", sent).exec();
    store.storeRun(sent, QStringLiteral("Sent to 3 contacts"), QDateTime(QDate(2026, 2, 2), QTime(10, 30)));
    // The message starts with an html tag; the copy below shows that save() is what sets this
    // flag.
    ASSERT_TRUE(store.load(sent).html);

    // addFrom appends " (Re-Send)" to the subject and keeps the message, files and recipient, but
    // drops the sent date and the log.
    const int copy = store.addFrom(sent);
    const MessageTemplate c = store.load(copy);
    EXPECT_EQ(c.subject, "Newsletter (Re-Send)");
    EXPECT_EQ(c.message, t.message);
    EXPECT_EQ(c.files, t.files);
    EXPECT_EQ(c.to, "GROUP1");
    EXPECT_FALSE(c.isSent());
    EXPECT_TRUE(c.log.isEmpty());
    EXPECT_FALSE(c.html) << "set again only when the copy is saved";
    store.save(c);
    EXPECT_TRUE(store.load(copy).html);
}

TEST_F(TemplateStoreTest, MessagesAndAttachmentsAreChecked)
{
    TemplateStore sms(TemplateKind::Sms);
    EXPECT_EQ(sms.messageProblem(QString()), "Message cannot be blank");
    EXPECT_EQ(sms.messageProblem(QStringLiteral("Hi ^Name^")), "Template codes must be in lowercase and be valid");
    // A message of 160 characters raises no problem.
    EXPECT_EQ(sms.messageProblem(QString(160, QLatin1Char('x'))), QString());

    QTemporaryDir tmp;
    const QString present = tmp.filePath(QStringLiteral("price list.pdf"));
    // An empty file is enough here, because attachmentProblem is checked only for whether each
    // listed path exists as a file.
    QFile f(present);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Attachment paths are given one per line.
    EXPECT_EQ(TemplateStore::attachmentProblem(present + "\n\n"), QString()) << "empty lines are ignored";
    EXPECT_EQ(TemplateStore::attachmentProblem(present + "\n" + tmp.filePath("gone.pdf")), "Some files are not present");
    EXPECT_EQ(TemplateStore::attachmentProblem(tmp.path()), "Some files are not present") << "a folder is no file";
}

TEST(SpellCheckerTest, FindsWordsSuggestsAndLearnsForGood)
{
    QTemporaryDir tmp;
    // The conf subfolder is not created here, so storing a learned word has to work without that
    // folder existing beforehand.
    const QString words = tmp.filePath(QStringLiteral("conf/spell-words.txt"));
    {
        SpellChecker checker({}, words);
        ASSERT_TRUE(checker.isAvailable()) << "hunspell-en-gb is installed";
        EXPECT_TRUE(checker.isCorrect(QStringLiteral("colour")));
        // Markup, a template code, an e-mail address and an entity surround exactly one
        // misspelling and one unknown name.
        const QString text = QStringLiteral("<p class=\"x\">Dear ^name^, the colour is recieved at info@zephrax.com &amp; Zephrix.</p>");
        const SpellChecker::Word w = checker.nextMisspelt(text, 0);
        ASSERT_TRUE(w.isValid());
        EXPECT_EQ(w.text, "recieved");
        // start and length are offsets into the whole text, so mid() gets the same word back.
        EXPECT_EQ(text.mid(w.start, w.length), "recieved");
        EXPECT_TRUE(checker.suggestions(w.text).contains("received"));
        // The search resumes just past the end of the first word.
        const SpellChecker::Word next = checker.nextMisspelt(text, w.start + w.length);
        ASSERT_TRUE(next.isValid());
        EXPECT_EQ(next.text, "Zephrix") << "tags, codes, addresses and entities are skipped";
        EXPECT_TRUE(checker.addToPersonal(QStringLiteral("Zephrix")));
        // Once the name is learned, a search from its start finds nothing further.
        EXPECT_FALSE(checker.nextMisspelt(text, next.start).isValid());
    }
    SpellChecker again({}, words);
    EXPECT_TRUE(again.isCorrect(QStringLiteral("Zephrix"))) << "learned words live in the user's file";
    // ignoreAll is shown to take effect within this same checker instance.
    again.ignoreAll(QStringLiteral("Qwzx"));
    EXPECT_TRUE(again.isCorrect(QStringLiteral("Qwzx")));
}
