#pragma once
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

namespace zephra {

// What a run sends: the channel and the template (e-mail, SMS) or the label format. The marks
// of the send dialog and the delivery rows belong to one such key.
struct DeliveryKey {
    QString channel;        // "email", "sms" or "label"
    int templateRecord = 0; // email.record or sms.record; 0 for labels
    QString format;         // the label format's file name; empty for messages

    static DeliveryKey email(int record) { return {QStringLiteral("email"), record, {}}; }
    static DeliveryKey sms(int record) { return {QStringLiteral("sms"), record, {}}; }
    static DeliveryKey label(const QString& format) { return {QStringLiteral("label"), 0, format}; }
    bool isLabel() const { return channel == QLatin1String("label"); }
};

// One message or label handed over (or refused), as table `delivery` keeps it.
struct Delivery {
    int contact = 0;
    QString address;   // the e-mail address or the handphone number it went to
    QString subject;   // the template's subject at the time (empty for labels)
    QString messageId; // the Message-ID sent (e-mail), the gateway's transaction number (SMS)
    QString outcome;   // accepted, refused or printed; later bounced, unsubscribed
    QString reply;     // the server's or gateway's reply, when it said something
    QDateTime at;      // when it went
};

// The delivery table and the marks of the current selection, written together: a message the
// server accepted gets its delivery row, the mark of its key and the contact's `processed`
// in one transaction, before anything else is sent.
//
// `contact.processed` stays "some run or the user has marked this contact since the
// selection was made" (any channel); the send dialog shows, sets and skips by the key's own
// marks (table `sendmark`). A new selection clears both; the delivery rows stay.
class DeliveryRecords {
public:
    static QString accepted() { return QStringLiteral("accepted"); }
    static QString refused() { return QStringLiteral("refused"); }
    static QString printed() { return QStringLiteral("printed"); }
    static constexpr int kReplyWidth = 250;

    // Writes the rows; those accepted or printed also mark their contact for the key. Inside
    // the caller's transaction when one is open, else in one of its own.
    static void record(QSqlDatabase db, const DeliveryKey& key, const QList<Delivery>& rows);
    // The contacts the key's marks name.
    static QSet<int> marked(QSqlDatabase db, const DeliveryKey& key);
    // Sets or takes away the key's mark of these contacts (the dialog's ticks), with
    // `processed` following: true when any mark of the contact is left.
    static void setMarks(QSqlDatabase db, const DeliveryKey& key, const QList<int>& contacts, bool on);
    // Every mark of every key (a new selection); no transaction of its own.
    static void clearMarks(QSqlDatabase db);
    // The marks and deliveries of a merged contact move to the kept one; no transaction of
    // its own.
    static void moveContact(QSqlDatabase db, int from, int to);
    // What became of a template's messages: sent (every message handed over, whatever came
    // back later), refused by the server, bounced and unsubscribed.
    struct Counts {
        int sent = 0;
        int refused = 0;
        int bounced = 0;
        int unsubscribed = 0;
        // "Sent: N   Refused: N   Bounced: N   Unsubscribed: N"
        QString text() const;
    };
    static Counts countsOf(QSqlDatabase db, const DeliveryKey& key);
    // The Message-ID header of a message as sent, without its angle brackets; empty if none.
    static QString messageIdOf(const QByteArray& message);
};

} // namespace zephra
