#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace zephra {

class DataStore;
class ImportStaging;

// Merges staged rows into the register with set-based statements, inside the caller's
// transaction. A company is found by its exact name or added (with the values of the first
// row naming it); a contact is found by company and exact name or added. Existing rows are
// never changed. Record numbers come from the counters in one block per table, in the order
// of the staged rows.
class ImportMerge {
public:
    struct ClearResult {
        int contactsRemoved = 0;
        int companiesRemoved = 0;
        QStringList keptCompanies;  // companies of the source that still hold other contacts
        int contactsKept = 0;        // contacts of the source with meetings recorded
    };
    struct Result {
        int companiesAdded = 0;
        int contactsAdded = 0;
    };

    // What the contacts added carry: the source label (impsrce, cut to its size) and the
    // source list entry named after it (found or added).
    explicit ImportMerge(DataStore& store, const QString& source);

    // Removes what an earlier import with this source brought: its contacts (with their
    // special-occasion links and group memberships; a contact with meetings recorded stays),
    // then its companies that hold no contact any more. A company of the source that still
    // holds a contact (added by hand, or kept) stays and is named in the result.
    ClearResult clearSource();
    Result merge(ImportStaging& staging);

    // The source label as stored in impsrce.
    static QString label(const QString& source);

private:
    // The rows one table gains: the first staged row of each `key` among the rows where
    // `lacking` holds is flagged in staging column `flag`, then each flagged row adds one
    // row (`columns` from `values`, in staging order) under record numbers reserved at once.
    struct AddedRows {
        const char* table;
        const char* flag;
        const char* lacking;
        const char* key;
        const char* columns;
        const char* values;
        std::vector<std::pair<QString, QVariant>> binds;
    };
    int addMarked(const QString& staging, const AddedRows& rows);
    int sourceRecord();

    DataStore& m_store;
    QSqlDatabase m_db;
    QString m_source;
};

} // namespace zephra
