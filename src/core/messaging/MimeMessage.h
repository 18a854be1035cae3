#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace zephra {

// One e-mail as it goes to the server: headers and a multipart/mixed body with one text part
// (text/plain, UTF-8, quoted-printable) and any number of attachment parts (base64). An HTML
// body goes as multipart/alternative, a text/plain part before the text/html one; without
// attachments that is the whole message, with attachments it is the first part of the mixed
// one. Header texts never carry line breaks: CR and LF are taken out of every value,
// display names are quoted, and names and subjects that are not plain ASCII are written as
// RFC 2047 encoded words. Lines end in CRLF.
class MimeMessage {
public:
    static QString mailerName() { return QStringLiteral("ZEPHRA Contacts"); }

    void setFrom(const QString& address, const QString& name = {});
    // An empty address gives "undisclosed-recipients:;".
    void setTo(const QString& address, const QString& name = {});
    void setSubject(const QString& subject);
    // An HTML body gets `plain` as its text/plain part, or the text HtmlText makes of it
    // when `plain` is null.
    void setBody(const QString& text, bool html, const QString& plain = QString());
    // Attachment parts made by attachmentPart(), shared by every message of a run.
    void setAttachments(const QList<QByteArray>& parts) { m_attachments = parts; }
    // A further header (List-Unsubscribe); the value is cleaned of line breaks.
    void addHeader(const QByteArray& name, const QString& value);

    // The whole message, dated `date`, with a fresh Message-ID and part boundary.
    QByteArray toBytes(const QDateTime& date) const;

    // The part of one attached file (its type from the name, base64 lines of 76).
    static QByteArray attachmentPart(const QString& fileName, const QByteArray& content);
    // A header value: the text itself when it is printable ASCII, else encoded words,
    // folded so that no line grows beyond 78 characters.
    static QByteArray headerText(const QString& text);
    // "name" <address>, the name quoted or encoded; the address alone without a name.
    static QByteArray mailbox(const QString& address, const QString& name);
    static QByteArray quotedPrintable(const QString& text);
    // RFC 5322 date: "Sun, 13 Dec 2026 19:36:11 +0000".
    static QByteArray dateText(const QDateTime& date);
    // The text with CR, LF and other control characters replaced by blanks, trimmed.
    static QString oneLine(const QString& text);

private:
    QByteArray m_from;
    QString m_fromAddress;
    QByteArray m_to;
    QByteArray m_subject;
    QByteArray m_textPart;
    QByteArray m_plainPart; // beside an HTML text part; empty for a plain-text body
    QList<QByteArray> m_attachments;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace zephra
