/*
 * Sends one SMS template to the selected contacts through the configured gateway. run opens its
 * own DataStore, loads the template and the gateway account, and builds the recipient list,
 * honouring consent and "Skip Sent". It then checks the balance against the cost and hands off to
 * sendByUrl (one HTTP request per contact) or sendByLogin (a session login, then batches). Each
 * attempt is written to DeliveryRecords as it happens, and at the end the log, stamp and
 * partly-sent note go to TemplateStore. A Run holds the state the steps share, and every status
 * line passes through addLine, which masks the password.
 */
#include "core/messaging/SmsCampaign.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/messaging/SendingJob.h"
#include "core/messaging/SmsGatewayStore.h"
#include "core/messaging/SmsHttpClient.h"
#include "core/messaging/SmsProtocol.h"
#include "core/messaging/TemplateCodes.h"
#include "core/base/SecretBox.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "core/base/Text.h"
#include <QUrl>
#include <atomic>
#include <memory>

namespace zephra {
namespace {
// Gives each run's DataStore a distinct name suffix, so the third run uses "zephra-sms-3". It is
// atomic so that runs started from different threads never draw the same number.
std::atomic<int> g_smsCampaignRuns{0};

QString smsStamp()
{
    return Clock::now().toString(DateFormat() + QStringLiteral(" hh:mm:ss"));
}

QString smsContacts(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" contact") : QStringLiteral(" contacts"));
}
} // namespace

// An empty number marks a handphone that did not normalise; such a contact stays in the list and
// is reported when sending.
struct SmsCampaign::Recipient {
    int record = 0;
    QString name;
    QString hphone;
    TemplateRecipient codes;
    QString number; // the normalised number, empty when not valid
};

// The state of one run, kept on the heap for the run's length. The opened password is held so
// every log line and reply can be masked.
struct SmsCampaign::Run {
    QSqlDatabase db;
    SmsGateway gateway;
    QString password;
    QString message; // the template's text, trimmed
    QString subject;
    QList<Recipient> rows;
    Result result;
    SmsHttpClient http;
};

SmsCampaign::SmsCampaign(const QString& dataDir, int templateRecord, bool skipSent, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_template(templateRecord), m_skipSent(skipSent)
{
}

QString SmsCampaign::sentText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" SMS message sent") : QStringLiteral(" SMS messages sent"));
}

void SmsCampaign::addLine(Run& run, const QString& line)
{
    // Whatever a line quotes (an address, an error), the password never shows.
    const QString masked = SmsProtocol::maskSecret(line, run.password, run.gateway.spaceSep);
    run.result.log << masked;
    Q_EMIT logLine(masked);
}

void SmsCampaign::addInvalid(Run& run, const Recipient& contact)
{
    ++run.result.invalid;
    addLine(run, QStringLiteral("Handphone # ") + contact.hphone + QStringLiteral(" for ") + contact.name +
                     QStringLiteral(" not valid"));
}

// Each attempt is recorded at once as its own delivery under the template's SMS key. The reply is
// simplified and has the password masked before it is stored.
void SmsCampaign::recordDelivery(Run& run, const Recipient& contact, bool accepted, const QString& reply,
                                 const QString& transaction)
{
    Delivery d;
    d.contact = contact.record;
    d.address = contact.number;
    d.subject = run.subject;
    d.messageId = transaction;
    d.outcome = accepted ? DeliveryRecords::accepted() : DeliveryRecords::refused();
    d.reply = SmsProtocol::maskSecret(reply.simplified(), run.password, run.gateway.spaceSep);
    d.at = Clock::now();
    DeliveryRecords::record(run.db, DeliveryKey::sms(m_template), {d});
}

