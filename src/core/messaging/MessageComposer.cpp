/*
 * Fills a template body for one contact and works that contact's unsubscribe request into it. The
 * constructor decides once whether the body is HTML, and personal() and shared() build a
 * ComposedBody that apply() hands to a MimeMessage. Plain text goes through unsubscribePlain(),
 * which adds the subject after each bare address or the request to a mailto: URL. HTML goes
 * through unsubscribeHtml(), a small scanner that walks comments, tags and text. It rewrites
 * mailto: URLs inside tags through composerTagLinks() and turns bare addresses in text into links.
 * Both rewriters find the address with composerFind(), which matches a whole address only.
 */
#include "core/messaging/MessageComposer.h"
#include "core/messaging/HtmlText.h"
#include "core/messaging/MimeMessage.h"
#include <QUrl>

namespace zephra {
namespace {

// A character that may stand inside an address, so that the unsubscribe address found next
// to it is only part of another address.
bool composerAddressChar(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"._%+-!#$&'*/=?^`{|}~").contains(c);
}

// The next place from `from` where `address` stands whole (any case); -1 when none.
qsizetype composerFind(const QString& text, const QString& address, qsizetype from)
{
    for (;;) {
        const qsizetype at = text.indexOf(address, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        const qsizetype end = at + address.size();
        // '?' and '=' count as boundaries even though they may appear in an address, so an address
        // right after "?to=" or "?cc=" in a URL still matches.
        const bool before = at > 0 && composerAddressChar(text.at(at - 1)) && text.at(at - 1) != QLatin1Char('?') &&
                            text.at(at - 1) != QLatin1Char('=');
        bool after = false;
        if (end < text.size()) {
            const QChar c = text.at(end);
            after = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                    (c == QLatin1Char('.') && end + 1 < text.size() && text.at(end + 1).isLetterOrNumber());
        }
        if (!before && !after)
            return at;
        // Restarting one character after a rejected hit lets a later, overlapping hit still be
        // found.
        from = at + 1;
    }
}

// True only when the seven characters just before `at` read "mailto:" in any case; a hit within
// the first seven characters can never qualify.
bool composerAfterMailto(const QString& text, qsizetype at)
{
    return at >= 7 && QStringView(text).mid(at - 7, 7).compare(QLatin1String("mailto:"), Qt::CaseInsensitive) == 0;
}

// The elements whose text never becomes a link.
bool composerNoLinks(QStringView tag)
{
    for (const char* name : {"head", "title", "script", "style", "textarea", "template"})
        if (tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Every mailto: URL of the address in a tag's text gets the request (not one that already
// has a query).
QString composerTagLinks(const QString& tag, const QString& unsubscribe, const QString& email)
{
    QString out;
    qsizetype from = 0;
    // The loop only finds candidates. A hit that does not follow "mailto:", or that is already
    // followed by '?' (a URL with a query), is copied unchanged by the final append.
    for (qsizetype at = composerFind(tag, unsubscribe, 0); at >= 0; at = composerFind(tag, unsubscribe, at + 1)) {
        const qsizetype end = at + unsubscribe.size();
        if (!composerAfterMailto(tag, at) || (end < tag.size() && tag.at(end) == QLatin1Char('?')))
            continue;
        out += QStringView(tag).mid(from, end - from);
        out += MessageComposer::requestUrl(QString(), email);
        from = end;
    }
    out += QStringView(tag).mid(from);
    return out;
}

} // namespace

// m_html is computed from m_body, which works because m_body is declared, and so initialised,
// before m_html.
MessageComposer::MessageComposer(QString body, QString unsubscribe)
    : m_body(std::move(body)), m_unsubscribe(unsubscribe.trimmed()), m_html(isHtml(m_body))
{
}

QString MessageComposer::requestUrl(const QString& unsubscribe, const QString& email)
{
    return unsubscribe + QStringLiteral("?subject=UNSUB:%20") + QString::fromLatin1(QUrl::toPercentEncoding(email, "@"));
}

ComposedBody MessageComposer::personal(const TemplateRecipient& who, const QString& address) const
{
    ComposedBody b;
    b.html = m_html;
    const QString filled = TemplateCodes::substitute(m_body, who);
    // No request is added when either the template has no unsubscribe address or the recipient has
    // none.
    const bool unsubscribe = !m_unsubscribe.isEmpty() && !address.isEmpty();
    if (m_html) {
        b.text = unsubscribe ? unsubscribeHtml(filled, m_unsubscribe, address) : filled;
        // The plain reading is made from the filled HTML before the links are added, so the
        // request is then written into it the plain-text way.
        b.plain = HtmlText::toPlain(filled);
    } else {
        b.text = filled;
    }
    if (unsubscribe) {
        // For a plain body the same rewritten text serves as both the body and its plain reading.
        b.plain = unsubscribePlain(m_html ? b.plain : b.text, m_unsubscribe, address);
        if (!m_html)
            b.text = b.plain;
        b.listUnsubscribe = QStringLiteral("<mailto:") + m_unsubscribe + QStringLiteral("?subject=UNSUB:%20") + address +
                            QLatin1Char('>');
    } else if (!m_html) {
        b.plain = b.text;
    }
    return b;
}

ComposedBody MessageComposer::shared() const
{
    ComposedBody b;
    b.html = m_html;
    // The template codes are not filled in and no request or header is added, since one body goes
    // to every blind copy.
    b.text = m_body;
    b.plain = m_html ? HtmlText::toPlain(m_body) : m_body;
    return b;
}

void MessageComposer::apply(MimeMessage& message, const ComposedBody& body)
{
    // For a plain body MimeMessage uses only `text`. The List-Unsubscribe header is added only
    // when personal() built one.
    message.setBody(body.text, body.html, body.plain);
    if (!body.listUnsubscribe.isEmpty())
        message.addHeader("List-Unsubscribe", body.listUnsubscribe);
}

QString MessageComposer::unsubscribePlain(const QString& text, const QString& unsubscribe, const QString& email)
{
    if (unsubscribe.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    for (qsizetype at = composerFind(text, unsubscribe, 0); at >= 0; at = composerFind(text, unsubscribe, at + 1)) {
        const qsizetype end = at + unsubscribe.size();
        // An address already followed by '?' is copied as written, with no second request.
        if (end < text.size() && text.at(end) == QLatin1Char('?'))
            continue; // a request written out already
        out += QStringView(text).mid(from, end - from);
        if (composerAfterMailto(text, at))
            out += requestUrl(QString(), email);
        else
            out += QStringLiteral(" (subject \"") + requestSubject(email) + QStringLiteral("\")");
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString MessageComposer::unsubscribeHtml(const QString& html, const QString& unsubscribe, const QString& email)
{
    if (unsubscribe.isEmpty())
        return html;
    QString out;
    out.reserve(html.size() + 128);
    const qsizetype n = html.size();
    QString hidden; // the element whose text is left alone until it closes
    bool inLink = false;
    qsizetype i = 0;
    while (i < n) {
        if (html.at(i) == QLatin1Char('<')) {
            // A comment is copied whole and never rewritten. Without a closing "-->" it runs to
            // the end of the body.
            if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                const qsizetype stop = end < 0 ? n : end + 3;
                out += QStringView(html).mid(i, stop - i);
                i = stop;
                continue;
            }
            qsizetype j = i + 1;
            QChar quote;
            // A '>' inside a quoted attribute value does not end the tag. An unclosed tag, or an
            // unclosed quote, takes the rest of the body.
            for (; j < n; ++j) {
                const QChar c = html.at(j);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (c == QLatin1Char('>')) {
                    break;
                }
            }
            const qsizetype stop = j < n ? j + 1 : n;
            const QString tag = html.mid(i, stop - i);
            i = stop;
            const bool closing = tag.size() > 1 && tag.at(1) == QLatin1Char('/');
            qsizetype nameEnd = closing ? 2 : 1;
            // The name is the run of letters and digits after "<" or "</". For "<!DOCTYPE" it is
            // empty, so such a tag is only passed through composerTagLinks.
            while (nameEnd < tag.size() && tag.at(nameEnd).isLetterOrNumber())
                ++nameEnd;
            const QStringView name = QStringView(tag).mid(closing ? 2 : 1, nameEnd - (closing ? 2 : 1));
            // Inside a head, title, script, style, textarea or template element, every tag and
            // text is copied untouched until the first closing tag with the same name, in any
            // case.
            if (!hidden.isEmpty()) {
                if (closing && name.compare(hidden, Qt::CaseInsensitive) == 0)
                    hidden.clear();
                out += tag;
                continue;
            }
            if (!closing && composerNoLinks(name))
                hidden = name.toString();
            // Text between <a> and </a> is never wrapped, since links cannot nest. The tag itself
            // still goes through composerTagLinks, so its mailto: href gets the request.
            if (name.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0)
                inLink = !closing;
            out += composerTagLinks(tag, unsubscribe, email);
            continue;
        }
        const qsizetype next = html.indexOf(QLatin1Char('<'), i);
        const qsizetype stop = next < 0 ? n : next;
        const QString text = html.mid(i, stop - i);
        i = stop;
        if (!hidden.isEmpty() || inLink) {
            out += text;
            continue;
        }
        qsizetype from = 0;
        for (qsizetype at = composerFind(text, unsubscribe, 0); at >= 0; at = composerFind(text, unsubscribe, at + 1)) {
            const qsizetype end = at + unsubscribe.size();
            if (end < text.size() && text.at(end) == QLatin1Char('?'))
                continue;
            // The link shows the address as written, in its original case. The href
            // percent-encodes that address, keeping '@' and a few address characters, adds the
            // request, and is HTML-escaped for the attribute.
            const QString shown = text.mid(at, unsubscribe.size());
            const QString target =
                QString::fromLatin1(QUrl::toPercentEncoding(shown, "@!$'*+=")) + requestUrl(QString(), email);
            out += QStringView(text).mid(from, at - from);
            out += QStringLiteral("<a href=\"mailto:") + target.toHtmlEscaped() + QStringLiteral("\">") + shown +
                   QStringLiteral("</a>");
            from = end;
        }
        out += QStringView(text).mid(from);
    }
    return out;
}

} // namespace zephra
