#pragma once
#include <QString>
#include <QVariant>

namespace zephra {

class DataStore;
class SqlQuery;

// The find-or-add step the imports share: the record a bound finder names (its first
// column, the lowest record), or a new row inserted by a bound adder under a new record number.
class ImportFindOrAdd {
public:
    // `find` is bound already; `add` is bound but for ":rec" (the new record number from the
    // counter of `table`) and ":bFalse". Returns the record found or added; `added` tells which.
    static int record(DataStore& store, SqlQuery& find, const QString& table, SqlQuery& add, bool* added = nullptr);
    // A list entry that numbers itself (salute, source): found by exact name, else added.
    static int selfNumbered(DataStore& store, const QString& table, const QString& name);
};

} // namespace zephra
