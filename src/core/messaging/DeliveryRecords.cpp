/*
 * Keeps two tables in step: `delivery`, a log of every message or label handed over, and
 * `sendmark`, the per-key marks that drive "skip sent", with `contact.processed` kept in line with
 * them. record() logs rows and marks their contacts when the outcome was accepted or printed.
 * setMarks() adds or removes marks and then recomputes `processed` from the marks that are left.
 * marked() and countsOf() read back one key. moveContact() folds a merged contact into the kept
 * one. Every key lookup matches channel, template and format, with the format passed through
 * deliveryFormat.
 */
#include "core/messaging/DeliveryRecords.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"

namespace zephra {
namespace {

// Never NULL: a label-less key compares equal to ''.
QString deliveryFormat(const DeliveryKey& key)
{
    // A null QString would bind as SQL NULL, and NULL = '' is never true in SQL. Without this,
    // e-mail and SMS keys, which have no format, would never match their own rows.
    return key.format.isNull() ? QStringLiteral("") : key.format;
}

// Runs no transaction of its own; both callers wrap it in theirs. The SELECT first keeps the same
// key and contact from getting a second mark.
void deliveryMark(QSqlDatabase db, const DeliveryKey& key, int contact)
{
    SqlQuery have(db, QStringLiteral("SELECT 1 FROM sendmark WHERE channel = :ch AND template = :t AND format = :f "
                                     "AND conrecno = :c"));
    have.bind(QStringLiteral(":ch"), key.channel)
        .bind(QStringLiteral(":t"), key.templateRecord)
        .bind(QStringLiteral(":f"), deliveryFormat(key))
        .bind(QStringLiteral(":c"), contact);
    // An empty result is taken to mean that the key has no mark for this contact yet.
    if (have.scalar().isNull()) {
        SqlQuery(db, QStringLiteral("INSERT INTO sendmark (conrecno, channel, template, format) "
                                    "VALUES (:c, :ch, :t, :f)"))
            .bind(QStringLiteral(":c"), contact)
            .bind(QStringLiteral(":ch"), key.channel)
            .bind(QStringLiteral(":t"), key.templateRecord)
            .bind(QStringLiteral(":f"), deliveryFormat(key))
            .exec();
    }
    // Runs whether or not the mark already existed, so `processed` ends true in both cases.
    SqlQuery(db, QStringLiteral("UPDATE contact SET processed = :b WHERE record = :c"))
        .bind(QStringLiteral(":b"), QVariant(true))
        .bind(QStringLiteral(":c"), contact)
        .exec();
}

} // namespace

void DeliveryRecords::record(QSqlDatabase db, const DeliveryKey& key, const QList<Delivery>& rows)
{
    // Returns before a transaction is opened, so an empty list writes nothing at all.
    if (rows.isEmpty())
        return;
    // The delivery rows and the marks they cause are committed together, and only after the whole
    // list has been written.
    Transaction tx(db);
    // Prepared once and bound again for each row.
    SqlQuery ins(db, QStringLiteral("INSERT INTO delivery (conrecno, channel, template, format, subject, address, "
                                    "sentat, messageid, outcome, reply) VALUES (:c, :ch, :t, :f, :s, :a, :at, :m, :o, :r)"));
    for (const Delivery& d : rows) {
        // Text is cut to fixed widths before it is stored: subject 100, address 254, Message-ID
        // 250 and reply kReplyWidth (250). For example, a 300-character server reply is kept as
        // its first 250 characters.
        ins.bind(QStringLiteral(":c"), d.contact)
            .bind(QStringLiteral(":ch"), key.channel)
            .bind(QStringLiteral(":t"), key.templateRecord)
            .bind(QStringLiteral(":f"), deliveryFormat(key))
            .bind(QStringLiteral(":s"), d.subject.left(100))
            .bind(QStringLiteral(":a"), d.address.left(254))
            .bind(QStringLiteral(":at"), d.at)
            .bind(QStringLiteral(":m"), d.messageId.left(250))
            .bind(QStringLiteral(":o"), d.outcome)
            .bind(QStringLiteral(":r"), d.reply.left(kReplyWidth))
            .exec();
        // Refused rows are logged but leave no mark, so a later run that skips marked contacts
        // still offers them.
        if (d.outcome == accepted() || d.outcome == printed())
            deliveryMark(db, key, d.contact);
    }
    tx.commit();
}

QSet<int> DeliveryRecords::marked(QSqlDatabase db, const DeliveryKey& key)
{
    QSet<int> out;
    // Reads only this key's marks; marks of other templates, SMS or labels never appear here.
    SqlQuery q(db, QStringLiteral("SELECT conrecno FROM sendmark WHERE channel = :ch AND template = :t AND format = :f"));
    q.bind(QStringLiteral(":ch"), key.channel)
        .bind(QStringLiteral(":t"), key.templateRecord)
        .bind(QStringLiteral(":f"), deliveryFormat(key))
        .exec();
    while (q.next())
        out.insert(q.value(0).toInt());
    return out;
}

void DeliveryRecords::setMarks(QSqlDatabase db, const DeliveryKey& key, const QList<int>& contacts, bool on)
{
    if (contacts.isEmpty())
        return;
    Transaction tx(db);
    // Deletes exactly one mark: this key's mark for this contact.
    SqlQuery take(db, QStringLiteral("DELETE FROM sendmark WHERE channel = :ch AND template = :t AND format = :f AND "
                                     "conrecno = :c"));
    // Sets `processed` from what is left across every key. For example, contact 7 unmarked for
    // e-mail template 3 but still marked for SMS 2 stays processed.
    SqlQuery follow(db, QStringLiteral("UPDATE contact SET processed = EXISTS (SELECT 1 FROM sendmark m "
                                       "WHERE m.conrecno = :c1) WHERE record = :c2"));
    for (const int contact : contacts) {
        if (on) {
            // Reuses the same insert-if-missing path that record() uses, which also sets
            // `processed` to true.
            deliveryMark(db, key, contact);
            continue;
        }
        take.bind(QStringLiteral(":ch"), key.channel)
            .bind(QStringLiteral(":t"), key.templateRecord)
            .bind(QStringLiteral(":f"), deliveryFormat(key))
            .bind(QStringLiteral(":c"), contact)
            .exec();
        // Must run after the DELETE so that the EXISTS no longer sees the mark just removed.
        follow.bind(QStringLiteral(":c1"), contact).bind(QStringLiteral(":c2"), contact)
            .exec();
    }
    tx.commit();
}

void DeliveryRecords::clearMarks(QSqlDatabase db)
{
    // Removes the marks of every key. `processed` and the delivery rows are not touched here.
    SqlQuery(db, QStringLiteral("DELETE FROM sendmark")).exec();
}

void DeliveryRecords::moveContact(QSqlDatabase db, int from, int to)
{
    // Delivery rows have no uniqueness to respect, so all of them move.
    SqlQuery(db, QStringLiteral("UPDATE delivery SET conrecno = :k WHERE conrecno = :o"))
        .bind(QStringLiteral(":k"), to)
        .bind(QStringLiteral(":o"), from)
        .exec();
    // A mark moves only when the kept contact has no mark for the same key. For example, if both
    // contacts are marked for e-mail 3, that mark of `from` stays behind and the next statement
    // removes it, leaving one mark, not two.
    SqlQuery(db, QStringLiteral("UPDATE sendmark SET conrecno = :k WHERE conrecno = :o AND NOT EXISTS (SELECT 1 FROM "
                                "sendmark m WHERE m.conrecno = :k2 AND m.channel = sendmark.channel AND "
                                "m.template = sendmark.template AND m.format = sendmark.format)"))
        .bind(QStringLiteral(":k"), to)
        .bind(QStringLiteral(":o"), from)
        .bind(QStringLiteral(":k2"), to)
        .exec();
    // Removes whatever could not move, so nothing is left pointing at the merged-away contact.
    SqlQuery(db, QStringLiteral("DELETE FROM sendmark WHERE conrecno = :o")).bind(QStringLiteral(":o"), from).exec();
}

QString DeliveryRecords::messageIdOf(const QByteArray& message)
{
    // The headers end at the first empty line; the header name is matched in any case.
    const qsizetype end = message.indexOf("\r\n\r\n");
    // With no blank line, the whole message is searched as headers.
    const QByteArray head = end < 0 ? message : message.left(end);
    for (const QByteArray& line : head.split('\n')) {
        // Splitting on '\n' and trimming also removes the '\r' of CRLF line ends.
        const QByteArray l = line.trimmed();
        if (!l.toLower().startsWith("message-id:"))
            continue;
        // Skips the 11 characters of "message-id:". For example, "Message-ID: <abc@host>" becomes
        // "<abc@host>" here and "abc@host" after the brackets go.
        QByteArray value = l.mid(11).trimmed();
        if (value.startsWith('<') && value.endsWith('>'))
            value = value.mid(1, value.size() - 2);
        return QString::fromLatin1(value);
    }
    return {};
}

QString DeliveryRecords::Counts::text() const
{
    return QStringLiteral("Sent: %1   Refused: %2   Bounced: %3   Unsubscribed: %4")
        .arg(sent)
        .arg(refused)
        .arg(bounced)
        .arg(unsubscribed);
}

DeliveryRecords::Counts DeliveryRecords::countsOf(QSqlDatabase db, const DeliveryKey& key)
{
    Counts c;
    SqlQuery q(db, QStringLiteral("SELECT outcome, count(*) FROM delivery WHERE channel = :ch AND template = :t AND "
                                  "format = :f GROUP BY outcome"));
    q.bind(QStringLiteral(":ch"), key.channel)
        .bind(QStringLiteral(":t"), key.templateRecord)
        .bind(QStringLiteral(":f"), deliveryFormat(key))
        .exec();
    while (q.next()) {
        const QString outcome = q.value(0).toString();
        const int n = q.value(1).toInt();
        // Every outcome except refused counts as sent, so bounced and unsubscribed rows count
        // twice. For example, 5 accepted, 2 bounced, 1 printed and 1 refused give Sent 8, Refused
        // 1, Bounced 2.
        if (outcome == refused())
            c.refused += n;
        else
            c.sent += n;
        if (outcome == QLatin1String("bounced"))
            c.bounced += n;
        else if (outcome == QLatin1String("unsubscribed"))
            c.unsubscribed += n;
    }
    return c;
}

} // namespace zephra