SmsCampaign::Result SmsCampaign::run()
{
    const int runNo = ++g_smsCampaignRuns;
    DataStore store(m_dataDir, L("zephra-sms-") + QString::number(runNo));
    store.open();
    auto run = std::make_unique<Run>();
    Run& r = *run;
    Result& res = r.result;
    r.db = store.db();
    // Marks the run Refused, adds the warning box and returns a copy of the result; nothing is
    // logged or stored.
    auto refuse = [&res](const QString& text) {
        res.outcome = Result::Outcome::Refused;
        res.messages.append({QStringLiteral("warning"), text});
        return res;
    };

    // 1. The message.
    SqlQuery tpl(r.db, L("SELECT smsmess, smssubject, partsent FROM sms WHERE record = :r"));
    tpl.bind(L(":r"), m_template).exec();
    if (!tpl.next())
        return refuse(QStringLiteral("The SMS message cannot be found"));
    const QString stored = tpl.value(0).toString();
    r.subject = tpl.value(1).toString();
    MessageTemplate before;
    before.partSent = tpl.value(2).toInt();
    // The length is checked on the stored text before trimming, so leading and trailing spaces
    // count toward kMaxLength.
    if (stored.size() > kMaxLength)
        return refuse(tooLongMessage());
    r.message = stored.trimmed();

    // 2. The gateway and its account.
    r.gateway = SmsGatewayStore::load(r.db, SmsGatewayStore::preferencesGateway(r.db));
    // No gateway is configured, so the run returns NoGateway without a message box.
    if (r.gateway.record <= 0) {
        res.outcome = Result::Outcome::NoGateway;
        return res;
    }
    // The separator is filled in before any masking or encoding uses it.
    if (r.gateway.spaceSep.isEmpty())
        r.gateway.spaceSep = SmsGatewayStore::defaultSpaceSep();
    if (r.gateway.userId.trimmed().isEmpty() || r.gateway.storedPass.isEmpty())
        return refuse(noAccountMessage());
    // The password is kept sealed; if it cannot be opened, the run is refused with the box's own
    // error.
    const SecretBox::Opened pass = SecretBox::open(r.gateway.storedPass);
    if (!pass.ok)
        return refuse(pass.error);
    r.password = pass.value;

    // 3. The recipients: the selected contacts by company name, then contact name.
    Q_EMIT progress(0, 0, QStringLiteral("Checking..."));
    // Only this template's marks count for "Skip Sent".
    const QSet<int> marked = DeliveryRecords::marked(r.db, DeliveryKey::sms(m_template));
    // The WHERE on b.selected drops companies without a contact, despite the LEFT JOIN.
    SqlQuery sel(r.db, L("SELECT b.record, b.name, b.hphone, b.processed, b.salutation, b.shortname, b.procsms "
                         "FROM company a LEFT JOIN contact b ON (a.record = b.corecno) "
                         "WHERE b.selected = :bTrue ORDER BY a.name, b.name, b.record"));
    sel.bind(L(":bTrue"), QVariant(true)).exec();
    while (sel.next()) {
        const QVariant consent = sel.value(6);
        // A NULL procsms counts as consent; only an explicit false leaves the contact out.
        if (!consent.isNull() && !consent.toBool()) {
            ++res.withoutConsent;
            continue;
        }
        // Consent is tested first, so a contact with no consent who was already sent counts in
        // withoutConsent only.
        if (m_skipSent && marked.contains(sel.value(0).toInt())) {
            ++res.skippedSent;
            continue;
        }
        Recipient c;
        c.record = sel.value(0).toInt();
        c.name = sel.value(1).toString();
        c.hphone = sel.value(2).toString();
        c.codes = {sel.value(4).toString(), sel.value(5).toString(), c.name};
        // Invalid numbers stay in rows and so count in recipients and in the cost below.
        c.number = SmsProtocol::normaliseNumber(c.hphone);
        r.rows << c;
    }
    res.recipients = int(r.rows.size());
    const QString sentAt = QStringLiteral("Job started at ") + smsStamp();
    auto leftOutLines = [&] {
        if (res.withoutConsent > 0)
            addLine(r, smsContacts(res.withoutConsent) + QStringLiteral(" left out: no consent to receive SMS"));
        if (res.skippedSent > 0)
            addLine(r, SendingJob::alreadySentText(res.skippedSent));
    };
    // With nobody to send to, no gateway is contacted and nothing is stored with the template.
    if (r.rows.isEmpty()) {
        leftOutLines();
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
        res.outcome = Result::Outcome::NoContacts;
        res.messages.append({QStringLiteral("warning"), noContactsMessage()});
        res.messages.append({QStringLiteral("info"), sentText(0)});
        return res;
    }

    // 4. Connecting: the cost of the run.
    Q_EMIT progress(0, 0, QStringLiteral("Connecting..."));
    addLine(r, sentAt);
    addLine(r, QStringLiteral("Connecting to SMS gateway..."));
    leftOutLines();
    const bool login = SmsProtocol::isLoginProtocol(r.gateway.code);
    // Cost is rows times the per-SMS cost, rounded to cents: 3 rows at 0.05 gives 0.15, invalid
    // numbers included.
    res.cost = RoundAmount(double(r.rows.size()) * r.gateway.cost, 2);

    // 5. The balance.
    r.http.setTimeouts(m_options.connectTimeoutMs, m_options.requestTimeoutMs);
    // Login gateways, and gateways without a credit URL, get a balance of 999999.99, so step 6
    // passes unless the cost is larger.
    if (login || r.gateway.creditUrl.trimmed().isEmpty()) {
        res.balance = 999999.99;
    } else {
        const QString path = SmsProtocol::fillAccount(r.gateway.creditUrl, r.gateway.userId, r.password,
                                                      r.gateway.alias, r.gateway.spaceSep);
        const QString url = SmsProtocol::requestUrl(r.gateway.server, path);
        // Uses the connect and request time-outs set just above.
        const SmsHttpClient::Reply reply = r.http.post(url);
        // The address is shown as sent, its password masked (addLine masks every line).
        if (!reply.ok) {
            // Without an answer the balance is unknown, not zero: say what went wrong.
            addLine(r, QStringLiteral("Credit check failed - ") + reply.error + QStringLiteral(" (") + url + QLatin1Char(')'));
            const QString text = unreachableMessage(r.gateway.server, reply.error);
            Q_EMIT progress(0, 0, QStringLiteral("Error"));
            addLine(r, text);
            res.outcome = Result::Outcome::Unreachable;
            res.messages.append({QStringLiteral("warning"), text});
            res.messages.append({QStringLiteral("info"), sentText(0)});
            return res;
        }
        res.balance = SmsProtocol::parseBalance(reply.body);
    }
    addLine(r, QStringLiteral("Current Balance: ") + SmsProtocol::formatAmount(res.balance));
    addLine(r, QStringLiteral("Cost of ") + QString::number(r.rows.size()) + QStringLiteral(" SMS: ") +
                   SmsProtocol::formatAmount(res.cost));

    // 6. Not enough credit: nothing is sent.
    if (res.balance < res.cost) {
        Q_EMIT progress(0, 0, QStringLiteral("Error"));
        addLine(r, insufficientMessage());
        res.outcome = Result::Outcome::InsufficientBalance;
        res.messages.append({QStringLiteral("warning"), insufficientMessage()});
        res.messages.append({QStringLiteral("info"), sentText(0)});
        return res;
    }

    // 7. Sending.
    Q_EMIT progress(0, r.rows.size(), QStringLiteral("Building..."));
    addLine(r, QStringLiteral("Building SMS messages..."));
    // Only sendByLogin can return false; sendByUrl always returns true.
    const bool ok = login ? sendByLogin(r) : sendByUrl(r);

    // 8. The end of the run.
    const qint64 total = r.rows.size();
    // Only sendByUrl counts transport failures.
    if (res.transportFailures > 0)
        addLine(r, QString::number(res.transportFailures) + QStringLiteral(" of ") + QString::number(total) +
                       QStringLiteral(" SMS requests did not reach the gateway (see the lines above)"));
    QDateTime stamp;
    const QDateTime ended = Clock::now();
    if (!ok) {
        Q_EMIT progress(0, total, QStringLiteral("Completed"));
        addLine(r, QStringLiteral("Job could not be carried out"));
        res.outcome = Result::Outcome::Failed;
    } else {
        addLine(r, QStringLiteral("Job completed at ") + smsStamp());
        addLine(r, sentText(res.sent));
        Q_EMIT progress(total, total, QStringLiteral("Completed"));
        res.outcome = Result::Outcome::Completed;
    }
    // Stamped when the run reached its end with an SMS accepted (in it, or in the stopped run
    // it continued); a stopped or failed run leaves the template offered, noted as partly sent.
    SendOutcome end;
    // A failure outranks a stop, so a failed run that was also cancelled ends as Failed.
    end.end = !ok ? SendOutcome::End::Failed : res.cancelled ? SendOutcome::End::Aborted : SendOutcome::End::Completed;
    end.accepted = res.sent;
    // The skipped contacts are added back so that marked and recipients count over the same set.
    end.recipients = res.recipients + res.skippedSent;
    end.endedAt = ended;
    // The marks are re-read after sending. Marked is then the skipped contacts, all marked by
    // definition, plus the sent-to rows whose record now carries the mark.
    const QSet<int> markedNow = DeliveryRecords::marked(r.db, DeliveryKey::sms(m_template));
    end.marked = res.skippedSent;
    for (const Recipient& c : r.rows)
        end.marked += markedNow.contains(c.record) ? 1 : 0;
    if (SendingJob::stamps(end, before))
        stamp = ended;
    const std::optional<PartlySent> part = SendingJob::partOf(end);
    // The stamp stays invalid unless stamps() holds; the log is joined with LF here.
    TemplateStore(TemplateKind::Sms).storeRun(r.db, m_template, res.log.join(QLatin1Char('\n')), stamp,
                                              part ? &*part : nullptr);
    // Tells the caller the log and stamp are already stored, so they are not stored again.
    res.stored = true;
    res.sentAt = stamp;

    // 9. The boxes: one summary of the requests that failed, then the count.
    if (res.transportFailures > 0)
        res.messages.append({QStringLiteral("warning"),
                             QString::number(res.transportFailures) + QStringLiteral(" of ") + QString::number(total) +
                                 QStringLiteral(" SMS requests did not reach the gateway. The status lines say why.")});
    // A failed run gets no count box, only the transport warning when there is one.
    if (ok)
        res.messages.append({QStringLiteral("info"), sentText(res.sent)});
    return res;
}

