/*
 * Sorts one raw mailbox message into a hard bounce, a soft bounce, an unsubscribe request or
 * nothing, using GMime to parse it. classify() parses the first kMaxMessage bytes, then mailWalk()
 * fills one MailParts record with the first delivery-status part, the best inline text part and
 * the Message-ID of a returned message. The checks then run in a fixed order: the structured
 * delivery report, then the plain-text bounce keyed by subject, then the unsubscribe request. The
 * first that succeeds returns. Each works on a copy of the partly filled result, so the returned
 * Message-ID is carried into any outcome. GMime is initialised by the constructor before any
 * parse.
 */
#include "core/messaging/MailClassifier.h"
#include "core/base/EmailAddress.h"
#include <QRegularExpression>
#include <QSet>
#include <gmime/gmime.h>
#include <memory>

namespace zephra {
namespace {

void gmimeStart()
{
    // A function-local static is initialised once, even with concurrent callers, so g_mime_init
    // runs a single time however many classifiers are built.
    static const bool started = [] {
        g_mime_init();
        return true;
    }();
    (void)started;
}

// Deleter for GMime objects held in unique_ptr; a null pointer, as from a failed parse, is
// skipped.
struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Returns a null pointer when GMime cannot build a message from the bytes; every caller checks for
// that before use.
GPtr<GMimeMessage> mailParse(const QByteArray& bytes)
{
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // Parse as a whole message, headers first and then the body, rather than as a bare MIME part.
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

QString mailHeader(GMimeObject* object, const char* name)
{
    // A null object or an absent header gives a null string; simplified() joins folded header
    // lines into one line with single spaces.
    const char* v = object ? g_mime_object_get_header(object, name) : nullptr;
    return v ? QString::fromUtf8(v).simplified() : QString();
}

// The decoded content of a leaf part (transfer encoding undone), at most `cap` bytes.
QByteArray mailPartBytes(GMimePart* part, qsizetype cap)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The length is the smaller of what was decoded and cap, so a short part is returned whole.
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(std::min<guint>(array->len, guint(cap))));
}

// The text of a text part in UTF-8 (charset converted by GMime), at most `cap` characters.
QString mailPartText(GMimePart* part)
{
    // A leaf that GMime does not type as text is read as raw decoded bytes taken as UTF-8, up to
    // kMaxText bytes.
    if (!GMIME_IS_TEXT_PART(part))
        return QString::fromUtf8(mailPartBytes(part, MailClassifier::kMaxText));
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    // The returned buffer is owned by the caller and freed just below; a null result gives an
    // empty string.
    const QString s = text ? QString::fromUtf8(text).left(MailClassifier::kMaxText) : QString();
    g_free(text);
    return s;
}

QString mailAddressOf(const QString& text)
{
    const EmailAddress a = EmailAddress::parse(text.trimmed());
    // The whole address is lowercased, so list membership and the unsubscribe-address comparison
    // are case-blind; an unparsable address gives an empty string.
    return a.isValid() ? a.address().toLower() : QString();
}

QStringList mailAddressList(InternetAddressList* list)
{
    QStringList out;
    const int n = list ? internet_address_list_length(list) : 0;
    // Only mailbox entries count, so group entries are skipped; invalid addresses are dropped, and
    // the list stops at kMaxAddresses.
    for (int i = 0; i < n && out.size() < MailClassifier::kMaxAddresses; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            const QString a = mailAddressOf(QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))));
            if (!a.isEmpty())
                out << a;
        }
    }
    return out;
}

QString mailMessageId(const QString& value)
{
    // Example: " <abc@host>" gives "abc@host"; anything after the first '>' is dropped.
    QString id = value.trimmed();
    if (id.startsWith(QLatin1Char('<')))
        id = id.mid(1);
    const qsizetype end = id.indexOf(QLatin1Char('>'));
    if (end >= 0)
        id = id.left(end);
    // One space or control character anywhere rejects the whole id, so "<a b@host>" gives an empty
    // string.
    for (const QChar c : id)
        if (c.isSpace() || EmailAddress::isControl(c))
            return {};
    return id.left(250);
}

