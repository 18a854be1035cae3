// Runs of `zephra-cli mailbox process` as processes of their own on one register (the file,
// or a server database with ZEPHRA_TEST_ENGINE=postgres): one killed in the middle and run
// again, two at the same moment. Each message's effect is applied once, and a message is
// remembered as read exactly when its effect is stored.
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/security/PreferencesStore.h"
#include "core/startup/BuildStamp.h"
#include "support/MailServers.h"
#include "support/Pop3Mailbox.h"
#include "support/TestDataDir.h"
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace zephra;
using zephra::test::LocalMailServers;
using zephra::test::Pop3Mailbox;
using zephra::test::TestDataDir;

namespace {

// Message i is about contact i: by i % 4 a hard bounce, a soft bounce, an unsubscribe request
// or an ordinary reply.
constexpr int kRunsMessages = 120;
enum class RunsKind { Hard, Soft, Unsubscribe, Reply };

RunsKind runsKind(int i)
{
    return RunsKind(i % 4);
}

QByteArray runsAddress(int i)
{
    return "p" + QByteArray::number(i) + "@example.com";
}

QString runsName(int i)
{
    return QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
}

QByteArray runsMessage(int i)
{
    const QByteArray who = runsAddress(i);
    auto report = [&who](const char* action, const char* status) {
        return "From: MAILER-DAEMON@mail.zephra.test\nTo: news@zephra.test\nSubject: Undelivered Mail Returned to "
               "Sender\nMIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; "
               "boundary=\"R\"\n\n--R\nContent-Type: text/plain\n\nYour message could not be delivered.\n\n--R\n"
               "Content-Type: message/delivery-status\n\nReporting-MTA: dns; mail.zephra.test\n\n"
               "Final-Recipient: rfc822; " +
               who + "\nAction: " + action + "\nStatus: " + status + "\nDiagnostic-Code: smtp; " + status +
               " try later or never\n\n--R--\n";
    };
    switch (runsKind(i)) {
    case RunsKind::Hard:
        return report("failed", "5.1.1");
    case RunsKind::Soft:
        return report("delayed", "4.4.1");
    case RunsKind::Unsubscribe:
        return "From: <" + who + ">\nTo: news@zephra.test\nSubject: UNSUB: " + who + "\n\nPlease stop.\n";
    case RunsKind::Reply:
        break;
    }
    return "From: <" + who + ">\nTo: news@zephra.test\nSubject: Re: Spring offer\n\nCall me.\n";
}

class MailboxRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.initialise();
        ASSERT_TRUE(BuildStamp::write(dir.path())); // the companion goes straight to its work
        SqlQuery(QStringLiteral("INSERT INTO company (record, name) VALUES (1, 'Acme')")).exec();
        SqlQuery add(QStringLiteral("INSERT INTO contact (record, corecno, name, email, procemail) "
                                    "VALUES (:r, 1, :n, :e, :y)"));
        QList<Delivery> sent;
        for (int i = 0; i < kRunsMessages; ++i) {
            add.bind(QStringLiteral(":r"), i + 1)
                .bind(QStringLiteral(":n"), QStringLiteral("Person %1").arg(i))
                .bind(QStringLiteral(":e"), QString::fromLatin1(runsAddress(i)))
                .bind(QStringLiteral(":y"), QVariant(true))
                .exec();
            Delivery d;
            d.contact = i + 1;
            d.address = QString::fromLatin1(runsAddress(i));
            d.subject = QStringLiteral("Spring offer");
            d.outcome = DeliveryRecords::accepted();
            d.at = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
            sent << d;
        }
        DeliveryRecords::record(dir.store().db(), DeliveryKey::email(1), sent);
        box = std::make_unique<Pop3Mailbox>(QDir(scratch.path()).filePath(QStringLiteral("inbox")));
        for (int i = 0; i < kRunsMessages; ++i)
            box->add(runsName(i), runsMessage(i));
    }

    void startMailbox()
    {
        ASSERT_TRUE(box->start());
        QVariantMap prefs;
        prefs.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        prefs.insert(QStringLiteral("port"), box->port());
        prefs.insert(QStringLiteral("username"), LocalMailServers::pop3User());
        PreferencesStore::save(prefs, {{QStringLiteral("userpass"), LocalMailServers::pop3Password()}});
    }

    std::unique_ptr<QProcess> startRun(const QStringList& extra = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        p->start(QStringLiteral(ZEPHRA_CLI_PATH), QStringList{QStringLiteral("mailbox"), QStringLiteral("process")} + extra);
        p->closeWriteChannel();
        return p;
    }

    // What the register holds about message i: remembered as read, its effect on the contact.
    struct Effect {
        bool remembered = false;
        bool applied = false;
        int soft = 0;
    };
    Effect effectOf(int i)
    {
        Effect e;
        e.remembered = SqlQuery(QStringLiteral("SELECT count(*) FROM mailseen WHERE uid = :u"))
                           .bind(QStringLiteral(":u"), runsName(i))
                           .exec()
                           .scalar()
                           .toInt() > 0;
        SqlQuery q(QStringLiteral("SELECT emailbounced, procemail, softbounces FROM contact WHERE record = :r"));
        q.bind(QStringLiteral(":r"), i + 1).exec();
        if (!q.next())
            return e;
        e.soft = q.value(2).toInt();
        switch (runsKind(i)) {
        case RunsKind::Hard:
            e.applied = !q.value(0).isNull() && !q.value(0).toString().isEmpty();
            break;
        case RunsKind::Soft:
            e.applied = e.soft > 0;
            break;
        case RunsKind::Unsubscribe:
            e.applied = !q.value(1).toBool();
            break;
        case RunsKind::Reply:
            e.applied = e.remembered; // nothing to change
            break;
        }
        return e;
    }

    // Every message is remembered once and acted on once.
    void expectEachOnce()
    {
        EXPECT_EQ(SqlQuery(QStringLiteral("SELECT count(*) FROM mailseen")).scalar().toInt(), kRunsMessages);
        EXPECT_EQ(SqlQuery(QStringLiteral("SELECT count(DISTINCT uid) FROM mailseen")).scalar().toInt(), kRunsMessages);
        for (int i = 0; i < kRunsMessages; ++i) {
            SCOPED_TRACE(runsName(i).toStdString());
            const Effect e = effectOf(i);
            EXPECT_TRUE(e.remembered);
            EXPECT_TRUE(e.applied);
            EXPECT_EQ(e.soft, runsKind(i) == RunsKind::Soft ? 1 : 0) << "a soft bounce counts once";
        }
    }

    TestDataDir dir;
    QTemporaryDir scratch;
    std::unique_ptr<Pop3Mailbox> box;
};

