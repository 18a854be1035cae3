#pragma once
#include <QList>
#include <QString>

namespace zephra {

// A name list the forms look values up in: the classification tables (town, area, business,
// salute, source, festival) and the company names. Names compare exactly (case-sensitive,
// untrimmed); lists are in name order.
class LookupTable {
public:
    struct Entry {
        int record = 0;
        QString name;
    };
    static QList<Entry> entries(const QString& table);
    // True for a list that grows with the register (the company names): read it a page at a
    // time through its name index, never whole.
    static bool isLarge(const QString& table);
    // At most `limit` rows in list order, from the first whose name is not before `from`.
    static QList<Entry> page(const QString& table, const QString& from, int limit);
    // The record of the first row named exactly `name`; 0 when there is none.
    static int find(const QString& table, const QString& name);
    static QString nameOf(const QString& table, int record);
    // Appends a row named `name` (cut to the field width) and returns its record number:
    // from the counter for program-numbered tables, from the engine otherwise. 0 when no
    // number could be obtained. Throws DbError when the row cannot be written.
    static int add(const QString& table, const QString& name);
};

} // namespace zephra