// What a walk over the parts found.
struct MailParts {
    GMimePart* deliveryStatus = nullptr; // message/delivery-status
    QString notice;                      // the first text part outside a returned message
    bool noticeIsHtml = false;
    QString returnedMessageId;           // of a returned message/rfc822 or text/rfc822-headers
    // Counts every object visited, containers included, against kMaxParts. It is shared across the
    // whole recursion, so the cap applies to the tree, not to each level.
    int seen = 0;
};

void mailWalk(GMimeObject* object, MailParts& found, int depth, bool insideReturned)
{
    // An object past kMaxDepth is returned before it is counted.
    if (!object || depth > MailClassifier::kMaxDepth || ++found.seen > MailClassifier::kMaxParts)
        return;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multi = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multi);
        // Stops taking siblings once the shared count has passed kMaxParts.
        for (int i = 0; i < n && found.seen <= MailClassifier::kMaxParts; ++i)
            mailWalk(g_mime_multipart_get_part(multi, i), found, depth + 1, insideReturned);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        // Only the first embedded message supplies the returned Message-ID; later ones leave it as
        // it is.
        if (inner && !insideReturned && found.returnedMessageId.isEmpty()) {
            const char* id = g_mime_message_get_message_id(inner);
            if (id)
                found.returnedMessageId = mailMessageId(QString::fromUtf8(id));
        }
        return; // the returned message itself is never read as our notice
    }
    if (!GMIME_IS_PART(object) || insideReturned)
        return;
    GMimePart* part = GMIME_PART(object);
    // Only the first delivery-status part is kept; later ones are ignored.
    if (g_mime_content_type_is_type(type, "message", "delivery-status")) {
        if (!found.deliveryStatus)
            found.deliveryStatus = part;
        return;
    }
    if (g_mime_content_type_is_type(type, "text", "rfc822-headers")) {
        if (found.returnedMessageId.isEmpty()) {
            // This part holds headers alone. Appending an empty line ends the header block, so
            // GMime can parse it as a message with an empty body and expose its Message-ID.
            GPtr<GMimeMessage> headers = mailParse(mailPartBytes(part, MailClassifier::kMaxText) + "\r\n\r\n");
            if (headers) {
                const char* id = g_mime_message_get_message_id(headers.get());
                if (id)
                    found.returnedMessageId = mailMessageId(QString::fromUtf8(id));
            }
        }
        return;
    }
    const bool plain = g_mime_content_type_is_type(type, "text", "plain");
    const bool html = g_mime_content_type_is_type(type, "text", "html");
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    // The first inline text/plain or text/html part becomes the notice, and a later plain part
    // replaces an HTML one, but never the reverse. With HTML then plain in an alternative, the
    // plain text wins. An empty text leaves the slot open for the next part.
    if ((plain || html) && !attachment && (found.notice.isEmpty() || (found.noticeIsHtml && plain))) {
        found.notice = mailPartText(part);
        found.noticeIsHtml = html;
    }
}

