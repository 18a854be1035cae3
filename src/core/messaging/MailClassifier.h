#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zephra {

// What one message of the mailbox is, as far as the mailing is concerned.
struct ClassifiedMail {
    enum class Kind { Other, HardBounce, SoftBounce, Unsubscribe };
    Kind kind = Kind::Other;
    // A bounce: the recipients it names of its kind (a report with hard failures and delays
    // gives the hard ones), in the order met;
    // an unsubscribe: the sender of the request alone.
    QStringList addresses;
    QString status;            // the enhanced status code ("5.1.1") when there is one
    QString reason;            // the server's words, one line, at most kMaxReason characters
    QString originalMessageId; // the Message-ID of our message the report returns, without <>
    QString why;               // how the message was read (for the log): "delivery report", ...

    bool isBounce() const { return kind == Kind::HardBounce || kind == Kind::SoftBounce; }
    static QString kindName(Kind kind);
};

// Reads a message of the mailbox with GMime and tells what it is:
// - a delivery status notification (multipart/report; report-type=delivery-status): each
//   failed or delayed recipient (Final-Recipient), its Status (5.x.x hard, 4.x.x soft) and
//   Diagnostic-Code, and the Message-ID of the returned message or headers;
// - a bounce in the usual plain-text forms of mail servers (subjects such as "Undelivered Mail
//   Returned to Sender", "Delivery Status Notification (Failure)", "Mail delivery failed",
//   "Undeliverable:"), the addresses and codes read from the text before the returned message;
// - an unsubscribe request: sent to the unsubscribe address, or with a subject starting
//   "UNSUB:" (what the List-Unsubscribe link of our messages makes); an automatic reply is
//   never a request;
// - anything else, which is left alone.
// The message is outside input: only the first kMaxMessage bytes are read, at most
// kMaxParts parts are looked at, and text parts are read up to kMaxText bytes. Nothing in it
// is followed or run.
class MailClassifier {
public:
    explicit MailClassifier(QString unsubscribeAddress = {});
    ClassifiedMail classify(const QByteArray& message) const;

    static constexpr qsizetype kMaxMessage = 1024 * 1024;
    static constexpr qsizetype kMaxText = 64 * 1024;
    static constexpr int kMaxParts = 50;
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxReason = 200;
    static constexpr int kMaxAddresses = 20;

private:
    QString m_unsubscribe;
};

} // namespace zephra
