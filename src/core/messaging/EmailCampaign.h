#pragma once
#include "core/messaging/CurlMailSession.h"
#include "core/messaging/MailServerSettings.h"
#include "core/messaging/SendingJob.h"
#include "core/messaging/TemplateStore.h"
#include <QElapsedTimer>

class QSqlDatabase;

namespace zephra {

class MimeMessage;
class SqlQuery;

// What one e-mail run needs: the template, the server and the preferences' choices.
struct EmailCampaignOptions {
    QString dataDir;
    MessageTemplate message;
    MailServerSettings server;
    QString from;        // prefer.mainemailfrom: the sender of every message
    QString bccTo;       // prefer.mainemailto: the visible recipient of blind-copy messages
    QString unsubscribe; // prefer.counsubemail
    bool personalised = true;
    int maxBcc = 50; // the form's spin; 0 means 200
    int pauseCount = 30;
    int pauseSecs = 2;
    bool skipSent = false;

    // The preferences of the process-wide data store (the mail server, the addresses, the
    // pause and the form's two choices) with the template `record` loaded.
    static EmailCampaignOptions fromPreferences(int record);
    // Writes the form's two choices back (`emailonebyone`, `maxbcc`).
    static void saveChoices(bool personalised, int maxBcc);
};

// Sends one e-mail template to the selected contacts that accept e-mail: one message per
// contact with the template codes filled in (personalised), or one message to the preferences'
// "To" address with the contacts as blind copies, in batches. One connection serves the run;
// a personalised run disconnects, waits and reconnects after every `pauseCount` messages.
// Each contact is marked processed once the server has taken its message; a contact without
// a usable address, or one the server refuses, is logged and passed over. Only a connection
// that cannot be made, made again or is lost fails a personalised run.
class EmailCampaign : public SendingJob {
    Q_OBJECT
public:
    enum class Check { Ready, CodesWithoutPersonalising, NoCodesToPersonalise };

    explicit EmailCampaign(EmailCampaignOptions options, QObject* parent = nullptr);
    ~EmailCampaign() override;
    SendOutcome run() override;

    // The checks before a run (the form shows the warning or asks the question).
    static Check check(const QString& body, bool personalised);
    static QString checkText(Check check);
    // n " e-mail message(s), " f " file(s) attached and " b " BCC(s) sent".
    static QString summaryText(int messages, int files, int bcc);
    // Every occurrence of the unsubscribe address (any case) followed by
    // "?subject=UNSUB:%20" and the recipient's address.
    static QString unsubscribeRewrite(const QString& body, const QString& unsubscribe, const QString& email);
    // The BCC batch size of the spin value: 0 means 200.
    static int batchSize(int spin) { return spin <= 0 ? 200 : spin; }
    // The plain address of a contact's e-mail field ("Name <a@b.com>" gives a@b.com); empty
    // when it is not a valid address.
    static QString usableAddress(const QString& text);
    // The refusal when the preferences' sender address is not usable.
    static QString badSenderText()
    {
        return QStringLiteral("The sender address (E-Mail From) in the preferences is not a valid e-mail address");
    }

private:
    struct Recipient;
    struct Batch;
    void say(const QString& line);
    void status(qint64 row, const QString& text);
    QList<Recipient> loadRecipients(QSqlDatabase db);
    QList<QByteArray> loadAttachments();
    bool stopRequested();
    void sendPersonal(CurlMailSession& session, const MimeMessage& base, const Recipient& who);
    void pauseAndReconnect(CurlMailSession& session, qint64 row);
    // A connection that could not be made: a stop, or a failed run.
    void endWithoutConnection(const CurlMailSession::Result& r);
    void sendBatch(CurlMailSession& session, const MimeMessage& base, Batch& batch, const QString& label, bool last);
    // Marks the contacts whose message the server has just taken, in one short transaction,
    // before anything else is sent: a run killed at any moment leaves no message the server
    // took unmarked, but for the instant of that transaction. The marks are quick commits
    // (safe when the program dies), made durable against a power cut at least every quarter
    // of a second and by settleMarks() before a pause and at the end.
    void markSent(const QList<int>& records);
    void settleMarks();

    EmailCampaignOptions m_o;
    SendOutcome m_out;
    QString m_status;
    qint64 m_rows = 0;
    qint64 m_row = 0;
    int m_sincePause = 0;
    int m_graceMs = 1000;
    bool m_failed = false;
    bool m_aborted = false;
    QElapsedTimer m_stopSeen;
    QString m_connection;
    SqlQuery* m_mark = nullptr;
    QElapsedTimer m_sinceDurable;
    int m_quickMarked = 0; // the last contact marked by a quick commit since the durable one; 0 when none
    bool m_quickMode = false;
    QString m_sender; // the envelope sender: the preferences' address alone
};

} // namespace zephra
