/*
 * Runs a POP3 pass and then an SMTP pass, each with a fresh CurlMailSession, emitting passStarted
 * and passFinished for each and finished at the end. Cancellation is checked before each pass and
 * handed to the session for checks while it runs.
 */
#include "core/messaging/MailConnectionTest.h"
#include "core/messaging/CurlMailSession.h"
#include <algorithm>

namespace zephra {
namespace {
QString mailPassName(MailConnectionTest::Pass pass)
{
    return pass == MailConnectionTest::Pop3 ? QStringLiteral("POP3") : QStringLiteral("SMTP");
}
} // namespace

MailConnectionTest::MailConnectionTest(MailServerSettings settings, QObject* parent)
    : LongJob(parent), m_settings(std::move(settings))
{
    // A test that has not connected and logged in within half a minute reports a failure.
    m_settings.timeoutSecs = std::min(m_settings.timeoutSecs, 30);
    // The connect timeout never exceeds the capped overall timeout.
    m_settings.connectTimeoutSecs = std::min(m_settings.connectTimeoutSecs, m_settings.timeoutSecs);
}

QString MailConnectionTest::waitText(Pass pass)
{
    return QStringLiteral("Test Connecting ") + mailPassName(pass) + QStringLiteral("...Please wait");
}

QString MailConnectionTest::resultText(Pass pass, bool ok)
{
    return QStringLiteral("Test Connecting ") + mailPassName(pass) +
           (ok ? QStringLiteral("...Successful!") : QStringLiteral("...Fail!"));
}

void MailConnectionTest::run()
{
    for (Pass pass : {Pop3, Smtp}) {
        Q_EMIT passStarted(pass);
        CurlMailSession session(m_settings);
        session.setCancelCheck([this] { return isCancelled(); });
        CurlMailSession::Result r;
        // A cancelled test still emits both passes, each failing with "Cancelled" without
        // connecting.
        if (isCancelled()) {
            r.error = QStringLiteral("Cancelled");
        } else {
            r = pass == Pop3 ? session.testPop3() : session.testSmtp();
        }
        Q_EMIT passFinished(pass, r.ok, r.ok ? QString() : r.detail());
    }
    Q_EMIT finished();
}

} // namespace zephra
