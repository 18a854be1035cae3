/*
 * Reads and writes message templates in the sms or email table, chosen by the store's kind. Column
 * names are built by putting the table name in front of a suffix. Every select uses one column
 * list, so fromQuery reads values by position; e-mail adds three trailing columns. Besides
 * loading, saving and removing, the store copies a template for a re-send, records what a sending
 * run left, and checks subjects, bodies and attachments.
 */
#include "core/messaging/TemplateStore.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/messaging/TemplateCodes.h"
#include "core/base/Text.h"
#include <QFileInfo>
#include <QVariantMap>

namespace zephra {

QString MessageTemplate::partText() const
{
    // Only an unsent template with a partial-run date gives text; an empty partEnd reads as
    // "stopped".
    if (!isPartlySent())
        return {};
    return QStringLiteral("%1 of %2 sent, %3 %4")
        .arg(partSent)
        .arg(partTotal)
        .arg(partEnd.isEmpty() ? QStringLiteral("stopped") : partEnd, partDate.toString(QStringLiteral("dd/MM hh:mm")));
}

QString TemplateStore::table() const
{
    return isSms() ? QStringLiteral("sms") : QStringLiteral("email");
}

QString TemplateStore::field(const char* suffix) const
{
    // e.g. table "sms" with suffix "subject" gives "smssubject".
    return table() + QLatin1String(suffix);
}

QString TemplateStore::kindWord() const
{
    return isSms() ? QStringLiteral("SMS") : QStringLiteral("E-mail");
}

QString TemplateStore::kindWordLower() const
{
    return isSms() ? QStringLiteral("SMS") : QStringLiteral("e-mail");
}

int TemplateStore::subjectWidth() const
{
    const TableDef* def = SchemaDefinition::table(table());
    const FieldDef* f = def ? def->field(field("subject")) : nullptr;
    // Falls back to 50 when the schema has no such table or field.
    return f ? f->width : 50;
}

QString TemplateStore::selectColumns() const
{
    // This column order is the index order fromQuery reads; the two must change together.
    QString cols = L("SELECT record, ") + field("subject") + L(", ") + field("mess") + L(", ") + field("log") + L(", ") +
                   field("date") + L(", partsent, parttotal, partdate, partend");
    if (!isSms())
        cols += L(", emailfile, emailto, html");
    return cols + L(" FROM ") + table();
}

MessageTemplate TemplateStore::fromQuery(const SqlQuery& q) const
{
    MessageTemplate t;
    t.record = q.value(0).toInt();
    t.subject = q.value(1).toString();
    t.message = q.value(2).toString();
    t.log = q.value(3).toString();
    const QVariant date = q.value(4);
    // A null or empty date leaves sent invalid, which is what makes isSent() false.
    if (!date.isNull() && !date.toString().isEmpty())
        t.sent = date.toDateTime();
    t.partSent = q.value(5).toInt();
    t.partTotal = q.value(6).toInt();
    const QVariant part = q.value(7);
    if (!part.isNull() && !part.toString().isEmpty())
        t.partDate = part.toDateTime();
    t.partEnd = q.value(8).toString();
    if (!isSms()) {
        t.files = q.value(9).toString();
        t.to = q.value(10).toString();
        t.html = q.value(11).toBool();
    }
    return t;
}

QList<MessageTemplate> TemplateStore::rows(const QString& tail) const
{
    SqlQuery q(selectColumns() + tail);
    q.exec();
    QList<MessageTemplate> rows;
    while (q.next())
        rows << fromQuery(q);
    return rows;
}

QList<MessageTemplate> TemplateStore::list() const
{
    const QString date = field("date");
    // Null dates sort first (0), then sent templates by date, with record breaking ties.
    return rows(L(" ORDER BY CASE WHEN ") + date + L(" IS NULL THEN 0 ELSE 1 END, ") + date + L(", record"));
}

QList<MessageTemplate> TemplateStore::unsent() const
{
    return rows(L(" WHERE ") + field("date") + L(" IS NULL ORDER BY ") + field("subject") + L(", record"));
}

MessageTemplate TemplateStore::load(int record) const
{
    SqlQuery q(selectColumns() + L(" WHERE record = :r"));
    q.bind(L(":r"), record).exec();
    // No matching row gives a default template whose record is 0.
    return q.next() ? fromQuery(q) : MessageTemplate{};
}

int TemplateStore::save(MessageTemplate t) const
{
    QVariantMap row;
    // Leaving the record out for 0 is what makes PostRecord write a new row.
    if (t.record > 0)
        row.insert(QStringLiteral("record"), t.record);
    row.insert(field("subject"), t.subject);
    row.insert(field("mess"), t.message);
    if (!isSms()) {
        row.insert(QStringLiteral("emailfile"), t.files);
        // The HTML flag is recomputed from the body on every save; to and log are not written
        // here.
        row.insert(QStringLiteral("html"), t.message.contains(QLatin1String("<html>"), Qt::CaseSensitive));
    }
    return PostRecord(table(), row);
}

void TemplateStore::remove(int record) const
{
    SqlQuery(L("DELETE FROM ") + table() + L(" WHERE record = :r")).bind(L(":r"), record).exec();
}

int TemplateStore::addFrom(int record) const
{
    const MessageTemplate from = load(record);
    if (from.record <= 0)
        return 0;
    QVariantMap row;
    // The suffix is added before cutting to the field width, so a 48-character subject in a
    // 50-wide field keeps only " (".
    row.insert(field("subject"), (from.subject + QStringLiteral(" (Re-Send)")).left(subjectWidth()));
    row.insert(field("mess"), from.message);
    row.insert(field("log"), QString());
    if (!isSms()) {
        row.insert(QStringLiteral("emailfile"), from.files);
        row.insert(QStringLiteral("emailto"), from.to);
        row.insert(QStringLiteral("html"), false);
    }
    // No date is written, so the copy is unsent and appears in unsent().
    return PostRecord(table(), row);
}

void TemplateStore::storeRun(int record, const QString& log, const QDateTime& sentAt, const PartlySent* part) const
{
    storeRun(DataStore::current().db(), record, log, sentAt, part);
}

void TemplateStore::storeRun(QSqlDatabase db, int record, const QString& log, const QDateTime& sentAt,
                             const PartlySent* part) const
{
    QString sql = L("UPDATE ") + table() + L(" SET ") + field("log") + L(" = :log");
    // A valid sentAt writes the date and clears the partial-run columns. Otherwise a given part
    // records the partial run. With neither, only the log changes.
    if (sentAt.isValid())
        sql += L(", ") + field("date") + L(" = :d, partsent = NULL, parttotal = NULL, partdate = NULL, partend = NULL");
    else if (part)
        sql += L(", partsent = :ps, parttotal = :pt, partdate = :pd, partend = :pe");
    SqlQuery q(db, sql + L(" WHERE record = :r"));
    q.bind(L(":log"), log).bind(L(":r"), record);
    if (sentAt.isValid()) {
        q.bind(L(":d"), sentAt);
    } else if (part) {
        q.bind(L(":ps"), part->sent)
            .bind(L(":pt"), part->total)
            .bind(L(":pd"), part->at)
            .bind(L(":pe"), part->failed ? QStringLiteral("failed") : QStringLiteral("stopped"));
    }
    q.exec();
}

bool TemplateStore::duplicateSubject(const QString& subject, int exceptRecord) const
{
    const QString wanted = subject.trimmed();
    // Only unsent templates other than exceptRecord are compared, after trimming both sides, so a
    // sent template with the same subject is no duplicate.
    SqlQuery q(L("SELECT record, ") + field("subject") + L(" FROM ") + table() + L(" WHERE ") + field("date") +
               L(" IS NULL AND record <> :r"));
    q.bind(L(":r"), exceptRecord).exec();
    while (q.next()) {
        if (q.value(1).toString().trimmed() == wanted)
            return true;
    }
    return false;
}

QString TemplateStore::subjectProblem(const QString& subject, int exceptRecord) const
{
    // A blank subject is reported before any duplicate check.
    if (subject.trimmed().isEmpty())
        return kindWord() + QStringLiteral(" subject cannot be blank");
    if (duplicateSubject(subject, exceptRecord))
        return QStringLiteral("Duplicate ") + kindWordLower() + QStringLiteral(" subject found");
    return {};
}

QString TemplateStore::messageProblem(const QString& message) const
{
    if (message.trimmed().isEmpty())
        return QStringLiteral("Message cannot be blank");
    // A non-blank body goes on to the template code check.
    return TemplateCodes::problem(message);
}

QString TemplateStore::attachmentProblem(const QString& files)
{
    const QStringList lines = files.split(QLatin1Char('\n'));
    // Blank lines are allowed; the first non-blank line that is not an existing regular file fails
    // the whole list, and a directory fails too.
    for (QString line : lines) {
        line = line.trimmed();
        if (!line.isEmpty() && !QFileInfo(line).isFile())
            return QStringLiteral("Some files are not present");
    }
    return {};
}

} // namespace zephra
