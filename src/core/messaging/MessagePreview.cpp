/*
 * Gathers what the preview window, the test message and the command line show. It reads contacts
 * from the company and contact tables through one shared column list and turns each row into a
 * PreviewContact with previewRow(). view() then builds the headers and, through MessageComposer,
 * the body one contact would receive. attachmentParts() reads the listed files into MIME parts.
 */
#include "core/messaging/MessagePreview.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/MimeMessage.h"
#include "core/base/EmailAddress.h"
#include <QFile>
#include <QFileInfo>

namespace zephra {
namespace {

// previewRow() depends on this column order: record, name, email, company name, salutation, short
// name. The trailing space lets each query append its WHERE clause directly.
const char* const kPreviewColumns = "SELECT b.record, b.name, b.email, a.name, b.salutation, b.shortname, b.procemail "
                                    "FROM company a JOIN contact b ON (a.record = b.corecno) ";

PreviewContact previewRow(const SqlQuery& q)
{
    PreviewContact c;
    c.record = q.value(0).toInt();
    c.name = MimeMessage::oneLine(q.value(1).toString());
    // The stored address is reduced to the usable address alone, which may be empty.
    c.email = EmailCampaign::usableAddress(q.value(2).toString());
    c.company = MimeMessage::oneLine(q.value(3).toString());
    c.salutation = q.value(4).toString();
    c.shortname = q.value(5).toString();
    return c;
}

} // namespace

QString PreviewContact::caption() const
{
    return company.isEmpty() ? name : name + QStringLiteral(" (") + company + QLatin1Char(')');
}

QList<PreviewContact> MessagePreview::contacts(QSqlDatabase db)
{
    QList<PreviewContact> out;
    SqlQuery q(db, QLatin1String(kPreviewColumns) +
                       QStringLiteral("WHERE b.selected = :bSelected AND b.procemail = :bConsent ORDER BY a.name, b.name, b.record"));
    q.bind(QStringLiteral(":bSelected"), QVariant(true)).bind(QStringLiteral(":bConsent"), QVariant(true)).exec();
    while (q.next()) {
        PreviewContact c = previewRow(q);
        // Contacts without a usable address are dropped, because a run cannot send to them.
        if (!c.email.isEmpty())
            out << c;
    }
    return out;
}

PreviewContact MessagePreview::contact(QSqlDatabase db, int record)
{
    SqlQuery q(db, QLatin1String(kPreviewColumns) + QStringLiteral("WHERE b.record = :r"));
    q.bind(QStringLiteral(":r"), record).exec();
    // With no such record, a default PreviewContact with record 0 is returned.
    return q.next() ? previewRow(q) : PreviewContact{};
}

QList<QByteArray> MessagePreview::attachmentParts(const QString& files, QStringList* missing)
{
    QList<QByteArray> parts;
    for (const QString& raw : files.split(QLatin1Char('\n'))) {
        const QString path = raw.trimmed();
        if (path.isEmpty())
            continue;
        QFile file(path);
        // Blank lines are skipped. A path that is not a regular file, or cannot be opened, is
        // reported in `missing` (when given) and left out.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            if (missing)
                *missing << path;
            continue;
        }
        parts << MimeMessage::attachmentPart(path, file.readAll());
    }
    return parts;
}

QString MessagePreview::mailboxText(const QString& address, const QString& name)
{
    const QString shown = MimeMessage::oneLine(name);
    return shown.isEmpty() ? address : shown + QStringLiteral(" <") + address + QLatin1Char('>');
}

MessageView MessagePreview::view(const EmailCampaignOptions& o, const PreviewContact& who)
{
    MessageView v;
    const EmailAddress sender = EmailAddress::parse(o.from.trimmed());
    // A sender that does not parse as an address is shown as typed, trimmed.
    v.from = sender.isValid() ? mailboxText(sender.address(), sender.name()) : o.from.trimmed();
    v.subject = MimeMessage::oneLine(o.message.subject);
    v.personalised = o.personalised;
    const MessageComposer composer(o.message.message, o.unsubscribe);
    if (o.personalised) {
        // Without an address the contact's name alone is shown. Passing that empty address to
        // personal() then leaves out the unsubscribe request.
        v.to = who.email.isEmpty() ? who.name : mailboxText(who.email, who.name);
        v.body = composer.personal({who.salutation, who.shortname, who.name}, who.email);
    } else {
        const EmailAddress visible = EmailAddress::parse(o.bccTo.trimmed());
        // With no valid "To" in the preferences, the blind copy shows "undisclosed-recipients".
        v.to = visible.isValid() ? mailboxText(visible.address(), visible.name()) : QStringLiteral("undisclosed-recipients");
        v.body = composer.shared();
    }
    // Lists files that exist as regular files now, by file name only. The files are not opened
    // here.
    for (const QString& line : o.message.files.split(QLatin1Char('\n'))) {
        const QString path = line.trimmed();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            v.attachments << QFileInfo(path).fileName();
    }
    return v;
}

} // namespace zephra
