/*
 * Reads the duplicate-check result rows and carries out the results window's actions on their
 * contacts. Every full row read uses one column list and join set, decoded by rowOf() from a given
 * offset. Reads share their sort with DuplicateResultPages: the file engine streams one sorted
 * statement, while the server is read page by page. merge() recomputes planMerge() inside its
 * transaction, fills empty fields with the same emptiness rules, moves the linked rows and deletes
 * the others. removeContact() and merge() set the AppState flags only after their commit.
 */
#include "core/maintenance/DuplicateResults.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/maintenance/DuplicateResultPages.h"
#include "core/startup/AppState.h"
#include <QLocale>
#include <QSqlRecord>
#include <vector>

namespace zephra {
namespace {

QString dupPlainReason(const QString& reason)
{
    // Only one leading "?" is removed; markChanged() and merge() each add one only when none is
    // there.
    return reason.startsWith(QLatin1Char('?')) ? reason.mid(1) : reason;
}

QString dupInList(const QList<int>& records)
{
    // The numbers are pasted into an IN (...) list. An empty list gives an empty string, so
    // callers rule it out first: rowsOfContacts() returns and planMerge() throws.
    QStringList parts;
    for (int r : records)
        parts << QString::number(r);
    return parts.join(QLatin1Char(','));
}

int dupCount(const QString& sql, int keep, const QList<int>& others)
{
    // %others is replaced in a copy. :keep is bound only when the text names it, since the visit
    // count has no such placeholder.
    SqlQuery q(QString(sql).replace(QStringLiteral("%others"), dupInList(others)));
    if (sql.contains(QStringLiteral(":keep")))
        q.bind(QStringLiteral(":keep"), keep);
    return q.scalar().toInt();
}

QString dupPlural(int n, const char* one, const char* many)
{
    // The number is written in the current locale's form, e.g. "1 meeting" but "3 meetings".
    return QLocale().toString(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

// Whether a contact field counts as empty for the merge.
bool dupIsEmpty(const QVariant& v, FieldType type)
{
    // This must agree with the emptiness test merge() builds in SQL: NULL, text that is blank
    // after trimming, or integer 0. A value of any other type counts as empty only when NULL.
    if (v.isNull())
        return true;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString().trimmed().isEmpty();
    case FieldType::Integer:
        return v.toInt() == 0;
    default:
        return false;
    }
}

// The contact fields a merge may fill: texts, dates and the list links, but never where a
// contact came from (its import source, its source entry): those stay the kept contact's own.
bool dupFillable(const FieldDef& f)
{
    // These five names are refused before the type is looked at, so they stay out even when their
    // type is fillable.
    if (f.name == QLatin1String("record") || f.name == QLatin1String("corecno") ||
        f.name == QLatin1String("impsrce") || f.name == QLatin1String("source") ||
        f.name == QLatin1String("sourcerecno"))
        return false;
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Integer:
        return true;
    default:
        return false;
    }
}

} // namespace

QString DuplicateResults::Row::groupKey() const
{
    // "?email" and "email" rows with the same key give the same string, since the "?" is stripped;
    // the 0x1F character separates the two parts.
    return dupPlainReason(reason) + QLatin1Char('\x1f') + dupkey;
}

QString DuplicateResults::Row::groupTitle() const
{
    const QString plain = dupPlainReason(reason);
    return dupkey.isEmpty() ? plain : plain + QStringLiteral(": ") + dupkey;
}

QString DuplicateResults::rowColumnsSql()
{
    // There are eleven columns, and rowOf() reads them by offset, so the two must change together.
    // b.record is NULL when the contact is gone, because the joins are LEFT.
    return QStringLiteral("c.record, b.record, b.name, b.hphone, b.email, a.name, c.email1, c.email2, c.reason, "
                          "c.conrecno, c.dupkey");
}

QString DuplicateResults::rowJoinsSql()
{
    return QStringLiteral("LEFT JOIN contact b ON b.record = c.conrecno LEFT JOIN company a ON a.record = b.corecno");
}

DuplicateResults::Row DuplicateResults::rowOf(const SqlQuery& q, int column)
{
    // column is the first of the eleven; DuplicateResultPages::lines() passes 1 because its pos
    // comes first.
    Row r;
    r.spamRecord = q.value(column).toInt();
    r.contactExists = !q.value(column + 1).isNull();
    r.contact = q.value(column + 2).toString();
    r.hphone = q.value(column + 3).toString();
    r.email = q.value(column + 4).toString();
    r.company = q.value(column + 5).toString();
    r.email1 = q.value(column + 6).toString();
    r.email2 = q.value(column + 7).toString();
    r.reason = q.value(column + 8).toString();
    r.conrecno = q.value(column + 9).toInt();
    r.dupkey = q.value(column + 10).toString();
    return r;
}

void DuplicateResults::forEachRow(const QSqlDatabase& db, const std::function<void(const Row&)>& visit)
{
    const Dialect& d = DataStore::dialectFor(db);
    if (!d.isServer()) {
        // The file's engine hands the rows over as it sorts them out.
        SqlQuery q(db, DuplicateResultPages::orderedRowsSql(d, rowColumnsSql()));
        DuplicateResultPages::bindOrder(q);
        q.exec();
        while (q.next())
            visit(rowOf(q, 0));
        return;
    }
    // The server's driver fetches a statement's rows whole: read a page at a time.
    const DuplicateResultPages pages(db);
    constexpr int kPage = 2000;
    // Headers count in lineCount(), so a page of 2000 lines carries fewer than 2000 rows.
    for (int first = 0; first < pages.lineCount(); first += kPage) {
        for (const DuplicateResultPages::Line& l : pages.lines(first, kPage)) {
            if (!l.header)
                visit(l.row);
        }
    }
}

QString DuplicateResults::listedLine(const Row& r)
{
    QString line;
    // Only the text just appended for the current field is scanned, so the tabs between fields
    // survive. A contact "A\tB" becomes "A B", and each line keeps six columns.
    for (const QString* f : {&r.reason, &r.dupkey, &r.contact, &r.company, &r.hphone, &r.email}) {
        if (f != &r.reason)
            line += QLatin1Char('\t');
        const qsizetype start = line.size();
        line += *f;
        for (qsizetype i = start; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                line[i] = QLatin1Char(' ');
        }
    }
    return line;
}

void DuplicateResults::forEachListedLine(const QSqlDatabase& db, const std::function<void(const QString&)>& visit)
{
    const Dialect& d = DataStore::dialectFor(db);
    // On the server the full Row is read through pages, even though only six fields are used.
    if (d.isServer()) {
        forEachRow(db, [&visit](const Row& r) { visit(listedLine(r)); });
        return;
    }
    // On the file only the fields listed are read, straight from the engine's sort.
    SqlQuery q(db, DuplicateResultPages::orderedRowsSql(d, QStringLiteral("c.reason, c.dupkey, b.name, a.name, b.hphone, "
                                                                          "b.email")));
    DuplicateResultPages::bindOrder(q);
    q.exec();
    // r is reused across rows. Only the six fields listedLine() reads are set; the rest stay at
    // their defaults.
    Row r;
    while (q.next()) {
        r.reason = q.value(0).toString();
        r.dupkey = q.value(1).toString();
        r.contact = q.value(2).toString();
        r.company = q.value(3).toString();
        r.hphone = q.value(4).toString();
        r.email = q.value(5).toString();
        visit(listedLine(r));
    }
}

QList<DuplicateResults::Row> DuplicateResults::rows()
{
    QList<Row> out;
    // Every row is collected into one list, so memory grows with the results.
    forEachRow(DataStore::current().db(), [&out](const Row& r) { out << r; });
    return out;
}

QList<DuplicateResults::Row> DuplicateResults::rowsOfContacts(const QList<int>& conrecnos)
{
    QList<Row> out;
    if (conrecnos.isEmpty())
        return out;
    // These rows are ordered by spamchek record, not in the window's order.
    SqlQuery q(QStringLiteral("SELECT ") + rowColumnsSql() + QStringLiteral(" FROM spamchek c ") + rowJoinsSql() +
               QStringLiteral(" WHERE c.conrecno IN (") + dupInList(conrecnos) + QStringLiteral(") ORDER BY c.record"));
    q.exec();
    while (q.next())
        out << rowOf(q, 0);
    return out;
}

bool DuplicateResults::hasRows()
{
    return SqlQuery(QStringLiteral("SELECT count(*) FROM spamchek")).scalar().toInt() > 0;
}

void DuplicateResults::markChanged(int conrecno)
{
    const QString email =
        SqlQuery(QStringLiteral("SELECT email FROM contact WHERE record = :r")).bind(QStringLiteral(":r"), conrecno).scalar().toString();
    // email1 and email2 take the parts of the contact's current address. The CASE adds "?" only
    // when it is absent, so repeated saves leave a single one.
    SqlQuery upd(QStringLiteral("UPDATE spamchek SET email1 = :l, email2 = :d, reason = CASE WHEN reason LIKE '?%' "
                                "THEN reason ELSE '?' || reason END WHERE conrecno = :r"));
    upd.bind(QStringLiteral(":l"), DuplicateCheck::localPart(email));
    upd.bind(QStringLiteral(":d"), DuplicateCheck::domainPart(email));
    upd.bind(QStringLiteral(":r"), conrecno);
    upd.exec();
}

void DuplicateResults::removeContact(int conrecno)
{
    // All three deletes share one transaction. The AppState flags are set only after commit, so a
    // throwing delete leaves them unset.
    Transaction tx;
    SqlQuery(QStringLiteral("DELETE FROM confest WHERE conrecno = :r")).bind(QStringLiteral(":r"), conrecno).exec();
    SqlQuery(QStringLiteral("DELETE FROM contact WHERE record = :r")).bind(QStringLiteral(":r"), conrecno).exec();
    SqlQuery(QStringLiteral("DELETE FROM spamchek WHERE conrecno = :r")).bind(QStringLiteral(":r"), conrecno).exec();
    tx.commit();
    AppState::instance().dataChanged = true;
    AppState::instance().contactSaved = true;
}

QString DuplicateResults::MergePlan::confirmationText() const
{
    // One other gives its quoted name; several give a count and their names, e.g. Merge 2 contacts
    // (A, B) into "K"?
    QString text = QStringLiteral("Merge %1 into \"%2\"?\n\n")
                       .arg(otherNames.size() == 1 ? QStringLiteral("\"") + otherNames.first() + QLatin1Char('"')
                                                   : dupPlural(static_cast<int>(otherNames.size()), "contact", "contacts") +
                                                         QStringLiteral(" (") + otherNames.join(QStringLiteral(", ")) +
                                                         QLatin1Char(')'),
                            keepName);
    text += QStringLiteral("Moved to \"%1\": %2, %3 and %4.\n")
                .arg(keepName, dupPlural(meetings, "meeting", "meetings"),
                     dupPlural(occasions, "special occasion", "special occasions"),
                     dupPlural(memberships, "group membership", "group memberships"));
    if (!filledFields.isEmpty())
        text += QStringLiteral("Empty fields filled: %1.\n").arg(filledFields.join(QStringLiteral(", ")));
    if (!droppedImportSource.isEmpty())
        text += QStringLiteral("\"%1\" then no longer counts as brought by the import %2, so clearing that "
                               "import keeps it.\n")
                    .arg(keepName, droppedImportSource);
    text += otherNames.size() == 1 ? QStringLiteral("The other contact is then deleted.")
                                   : QStringLiteral("The other contacts are then deleted.");
    return text;
}

DuplicateResults::MergePlan DuplicateResults::planMerge(int keep, const QList<int>& others)
{
    if (others.isEmpty() || others.contains(keep))
        throw DbError(QStringLiteral("Choose the contact to keep and at least one other contact of its group"));
    const TableDef* def = SchemaDefinition::table(QStringLiteral("contact"));
    MergePlan plan;
    plan.keep = keep;
    plan.others = others;
    // Each contact is read whole. A missing one throws, so a plan exists only when every contact
    // does.
    auto load = [](int record) {
        SqlQuery q(QStringLiteral("SELECT * FROM contact WHERE record = :r"));
        q.bind(QStringLiteral(":r"), record).exec();
        if (!q.next())
            throw DbError(QStringLiteral("Contact %1 no longer exists").arg(record));
        return q.raw().record();
    };
    const QSqlRecord kept = load(keep);
    plan.keepName = kept.value(QStringLiteral("name")).toString();
    std::vector<QSqlRecord> rest;
    for (int o : others) {
        rest.push_back(load(o));
        plan.otherNames << rest.back().value(QStringLiteral("name")).toString();
    }
    // A contact an import brought that takes in another's data (one typed in, or another
    // import's) is no longer that import's alone: a later Clear of the import must not delete it.
    const QString keptSource = kept.value(QStringLiteral("impsrce")).toString().trimmed();
    // This is set when the kept contact has a source and any other's trimmed source differs,
    // including an other that has none.
    for (const QSqlRecord& r : rest) {
        if (!keptSource.isEmpty() && r.value(QStringLiteral("impsrce")).toString().trimmed() != keptSource)
            plan.droppedImportSource = keptSource;
    }
    // A field is listed once when it is fillable, empty in the kept contact and non-empty in at
    // least one other; merge() fills only these.
    for (const FieldDef& f : def->fields) {
        if (!dupFillable(f) || !dupIsEmpty(kept.value(f.name), f.type))
            continue;
        for (const QSqlRecord& r : rest) {
            if (!dupIsEmpty(r.value(f.name), f.type)) {
                plan.filledFields << f.name;
                break;
            }
        }
    }
    // Counts are taken before anything moves. Occasions and memberships are DISTINCT and skip
    // those keep already has, so one shared by two others counts once, as merge() moves it once.
    plan.meetings = dupCount(QStringLiteral("SELECT count(*) FROM visit WHERE conrecno IN (%others)"), keep, others);
    plan.occasions = dupCount(QStringLiteral("SELECT count(DISTINCT festrecno) FROM confest WHERE conrecno IN (%others) "
                                             "AND festrecno NOT IN (SELECT festrecno FROM confest WHERE conrecno = :keep)"),
                              keep, others);
    plan.memberships = dupCount(QStringLiteral("SELECT count(DISTINCT grprecno) FROM groupdet WHERE conrecno IN (%others) "
                                               "AND grprecno NOT IN (SELECT grprecno FROM groupdet WHERE conrecno = :keep)"),
                                keep, others);
    return plan;
}

DuplicateResults::MergePlan DuplicateResults::merge(int keep, const QList<int>& others)
{
    Transaction tx;
    // The plan is made inside the transaction, so its field list and counts come from the state
    // the updates then change; a throw here comes before any change.
    const MergePlan plan = planMerge(keep, others);
    const TableDef* def = SchemaDefinition::table(QStringLiteral("contact"));
    const Dialect& d = DataStore::current().dialect();
    for (const QString& field : plan.filledFields) {
        const FieldDef* f = def->field(field);
        // Take others [7, 9] with 7's field empty and 9's set. 7's update copies an empty value,
        // so the kept field stays empty, and 9's update then fills it.
        for (int o : others) {
            // Only a value the kept contact still lacks is taken, so the first other wins.
            QString emptyTest = d.quote(field) + QStringLiteral(" IS NULL");
            // This matches dupIsEmpty(): dates and date-times count as empty only when NULL.
            if (f->type == FieldType::String || f->type == FieldType::Memo)
                emptyTest += QStringLiteral(" OR trim(") + d.quote(field) + QStringLiteral(") = ''");
            else if (f->type == FieldType::Integer)
                emptyTest += QStringLiteral(" OR ") + d.quote(field) + QStringLiteral(" = 0");
            SqlQuery upd(QStringLiteral("UPDATE contact SET ") + d.quote(field) + QStringLiteral(" = (SELECT o.") +
                         d.quote(field) + QStringLiteral(" FROM contact o WHERE o.record = :o) WHERE record = :k AND (") +
                         emptyTest + QStringLiteral(")"));
            upd.bind(QStringLiteral(":o"), o);
            upd.bind(QStringLiteral(":k"), keep);
            upd.exec();
        }
    }
    if (!plan.droppedImportSource.isEmpty())
        SqlQuery(QStringLiteral("UPDATE contact SET impsrce = NULL WHERE record = :k")).bind(QStringLiteral(":k"), keep).exec();
    for (int o : others) {
        auto run = [o, keep](const QString& sql) {
            SqlQuery q(sql);
            q.bind(QStringLiteral(":o"), o);
            // :k is bound only where the text has it, since the DELETEs name only the other
            // contact.
            if (sql.contains(QStringLiteral(":k")))
                q.bind(QStringLiteral(":k"), keep);
            q.exec();
        };
        run(QStringLiteral("UPDATE visit SET conrecno = :k WHERE conrecno = :o"));
        // An occasion keep already has is not moved, and the DELETE that follows removes those
        // leftovers, so keep never holds one twice. Group memberships take the same two steps.
        run(QStringLiteral("UPDATE confest SET conrecno = :k WHERE conrecno = :o AND festrecno NOT IN "
                           "(SELECT festrecno FROM confest WHERE conrecno = :k)"));
        run(QStringLiteral("DELETE FROM confest WHERE conrecno = :o"));
        run(QStringLiteral("UPDATE groupdet SET conrecno = :k WHERE conrecno = :o AND grprecno NOT IN "
                           "(SELECT grprecno FROM groupdet WHERE conrecno = :k)"));
        run(QStringLiteral("DELETE FROM groupdet WHERE conrecno = :o"));
        run(QStringLiteral("DELETE FROM spamchek WHERE conrecno = :o"));
        DeliveryRecords::moveContact(DataStore::current().db(), o, keep);
        // The contact is deleted only after its visits, occasions, memberships, result rows and
        // delivery records have been dealt with.
        run(QStringLiteral("DELETE FROM contact WHERE record = :o"));
    }
    // The kept contact's rows get one "?" unless they already have one, and through the stripped
    // reason they stay in their group.
    SqlQuery(QStringLiteral("UPDATE spamchek SET reason = '?' || reason WHERE conrecno = :k AND reason NOT LIKE '?%'"))
        .bind(QStringLiteral(":k"), keep)
        .exec();
    tx.commit();
    AppState& state = AppState::instance();
    state.dataChanged = true;
    state.contactSaved = true;
    // lastContact points at the kept contact once the merge is committed.
    state.lastContact = keep;
    return plan;
}

bool DuplicateResults::sameMergeGroup(const QList<Row>& rows)
{
    // Fewer than two rows, a first row without a key, a row of another group or a row whose
    // contact is gone each rule out a merge. "?email" and "email" rows with one key still count as
    // one group.
    if (rows.size() < 2)
        return false;
    const QString key = rows.first().groupKey();
    if (rows.first().dupkey.isEmpty())
        return false;
    for (const Row& r : rows) {
        if (r.groupKey() != key || !r.contactExists)
            return false;
    }
    return true;
}

} // namespace zephra