// "H bounces (h hard, s soft), U unsubscribes, ..." -> {h, s, U}
QList<int> runsCounts(const QString& summary)
{
    static const QRegularExpression re(QStringLiteral("\\((\\d+) hard, (\\d+) soft\\), (\\d+) unsubscribe"));
    const QRegularExpressionMatch m = re.match(summary);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

} // namespace

// The server never answers the fetch of one message: the run is killed (SIGKILL) while it
// waits. Every message before is then either remembered with its effect stored or neither;
// the next run does the rest, and deletes only what was acted on.
TEST_F(MailboxRunsTest, ARunKilledInTheMiddleLeavesEachMessageDoneOrNotAndTheNextRunFinishes)
{
    const int heldAt = 61;
    box->holdFirstRetrOf(runsName(heldAt));
    startMailbox();
    const std::unique_ptr<QProcess> run = startRun();
    ASSERT_TRUE(run->waitForStarted(10000));
    const QString held = QStringLiteral("RETR %1").arg(heldAt + 1);
    QElapsedTimer waited;
    waited.start();
    while (!box->commands().contains(held) && waited.elapsed() < 60000 && run->state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(box->commands().contains(held)) << run->readAllStandardError().toStdString();
    // While it waits for the held message, what it took before is stored (the register is not
    // held while the server is waited for); then it is killed.
    auto stored = [] { return SqlQuery(QStringLiteral("SELECT count(*) FROM mailseen")).exec().scalar().toInt(); };
    while (stored() == 0 && waited.elapsed() < 60000 && run->state() == QProcess::Running)
        QThread::msleep(20);
    run->kill();
    ASSERT_TRUE(run->waitForFinished(10000));

    int remembered = 0;
    for (int i = 0; i < kRunsMessages; ++i) {
        SCOPED_TRACE(runsName(i).toStdString());
        const Effect e = effectOf(i);
        EXPECT_EQ(e.remembered, e.applied) << "remembered exactly when its effect is stored";
        if (i >= heldAt) {
            EXPECT_FALSE(e.remembered);
        }
        remembered += e.remembered ? 1 : 0;
    }
    EXPECT_GT(remembered, 0);

    const std::unique_ptr<QProcess> again = startRun({QStringLiteral("--delete")});
    ASSERT_TRUE(again->waitForFinished(120000));
    ASSERT_EQ(again->exitCode(), 0) << again->readAllStandardError().toStdString();
    expectEachOnce();
    QStringList replies;
    for (int i = 0; i < kRunsMessages; ++i)
        if (runsKind(i) == RunsKind::Reply)
            replies << runsName(i);
    EXPECT_EQ(box->names(), replies) << "only the messages acted on are deleted";
}

// Two runs started together, the server slow enough that they read the same messages: the
// register takes each message's effect once, and between them the runs count each once.
TEST_F(MailboxRunsTest, TwoRunsAtTheSameMomentActOnEachMessageOnce)
{
    box->setRetrDelay(5);
    startMailbox();
    const std::unique_ptr<QProcess> one = startRun();
    const std::unique_ptr<QProcess> two = startRun();
    QList<int> total{0, 0, 0};
    for (QProcess* p : {one.get(), two.get()}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QList<int> counts = runsCounts(QString::fromUtf8(p->readAllStandardOutput()));
        ASSERT_EQ(counts.size(), 3);
        for (int k = 0; k < 3; ++k)
            total[k] += counts[k];
    }
    EXPECT_GT(box->commands().filter(QStringLiteral("RETR")).size(), kRunsMessages)
        << "the two runs read some messages both";
    EXPECT_EQ(total, (QList<int>{kRunsMessages / 4, kRunsMessages / 4, kRunsMessages / 4}));
    expectEachOnce();
}
