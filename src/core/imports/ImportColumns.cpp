/*
 * Maps the twelve import items to their captions, their staging names and file columns.
 * kImportItems, indexed by ImportField, gives each item's caption and staging name. parseList and
 * storeList turn the stored list text into entries and back. columnsOf and mappingText give every
 * ticked entry the next file column, and personRow uses columnsOf's array to pick a row's values.
 * proposeFromHeadings builds a list from a file's heading line through the lower-case heading
 * table.
 */
#include "core/imports/ImportColumns.h"
#include <QHash>

namespace zephra {
namespace {

struct ImportItemInfo {
    const char* caption;
    const char* staging;
};

// Indexed by int(ImportField), so the entries must follow the enum's order.
const ImportItemInfo kImportItems[ImportFieldCount] = {
    {"Title", "title"},        {"First Name", "fname"},         {"Middle Name", "mname"},
    {"Last Name", "lname"},    {"Mobile", "mobile"},            {"E-mail Address", "email"},
    {"Job Title", "jobtitle"}, {"Company", "company"},          {"Street", "address"},
    {"Zip Code", "zipcode"},   {"Business Phone", "busphone"},  {"Business Fax", "busfax"}};

// Headings written by desktop mail clients and web address books, in lower case.
const QHash<QString, int>& importHeadingTable()
{
    // Built once, on first use; the keys must be lower case with single spaces because
    // fieldOfHeading simplifies and lower-cases before looking up.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        auto add = [&t](ImportField f, std::initializer_list<const char*> names) {
            for (const char* n : names)
                t.insert(QString::fromLatin1(n), int(f));
        };
        add(ImportField::Title, {"title", "name prefix", "prefix", "salutation"});
        add(ImportField::FirstName, {"first name", "firstname", "given name", "first", "forename"});
        add(ImportField::MiddleName, {"middle name", "middlename", "additional name", "middle"});
        add(ImportField::LastName, {"last name", "lastname", "family name", "surname", "last"});
        add(ImportField::Mobile, {"mobile phone", "mobile", "mobile number", "cell phone", "cellular phone", "cell",
                                  "handphone", "mobile phone number"});
        add(ImportField::Email, {"e-mail address", "email address", "e-mail", "email", "primary email",
                                 "e-mail 1 - value", "email 1 - value", "e-mail 1 address", "work email",
                                 "business email", "email 1"});
        add(ImportField::JobTitle, {"job title", "jobtitle", "position", "organization title",
                                    "organization 1 - title", "organisation title", "role"});
        add(ImportField::Company, {"company", "company name", "organization", "organisation", "organization name",
                                   "organization 1 - name", "organisation name"});
        add(ImportField::Street, {"business street", "street", "work address", "business address",
                                  "address 1 - street", "street address", "work street", "address"});
        add(ImportField::ZipCode, {"business postal code", "zip code", "postal code", "postcode", "zip",
                                   "work zipcode", "work zip code", "work postal code", "address 1 - postal code",
                                   "business zip code"});
        add(ImportField::BusinessPhone, {"business phone", "work phone", "office phone", "telephone",
                                         "business telephone", "phone", "company main phone"});
        add(ImportField::BusinessFax, {"business fax", "work fax", "fax", "fax number", "business fax number"});
        return t;
    }();
    return table;
}

} // namespace

QString ImportColumns::caption(ImportField field)
{
    return QString::fromLatin1(kImportItems[int(field)].caption);
}

QString ImportColumns::stagingName(ImportField field)
{
    return QString::fromLatin1(kImportItems[int(field)].staging);
}

// An exact, case-sensitive match against the captions; a heading like "first name" does not match
// here.
int ImportColumns::fieldOfCaption(const QString& text)
{
    for (int i = 0; i < ImportFieldCount; ++i) {
        if (text == QLatin1String(kImportItems[i].caption))
            return i;
    }
    return -1;
}