QString mailStripHtml(QString html)
{
    // Line-ending tags (br and the closing p, div, tr and li tags) become newlines first, so the
    // lines survive when every other tag is removed.
    static const QRegularExpression blocks(QStringLiteral("<(br|/p|/div|/tr|/li)[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    html.replace(blocks, QStringLiteral("\n"));
    html.replace(tags, QString());
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // &amp; is decoded last, so "&amp;lt;" ends as the text "&lt;" rather than "<".
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// One reason line: the server's words without line breaks, cut to the cap.
QString mailReason(const QString& text)
{
    // simplified() turns line breaks into single spaces; control characters left over are then
    // blanked before the cut to kMaxReason.
    QString s = text.simplified();
    for (QChar& c : s)
        if (EmailAddress::isControl(c))
            c = QLatin1Char(' ');
    return s.left(MailClassifier::kMaxReason);
}

// "rfc822; ann@example.com" gives ann@example.com.
QString mailTypedAddress(const QString& value)
{
    const qsizetype semi = value.indexOf(QLatin1Char(';'));
    // Without a semicolon, the whole value is read as the address.
    return mailAddressOf(semi >= 0 ? value.mid(semi + 1) : value);
}

QString mailEnhancedCode(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("(?<![\\d.])([245]\\.\\d{1,3}\\.\\d{1,3})(?!\\.?\\d)"));
    const QRegularExpressionMatch m = code.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Reads the fields of a message/delivery-status part: the per-message block, then one block
// per recipient. Each block is read by GMime as a header block.
bool mailReadDeliveryStatus(GMimePart* part, ClassifiedMail& out)
{
    const QByteArray bytes = mailPartBytes(part, MailClassifier::kMaxText);
    QByteArray normalised = bytes;
    // CRLF is folded to LF so each line is split cleanly; the blank-line test below ends a block.
    normalised.replace("\r\n", "\n");
    QList<QByteArray> blocks;
    QByteArray current;
    for (const QByteArray& line : normalised.split('\n')) {
        if (line.trimmed().isEmpty()) {
            if (!current.isEmpty())
                blocks << current;
            current.clear();
        } else {
            current += line + '\n';
        }
    }
    // The last block is kept even when the text does not end with a blank line.
    if (!current.isEmpty())
        blocks << current;
    // The recipients of one kind: the hard failures when the report has any, else the delays.
    QStringList hard;
    QStringList soft;
    ClassifiedMail hardFirst;
    ClassifiedMail softFirst;
    // The per-message block has no Final-Recipient, so it is dropped below and only recipient
    // blocks are counted.
    for (const QByteArray& block : blocks) {
        // Hard and soft recipients together are capped at kMaxAddresses.
        if (hard.size() + soft.size() >= MailClassifier::kMaxAddresses)
            break;
        // The added newline closes the header block so the fields parse as a message's headers.
        GPtr<GMimeMessage> fields = mailParse(block + '\n');
        if (!fields)
            continue;
        GMimeObject* f = GMIME_OBJECT(fields.get());
        const QString recipient = mailTypedAddress(mailHeader(f, "Final-Recipient"));
        if (recipient.isEmpty())
            continue;
        const QString action = mailHeader(f, "Action").toLower();
        const bool delayed = action.startsWith(QLatin1String("delayed"));
        // A block with no Action field is still taken as a failure; only actions other than
        // delayed or failed are skipped.
        if (!delayed && !action.startsWith(QLatin1String("failed")) && !action.isEmpty())
            continue; // delivered, relayed, expanded: nothing went wrong
        QString status = mailEnhancedCode(mailHeader(f, "Status"));
        // A missing or unreadable Status is assumed from the action: delayed gives 4.0.0,
        // otherwise 5.0.0.
        if (status.isEmpty())
            status = delayed ? QStringLiteral("4.0.0") : QStringLiteral("5.0.0");
        // A delayed recipient is soft even with a 5.x.x status, and a failed one with 4.x.x is
        // soft too. A failed one with 2.x.x is neither and is skipped.
        const bool isHard = status.startsWith(QLatin1Char('5')) && !delayed;
        const bool isSoft = !isHard && (status.startsWith(QLatin1Char('4')) || delayed);
        if (!isHard && !isSoft)
            continue;
        QStringList& list = isHard ? hard : soft;
        ClassifiedMail& first = isHard ? hardFirst : softFirst;
        // A recipient is listed once per kind, though the same address can appear in both kinds.
        if (list.contains(recipient))
            continue;
        list << recipient;
        // Status and reason come from the first recipient of each kind only.
        if (first.status.isEmpty()) {
            first.status = status;
            QString diagnostic = mailHeader(f, "Diagnostic-Code");
            const qsizetype semi = diagnostic.indexOf(QLatin1Char(';'));
            // Only a short type prefix is cut, so a semicolon deep in the server's own text is not
            // taken as the separator. In "smtp; 550 ...", the semicolon is at 4.
            if (semi >= 0 && semi < 20)
                diagnostic = diagnostic.mid(semi + 1); // "smtp; 550 ..." gives the reply alone
            first.reason = mailReason(diagnostic.isEmpty() ? QStringLiteral("Status ") + status : diagnostic);
        }
    }
    if (hard.isEmpty() && soft.isEmpty())
        return false;
    // Any hard failure makes the whole result a hard bounce, and the delays are then dropped.
    const bool isHard = !hard.isEmpty();
    out.addresses = isHard ? hard : soft;
    out.status = isHard ? hardFirst.status : softFirst.status;
    out.reason = isHard ? hardFirst.reason : softFirst.reason;
    out.kind = isHard ? ClassifiedMail::Kind::HardBounce : ClassifiedMail::Kind::SoftBounce;
    return true;
}

bool mailIsReplySubject(const QString& subject)
{
    // Reply or forward prefixes such as "Re:" and "Fwd:" in several languages, with optional
    // spaces before the colon.
    static const QRegularExpression reply(QStringLiteral("^\\s*(re|aw|sv|fw|fwd|wg)\\s*:"),
                                          QRegularExpression::CaseInsensitiveOption);
    return reply.match(subject).hasMatch();
}

// The subjects of the usual plain-text bounces: 1 a failure, 2 a delay, 0 none.
int mailBounceSubject(const QString& subject)
{
    // A reply to, or forward of, a bounce is never read as a bounce itself.
    if (mailIsReplySubject(subject))
        return 0;
    static const QRegularExpression delay(
        QStringLiteral("^\\s*(delivery status notification \\(delay\\)|delayed mail|warning: (could not send|message .* delayed)|"
                       "message delivery delayed|delivery delayed)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression failure(
        QStringLiteral("^\\s*(undelivered mail returned to sender|delivery status notification( \\(failure\\))?|"
                       "mail delivery failed|undeliverable( mail)?\\s*:|undeliverable$|returned mail\\s*:|"
                       "delivery failure|failure notice|mail delivery failure|"
                       "undelivered mail|delivery has failed|non[- ]?delivery)"),
        QRegularExpression::CaseInsensitiveOption);
    // The delay pattern is tried first because "Delivery Status Notification (Delay)" also starts
    // with the failure pattern's optional-suffix alternative.
    if (delay.match(subject).hasMatch())
        return 2;
    if (failure.match(subject).hasMatch())
        return 1;
    return 0;
}

// The part of a plain-text bounce before the copy of the returned message.
QString mailNoticeOnly(const QString& text, QString* rest)
{
    // Multiline, so each pattern may start any line. Besides separator lines, a copied "Received:
    // " or "Message-ID:" header line also marks where the returned copy begins.
    static const QRegularExpression marker(
        QStringLiteral("^\\s*(-{2,}.*(copy of the (original )?message|original message|returned message|headers? of the "
                       "original|forwarded message|message header follows|undelivered message).*|"
                       "original message headers:|received: |message-id:)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = marker.match(text);
    // Without a marker, the whole text is the notice and rest is cleared.
    if (!m.hasMatch()) {
        if (rest)
            rest->clear();
        return text;
    }
    if (rest)
        *rest = text.mid(m.capturedStart());
    return text.left(m.capturedStart());
}

bool mailReadPlainBounce(const MailParts& parts, int subjectKind, ClassifiedMail& out)
{
    // An HTML notice is stripped to rough text first so the address and code patterns see plain
    // lines.
    const QString text = parts.noticeIsHtml ? mailStripHtml(parts.notice) : parts.notice;
    QString rest;
    const QString notice = mailNoticeOnly(text, &rest);
    static const QRegularExpression address(
        QStringLiteral("[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+"));
    auto it = address.globalMatch(notice);
    while (it.hasNext() && out.addresses.size() < MailClassifier::kMaxAddresses) {
        QString a = it.next().captured(0);
        while (a.endsWith(QLatin1Char('.')) || a.endsWith(QLatin1Char('-')))
            a.chop(1);
        a = mailAddressOf(a);
        const QString local = a.section(QLatin1Char('@'), 0, 0);
        // The bouncing system's own mailboxes are not taken as failed recipients.
        if (a.isEmpty() || local == QLatin1String("mailer-daemon") || local == QLatin1String("postmaster"))
            continue;
        if (!out.addresses.contains(a))
            out.addresses << a;
    }
    // No address means no bounce; classify then returns the message unclassified because its
    // subject is a bounce subject.
    if (out.addresses.isEmpty())
        return false;
    // An id found in a returned message part wins; otherwise the first Message-ID line of the
    // returned copy is used.
    if (out.originalMessageId.isEmpty()) {
        static const QRegularExpression id(QStringLiteral("^\\s*message-id:\\s*(<[^>\\s]{1,250}>)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = id.match(rest);
        if (m.hasMatch())
            out.originalMessageId = mailMessageId(m.captured(1));
    }
    QString status = mailEnhancedCode(notice);
    QString reasonLine;
    static const QRegularExpression basic(QStringLiteral("(?:^|said:|:)\\s*([45]\\d\\d)[\\s-]"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch basicCode = basic.match(notice);
    // With no enhanced code, the basic reply code gives only its class: "550" gives "5.0.0".
    if (status.isEmpty() && basicCode.hasMatch())
        status = basicCode.captured(1).left(1) + QStringLiteral(".0.0");
    // The key locates the reason line. A made-up status such as "5.0.0" is usually not in the
    // text, so the basic code "550" is searched instead.
    const QString key = !status.isEmpty() && notice.contains(status) ? status
                        : basicCode.hasMatch()                        ? basicCode.captured(1)
                                                                      : QString();
    if (!key.isEmpty()) {
        const qsizetype at = notice.indexOf(key);
        // The reason is the whole line holding the first occurrence of the key. When there is no
        // newline before it, lastIndexOf gives -1, so the line starts at 0.
        const qsizetype from = notice.lastIndexOf(QLatin1Char('\n'), at) + 1;
        qsizetype to = notice.indexOf(QLatin1Char('\n'), at);
        reasonLine = notice.mid(from, to < 0 ? -1 : to - from);
    }
    static const QRegularExpression temporary(
        QStringLiteral("will (continue|keep) (trying|to try)|temporar(y|ily) (error|failure|problem)|delayed|"
                       "not yet been delivered|will retry"),
        QRegularExpression::CaseInsensitiveOption);
    // With no code at all, a delay subject or temporary wording gives 4.0.0; anything else gives
    // 5.0.0.
    if (status.isEmpty())
        status = subjectKind == 2 || temporary.match(notice).hasMatch() ? QStringLiteral("4.0.0") : QStringLiteral("5.0.0");
    out.status = status;
    // A status starting with 4 is soft; every other status is hard.
    out.kind = status.startsWith(QLatin1Char('4')) ? ClassifiedMail::Kind::SoftBounce : ClassifiedMail::Kind::HardBounce;
    out.reason = mailReason(reasonLine.isEmpty() ? QStringLiteral("Status ") + status : reasonLine);
    return true;
}

} // namespace

QString ClassifiedMail::kindName(Kind kind)
{
    switch (kind) {
    case Kind::HardBounce:
        return QStringLiteral("hard bounce");
    case Kind::SoftBounce:
        return QStringLiteral("soft bounce");
    case Kind::Unsubscribe:
        return QStringLiteral("unsubscribe");
    case Kind::Other:
        break;
    }
    // Other, and any value outside the switch, is named "left alone".
    return QStringLiteral("left alone");
}

// The unsubscribe address is normalised like every compared address; an invalid one becomes empty,
// which turns the recipient check off.
MailClassifier::MailClassifier(QString unsubscribeAddress) : m_unsubscribe(mailAddressOf(unsubscribeAddress))
{
    gmimeStart();
}

ClassifiedMail MailClassifier::classify(const QByteArray& message) const
{
    ClassifiedMail out;
    // Only the first kMaxMessage bytes are parsed; GMime reads whatever a cut message still holds.
    GPtr<GMimeMessage> parsed = mailParse(message.left(kMaxMessage));
    if (!parsed)
        return out;
    GMimeMessage* msg = parsed.get();
    GMimeObject* top = GMIME_OBJECT(msg);
    const char* subjectBytes = g_mime_message_get_subject(msg);
    const QString subject = subjectBytes ? QString::fromUtf8(subjectBytes).simplified() : QString();

    MailParts parts;
    mailWalk(g_mime_message_get_mime_part(msg), parts, 0, false);
    // Set before the branches, so each copy below inherits the returned Message-ID even when the
    // message stays Other.
    out.originalMessageId = parts.returnedMessageId;

    // A delivery report of the standard kind.
    GMimeObject* body = g_mime_message_get_mime_part(msg);
    GMimeContentType* bodyType = body ? g_mime_object_get_content_type(body) : nullptr;
    const bool report = bodyType && g_mime_content_type_is_type(bodyType, "multipart", "report");
    // A delivery-status part counts when the body is multipart/report, or when the subject is not
    // a reply. A report forwarded inside a reply is therefore not taken as one.
    if (parts.deliveryStatus && (report || !mailIsReplySubject(subject))) {
        ClassifiedMail dsn = out;
        if (mailReadDeliveryStatus(parts.deliveryStatus, dsn)) {
            dsn.why = QStringLiteral("delivery report");
            return dsn;
        }
    }
    // The usual plain-text forms.
    const int subjectKind = mailBounceSubject(subject);
    if (subjectKind != 0) {
        ClassifiedMail plain = out;
        if (mailReadPlainBounce(parts, subjectKind, plain)) {
            plain.why = QStringLiteral("bounce message");
            return plain;
        }
    }
    // An unsubscribe request, never an automatic reply.
    const QString autoSubmitted = mailHeader(top, "Auto-Submitted").toLower();
    const QString precedence = mailHeader(top, "Precedence").toLower();
    // Automatic messages and messages with bounce subjects are never unsubscribe requests; an
    // Auto-Submitted value of "no" marks a message sent by a person.
    if ((!autoSubmitted.isEmpty() && autoSubmitted != QLatin1String("no")) ||
        precedence == QLatin1String("auto_reply") || subjectKind != 0)
        return out;
    // Any run of reply or forward prefixes may come first: "Re: Fwd: UNSUB: list" matches.
    static const QRegularExpression unsub(QStringLiteral("^\\s*((re|aw|fwd?)\\s*:\\s*)*unsub:"),
                                          QRegularExpression::CaseInsensitiveOption);
    bool request = unsub.match(subject).hasMatch();
    if (!request && !m_unsubscribe.isEmpty()) {
        QStringList to = mailAddressList(g_mime_message_get_to(msg));
        to += mailAddressList(g_mime_message_get_cc(msg));
        // Envelope headers name the address actually delivered to. A missing one gives an empty
        // string, which never equals the non-empty address checked here.
        for (const char* header : {"Delivered-To", "X-Original-To", "Envelope-To"})
            to << mailAddressOf(mailHeader(top, header));
        request = to.contains(m_unsubscribe);
    }
    if (!request)
        return out;
    // The sender of the request is the one whose consent it withdraws.
    const QStringList from = mailAddressList(g_mime_message_get_from(msg));
    if (from.isEmpty())
        return out;
    out.kind = ClassifiedMail::Kind::Unsubscribe;
    // Only the first From address is taken as the person withdrawing consent.
    out.addresses = {from.first()};
    out.reason = mailReason(QStringLiteral("Unsubscribe request: ") + subject);
    out.why = QStringLiteral("unsubscribe request");
    return out;
}

} // namespace zephra