bool SmsCampaign::sendByUrl(Run& r)
{
    Result& res = r.result;
    const SmsGateway& g = r.gateway;
    // A non-empty alias picks the with-alias URL pattern.
    const bool withAlias = !g.alias.isEmpty();
    const QString pattern = SmsProtocol::fillAccount(withAlias ? g.withAliasUrl : g.withoutAliasUrl, g.userId,
                                                     r.password, g.alias, g.spaceSep);
    const bool znaps = SmsProtocol::isZnaps(g.code);
    // Plain text is encoded once. A personalised message is substituted and encoded again for each
    // contact.
    const bool personalised = TemplateCodes::isPersonalised(r.message);
    const QString plainText = SmsProtocol::encodeText(r.message, g.spaceSep);
    const qint64 total = r.rows.size();
    for (qint64 i = 0; i < total; ++i) {
        const Recipient& c = r.rows.at(i);
        // An invalid number sends no request and records no delivery, but progress still advances.
        if (c.number.isEmpty()) {
            addInvalid(r, c);
        } else {
            const QString lead = QStringLiteral("Sending SMS to ") + c.name + QStringLiteral(" (") + c.number +
                                 QStringLiteral(") ... ");
            Q_EMIT progress(i, total, lead);
            const QString text =
                personalised ? SmsProtocol::encodeText(TemplateCodes::substitute(r.message, c.codes), g.spaceSep) : plainText;
            const QString url = SmsProtocol::requestUrl(g.server, SmsProtocol::fillRecipient(pattern, c.number, text));
            const SmsHttpClient::Reply reply = r.http.post(url);
            // A transport failure parses an empty body, so the attempt is never accepted.
            const QString body = reply.ok ? reply.body : QString();
            bool accepted = false;
            QString line = lead;
            if (znaps) {
                const SmsProtocol::ZnapsReply z = SmsProtocol::parseZnaps(body);
                // Acceptance, used for the count and the record, rests on result 200 alone. The
                // status line says OK only when the echoed phone also matches.
                accepted = z.result.toInt() == 200;
                line += QStringLiteral("TranID: ") + z.transaction + QStringLiteral(", Result: ") +
                        (accepted && z.phone == c.number ? QStringLiteral("OK") : QStringLiteral("Not OK"));
            } else {
                const int code = SmsProtocol::parsePlainCode(body);
                accepted = code == 200;
                line += QStringLiteral("Result: (") + QString::number(code) + QStringLiteral(") ") +
                        (accepted ? QStringLiteral("OK") : QStringLiteral("Not OK"));
            }
            if (!reply.ok) {
                // The server and path tell which gateway failed; the query (the message) is left out.
                ++res.transportFailures;
                // The query is removed so the message text is kept out of the line; addLine masks
                // the password anyway.
                line += QStringLiteral(" - ") + reply.error + QStringLiteral(" (") +
                        QUrl(url).adjusted(QUrl::RemoveQuery).toString() + QLatin1Char(')');
            }
            addLine(r, line);
            if (accepted)
                ++res.sent;
            // The transaction is parsed from the body again for the record.
            recordDelivery(r, c, accepted, reply.ok ? body : reply.error,
                           znaps ? SmsProtocol::parseZnaps(body).transaction : QString());
        }
        Q_EMIT progress(i + 1, total, QStringLiteral("Building..."));
        // Cancellation is checked after each contact except the last, so a stop during the last
        // send still ends as Completed.
        if (isCancelled() && i + 1 < total) {
            res.cancelled = true;
            addLine(r, QStringLiteral("User aborted process."));
            break;
        }
    }
    return true;
}