QList<ImportListEntry> ImportColumns::parseList(const QString& stored)
{
    QList<ImportListEntry> list;
    bool seen[ImportFieldCount] = {};
    // CR becomes LF, so CR LF, CR and LF all split lines; the empty line CR LF leaves matches no
    // caption and is skipped.
    const QStringList lines = QString(stored).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        QString line = raw.trimmed();
        // "(X)" anywhere ticks the line: "First Name(X)" gives item 1, ticked. A later line for an
        // item already seen is ignored.
        const bool ticked = line.contains(QLatin1String("(X)"));
        line.remove(QLatin1String("(X)"));
        const int field = fieldOfCaption(line.trimmed());
        if (field < 0 || seen[field])
            continue;
        seen[field] = true;
        list.append({field, ticked, {}});
    }
    // Items the text lacks follow in enum order, unticked.
    for (int i = 0; i < ImportFieldCount; ++i) {
        if (!seen[i])
            list.append({i, false, {}});
    }
    return list;
}

QString ImportColumns::storeList(const QList<ImportListEntry>& list)
{
    QStringList lines;
    for (const ImportListEntry& e : list) {
        // Entries for ignored file columns have no caption and are left out.
        if (e.field >= 0)
            lines << caption(ImportField(e.field)) + (e.ticked ? QStringLiteral("(X)") : QString());
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString ImportColumns::entryText(const ImportListEntry& entry)
{
    if (entry.field >= 0)
        return caption(ImportField(entry.field));
    return QStringLiteral("(ignored) ") + entry.heading;
}

std::array<int, ImportFieldCount> ImportColumns::columnsOf(const QList<ImportListEntry>& list)
{
    std::array<int, ImportFieldCount> columns;
    columns.fill(-1);
    // Ticked ignored entries also advance next, so they still use up a file column: [First Name
    // ticked, ignored ticked, E-mail ticked] gives First Name 0 and E-mail 2.
    int next = 0;
    for (const ImportListEntry& e : list) {
        if (!e.ticked)
            continue;
        if (e.field >= 0)
            columns[size_t(e.field)] = next;
        ++next;
    }
    return columns;
}

QStringList ImportColumns::mappingText(const QList<ImportListEntry>& list)
{
    QStringList out;
    int next = 0;
    for (const ImportListEntry& e : list) {
        if (!e.ticked)
            continue;
        // Counts from 1, so the same example gives "fname=Field1" and "email=Field3".
        ++next;
        if (e.field >= 0)
            out << stagingName(ImportField(e.field)) + QStringLiteral("=Field") + QString::number(next);
    }
    return out;
}

ImportPersonRow ImportColumns::personRow(const QStringList& fields, const std::array<int, ImportFieldCount>& columns)
{
    ImportPersonRow row;
    for (int i = 0; i < ImportFieldCount; ++i) {
        const int c = columns[size_t(i)];
        // A row with fewer fields leaves the missing items empty.
        if (c >= 0 && c < fields.size())
            row.value[size_t(i)] = fields.at(c);
    }
    return row;
}

int ImportColumns::fieldOfHeading(const QString& heading)
{
    // "  E-Mail   Address " becomes "e-mail address".
    const QString key = heading.simplified().toLower();
    return importHeadingTable().value(key, -1);
}

QList<ImportListEntry> ImportColumns::proposeFromHeadings(const QStringList& headings)
{
    QList<ImportListEntry> list;
    bool used[ImportFieldCount] = {};
    int known = 0;
    for (const QString& h : headings) {
        const int field = fieldOfHeading(h);
        // A second heading naming an item already used becomes an ignored entry.
        if (field >= 0 && !used[field]) {
            used[field] = true;
            ++known;
            list.append({field, true, {}});
        } else {
            // Ignored entries are ticked so that they keep their column's place.
            list.append({-1, true, h.simplified()});
        }
    }
    // With fewer than two recognised headings the line is not taken for a heading line.
    if (known < 2)
        return {};
    // Trailing columns that map nothing need no entry.
    while (!list.isEmpty() && list.last().field < 0)
        list.removeLast();
    // Items no heading named follow unticked, in enum order.
    for (int i = 0; i < ImportFieldCount; ++i) {
        if (!used[i])
            list.append({i, false, {}});
    }
    return list;
}

} // namespace zephra
