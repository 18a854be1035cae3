#pragma once
#include "core/selection/SearchCriteria.h"
#include <QHash>
#include <QList>
#include <QSqlDatabase>

namespace zephra {

// Saved searches (table sgroup) and the search options kept in the preferences.
// Rows are added and renamed through the classification detail form, which receives the
// criteria as texts (handOver) and writes them itself.
class SavedSearches {
public:
    struct Entry {
        int record = 0;
        QString name;
    };
    // Every saved search in name order.
    static QList<Entry> list(QSqlDatabase db);
    // The stored criteria; an empty stored date gives an invalid date. Options and method as
    // stored; the channel is left empty.
    static SearchCriteria load(QSqlDatabase db, int record);
    static void remove(QSqlDatabase db, int record);
    // The criteria as the texts the detail form turns back into fields: booleans "True" or
    // "False", numbers in decimal, dates as day/month/year (empty when not given).
    static QHash<QString, QString> handOver(const SearchCriteria& criteria);
    // Writes the options of a closing search form into the preferences row.
    static void savePreferences(QSqlDatabase db, const SearchCriteria& criteria);
};

} // namespace zephra
