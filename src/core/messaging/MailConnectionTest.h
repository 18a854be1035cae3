#pragma once
#include "core/messaging/MailServerSettings.h"
#include "core/base/LongJob.h"

namespace zephra {

// The connection test of the preferences: a POP3 pass that logs in, then an SMTP pass that
// connects and says EHLO. The SMTP pass runs whatever the POP3 pass gave. run() blocks for
// the length of both passes; the dialog runs it on a worker thread and listens to the signals.
class MailConnectionTest : public LongJob {
    Q_OBJECT
public:
    enum Pass { Pop3 = 0, Smtp = 1 };

    explicit MailConnectionTest(MailServerSettings settings, QObject* parent = nullptr);
    void run();

    // The status line texts: "Test Connecting POP3...Please wait", "...Successful!", "...Fail!".
    static QString waitText(Pass pass);
    static QString resultText(Pass pass, bool ok);

Q_SIGNALS:
    void passStarted(int pass);
    // `detail` is empty on success, otherwise what failed and the server's last reply.
    void passFinished(int pass, bool ok, const QString& detail);
    void finished();

private:
    MailServerSettings m_settings;
};

} // namespace zephra
