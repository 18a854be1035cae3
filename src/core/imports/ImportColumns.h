#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace zephra {

// The twelve column items of the address-book import, in their default order.
enum class ImportField { Title, FirstName, MiddleName, LastName, Mobile, Email, JobTitle, Company, Street, ZipCode,
                         BusinessPhone, BusinessFax };
constexpr int ImportFieldCount = 12;

// One data row of an address book, one text per column item, and the line of the file it
// began on (for messages).
struct ImportPersonRow {
    std::array<QString, ImportFieldCount> value;
    qint64 line = 0;
    QString& operator[](ImportField f) { return value[size_t(f)]; }
    const QString& operator[](ImportField f) const { return value[size_t(f)]; }
};

// One entry of the column list: a column item, or (field < 0) a column of the file that
// the import ignores, shown with its heading. A ticked entry takes the next column.
struct ImportListEntry {
    int field = -1;
    bool ticked = false;
    QString heading;
    bool operator==(const ImportListEntry&) const = default;
};

// The column items, the stored column list and the mapping from a list to file columns.
class ImportColumns {
public:
    static QString caption(ImportField field);        // "First Name"
    static QString stagingName(ImportField field);    // "fname"
    static int fieldOfCaption(const QString& caption); // -1 when unknown

    // The list from the stored text: one item per line, "(X)" marks a ticked item. Unknown
    // lines are dropped and missing items appended unticked, so the list always holds all twelve.
    static QList<ImportListEntry> parseList(const QString& stored);
    // The stored text: items in order, "(X)" after each ticked one, lines joined by CR LF.
    // Entries for ignored file columns are not stored.
    static QString storeList(const QList<ImportListEntry>& list);
    static QString entryText(const ImportListEntry& entry);

    // The file column (0-based) of each item under the list: every ticked entry takes the next
    // column; -1 for items that take none.
    static std::array<int, ImportFieldCount> columnsOf(const QList<ImportListEntry>& list);
    // The reader's mapping entries ("title=Field1", ...), for the status and the tests.
    static QStringList mappingText(const QList<ImportListEntry>& list);
    // A person row from the fields of one file row.
    static ImportPersonRow personRow(const QStringList& fields, const std::array<int, ImportFieldCount>& columns);

    // The item a common address-book heading names (-1 when none).
    static int fieldOfHeading(const QString& heading);
    // A column list proposed from a heading line: one entry per column (known items ticked,
    // other columns as ignored entries), then the items the file lacks, unticked. Empty when
    // fewer than two headings are recognised (the line is then not taken for a heading).
    static QList<ImportListEntry> proposeFromHeadings(const QStringList& headings);
};

} // namespace zephra