bool SmsCampaign::sendByLogin(Run& r)
{
    Result& res = r.result;
    const SmsGateway& g = r.gateway;
    const qint64 total = r.rows.size();
    QList<int> good; // indexes of the rows with a valid number
    // Invalid numbers are reported before logging in and are never sent.
    for (int i = 0; i < total; ++i) {
        const Recipient& c = r.rows.at(i);
        if (c.number.isEmpty()) {
            addInvalid(r, c);
        } else {
            good << i;
        }
    }
    // With no valid number there is no login; the run completes with nothing sent.
    if (good.isEmpty())
        return true;

    // The login: the user ID and the SHA-1 of the password.
    r.http.setTimeouts(m_options.connectTimeoutMs, m_options.loginTimeoutMs);
    r.http.setFollowRedirects(true);
    Q_EMIT progress(0, total, QStringLiteral("Logging in ... "));
    const SmsHttpClient::Reply loginReply = r.http.post(
        g.loginUrl, SmsProtocol::formBody({{QStringLiteral("username"), g.userId},
                                           {QStringLiteral("password"), SmsProtocol::sha1Hex(r.password)}}));
    const SmsProtocol::Pairs loginPairs = SmsProtocol::readXmlPairs(loginReply.ok ? loginReply.body : QString());
    // A transport failure yields no pairs, so statusOk fails and the run ends as failed before any
    // batch.
    if (!SmsProtocol::statusOk(loginPairs)) {
        addLine(r, QStringLiteral("Logging in ... Not OK") +
                       (loginReply.ok ? QString() : QStringLiteral(" - ") + loginReply.error));
        return false;
    }
    addLine(r, QStringLiteral("Logging in ... OK"));
    const QString session = SmsProtocol::pairValue(loginPairs, QStringLiteral("sessionid"));

    // The batches: 10 numbers, or one when the message is personalised.
    const bool personalised = r.message.contains(QLatin1Char('^'));
    const int batchSize = personalised ? 1 : 10;
    // With 23 valid numbers the batches are 10, 10 and 3; a personalised message sends 23 single
    // requests.
    for (int from = 0; from < good.size(); from += batchSize) {
        const QList<int> batch = good.mid(from, batchSize);
        QStringList numbers;
        for (int i : batch)
            numbers << SmsProtocol::localNumber(r.rows.at(i).number);
        const QString text =
            personalised ? TemplateCodes::substitute(r.message, r.rows.at(batch.first()).codes) : r.message;
        const QString lead = QStringLiteral("Sending SMS to ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" ... ");
        Q_EMIT progress(batch.first(), total, lead);
        const SmsHttpClient::Reply reply =
            r.http.post(g.sendUrl, SmsProtocol::formBody({{QStringLiteral("sessionid"), session},
                                                          {QStringLiteral("msgtype"), QStringLiteral("text")},
                                                          {QStringLiteral("message"), text},
                                                          {QStringLiteral("to"), numbers.join(QStringLiteral(", "))}}));
        const bool ok = reply.ok && SmsProtocol::statusOk(SmsProtocol::readXmlPairs(reply.body));
        addLine(r, lead + (ok ? QStringLiteral("OK") : QStringLiteral("Not OK")) +
                       (reply.ok ? QString() : QStringLiteral(" - ") + reply.error));
        // Every number in the batch is recorded with the batch's single result.
        for (int i : batch)
            recordDelivery(r, r.rows.at(i), ok, reply.ok ? reply.body : reply.error);
        // The first failed batch fails the run; later batches are never sent, and the earlier ones
        // stay counted.
        if (!ok)
            return false;
        res.sent += int(batch.size());
        Q_EMIT progress(batch.last() + 1, total, QStringLiteral("Building..."));
        // Cancellation is checked between batches, not after the last one.
        if (isCancelled() && from + batchSize < good.size()) {
            res.cancelled = true;
            addLine(r, QStringLiteral("User aborted process."));
            break;
        }
    }
    return true;
}

QString SmsCampaign::unreachableMessage(const QString& server, const QString& why)
{
    QString host = server.trimmed();
    // An empty server name or reason is replaced by placeholder text so the sentence always reads
    // whole.
    if (host.isEmpty())
        host = QStringLiteral("(no server named)");
    return QStringLiteral("The SMS gateway %1 could not be reached: %2").arg(host, why.isEmpty() ? QStringLiteral("no answer") : why);
}

} // namespace zephra
