/*
 * Sends one test copy of a campaign message to a typed address. run() checks the test and sender
 * addresses, builds a MimeMessage from the campaign's subject, attachments and body, then connects
 * and sends through a CurlMailSession. Each step goes through say(), which adds it to the result
 * log and emits logLine. run() resets the result first, so the same object can be run again.
 */
#include "core/messaging/TestMailSend.h"
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/MimeMessage.h"
#include "core/base/Clock.h"
#include "core/base/EmailAddress.h"

namespace zephra {

TestMailSend::TestMailSend(EmailCampaignOptions options, PreviewContact contact, QString to, QObject* parent)
    : LongJob(parent), m_o(std::move(options)), m_contact(std::move(contact)), m_to(std::move(to))
{
}

QString TestMailSend::addressProblem(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Type the address the test message goes to");
    if (!EmailAddress::parse(text).isValid())
        return QStringLiteral("\"") + MimeMessage::oneLine(text) + QStringLiteral("\" is not a valid e-mail address");
    return {};
}

void TestMailSend::say(const QString& line)
{
    m_result.log << line;
    Q_EMIT logLine(line);
}

TestMailSend::Result TestMailSend::run()
{
    m_result = Result{};
    // Each failure records its text, logs it and returns the result as it stands.
    auto fail = [this](const QString& text) {
        m_result.ok = false;
        m_result.text = text;
        say(text);
        return m_result;
    };
    if (const QString problem = addressProblem(m_to); !problem.isEmpty())
        return fail(problem);
    const EmailAddress to = EmailAddress::parse(m_to.trimmed());
    const EmailAddress sender = EmailAddress::parse(m_o.from.trimmed());
    if (!sender.isValid())
        return fail(EmailCampaign::badSenderText());

    // The contact's message, but addressed to the test address (which the unsubscribe
    // request names).
    const MessageComposer composer(m_o.message.message, m_o.unsubscribe);
    QStringList missing;
    MimeMessage message;
    message.setFrom(sender.address(), sender.name());
    message.setSubject(m_o.message.subject);
    message.setAttachments(MessagePreview::attachmentParts(m_o.message.files, &missing));
    message.setTo(to.address(), to.name());
    // A personalised run fills in the codes for the preview contact with the test address as
    // recipient; otherwise the shared body is used.
    MessageComposer::apply(message, m_o.personalised ? composer.personal({m_contact.salutation, m_contact.shortname,
                                                                          m_contact.name},
                                                                         to.address())
                                                     : composer.shared());
    // Missing attachments are logged but don't stop the send.
    for (const QString& path : missing)
        say(QStringLiteral("Attachment left out, file not found: ") + path);

    Q_EMIT progress(0, 1, QStringLiteral("Connecting..."));
    say(QStringLiteral("Connecting to mail server ..."));
    CurlMailSession session(m_o.server);
    // The session polls this job's cancel flag, so cancelling can stop the connect or the send.
    session.setCancelCheck([this] { return isCancelled(); });
    CurlMailSession::Result r = session.connect();
    if (r.ok) {
        Q_EMIT progress(0, 1, QStringLiteral("Sending..."));
        say(QStringLiteral("Sending the test message to ") + to.address() + QStringLiteral(" ... "));
        r = session.send(sender.address(), {to.address()}, message.toBytes(Clock::now()));
    }
    // Disconnect runs whether or not the connect succeeded, and progress reaches 1 of 1 before the
    // result is judged.
    session.disconnect();
    Q_EMIT progress(1, 1, QString());
    if (r.wasCancelled())
        return fail(QStringLiteral("The test message was not sent: stopped."));
    // A refused recipient counts as a failure even when ok is set, and its reason is preferred
    // over the session's own message.
    if (!r.ok || !r.refused.isEmpty()) {
        const QString why = !r.refused.isEmpty() ? r.refused.first().second : r.oneLine();
        return fail(QStringLiteral("The test message could not be sent - ") + why);
    }
    m_result.ok = true;
    // The contact's name is mentioned only for a stored contact (record above 0).
    m_result.text = QStringLiteral("Test message sent to ") + to.address() +
                    (m_contact.record > 0 ? QStringLiteral(", filled in for ") + m_contact.name : QString());
    say(m_result.text);
    return m_result;
}

} // namespace zephra
