#pragma once
#include "core/messaging/TemplateCodes.h"
#include <QString>

namespace zephra {

class MimeMessage;

// The body one contact receives, as it goes out.
struct ComposedBody {
    QString text;            // the body itself (HTML or plain text)
    bool html = false;
    QString plain;           // its plain-text reading (the text itself for a plain body)
    QString listUnsubscribe; // the List-Unsubscribe header; empty when none
};

// Makes the body of a message from a template body: the template codes filled in for one
// contact and, with an unsubscribe address, that contact's personal unsubscribe request. In
// an HTML body a link to the address (mailto:) gets the request in its address and keeps its
// text, and the address written as text becomes such a link, so the reader sees the address
// and a click writes the request; in plain text the address is followed by the subject to
// use. The List-Unsubscribe header carries the same request. An HTML body also gets its
// plain-text reading (the request written as for plain text) for the text/plain part.
class MessageComposer {
public:
    MessageComposer(QString body, QString unsubscribe);

    // A body is HTML when it holds "<html>" (as the template form decides).
    static bool isHtml(const QString& body) { return body.contains(QLatin1String("<html>")); }
    bool isHtml() const { return m_html; }

    // What `who` receives at `address` (the unsubscribe request names `address`; none when
    // it is empty).
    ComposedBody personal(const TemplateRecipient& who, const QString& address) const;
    // What every blind copy receives: the body as written.
    ComposedBody shared() const;
    // Puts the body and the List-Unsubscribe header into `message`.
    static void apply(MimeMessage& message, const ComposedBody& body);

    // The subject of an unsubscribe request for `email`: "UNSUB: " and the address.
    static QString requestSubject(const QString& email) { return QStringLiteral("UNSUB: ") + email; }
    // mailto: URL of the request (without "mailto:"): the address, "?subject=UNSUB:%20" and
    // the recipient's address percent-encoded.
    static QString requestUrl(const QString& unsubscribe, const QString& email);
    // Each occurrence of the unsubscribe address in plain text (any case, as a whole address)
    // followed by (subject "UNSUB: email"); one written as a mailto: URL gets the request in
    // the URL.
    static QString unsubscribePlain(const QString& text, const QString& unsubscribe, const QString& email);
    // The same in HTML: mailto: links to the address carry the request; the address written
    // as text outside a link becomes a link showing the address.
    static QString unsubscribeHtml(const QString& html, const QString& unsubscribe, const QString& email);

private:
    QString m_body;
    QString m_unsubscribe;
    bool m_html;
};

} // namespace zephra
