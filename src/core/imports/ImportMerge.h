#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace zephra {

class DataStore;
class ImportStaging;

// Merges staged rows into the register with set-based statements, inside the caller's
// transaction. A company is found by its exact name or added (with the values of the first
// row naming it); a contact is found by company and exact name or added. Existing rows are
// never changed. Record numbers come from the counters, in the order of the staged rows.
// The work goes in steps (a block of staged rows, a block of record numbers cleared), and the
// caller's Step is asked between them whether to go on, so a long merge answers Cancel at once.
class ImportMerge {
public:
    // Called between steps with the staged rows done and their total (0, 0 while clearing);
    // false stops the work where it stands (the caller then rolls the transaction back).
    using Step = std::function<bool(qint64 done, qint64 total)>;
    static constexpr qint64 BlockRows = 4096;          // staged rows merged at a time
    static constexpr qint64 ClearBlockRecords = 16384; // record numbers cleared at a time

    struct ClearResult {
        bool stopped = false;  // the Step said stop
        int contactsRemoved = 0;
        int companiesRemoved = 0;
        QStringList keptCompanies;  // companies of the source that still hold other contacts
        int contactsKept = 0;        // contacts of the source with meetings recorded
    };
    struct Result {
        bool stopped = false;  // the Step said stop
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
    ClearResult clearSource(const Step& step = {});
    Result merge(ImportStaging& staging, const Step& step = {});

    // The source label as stored in impsrce.
    static QString label(const QString& source);

private:
    // The rows one table gains from the staged rows from :lo up to :hi: the first of them of
    // each `key` among those where `lacking` holds is flagged in staging column `flag`, then
    // each flagged row adds one row (`columns` from `values`, in staging order) under record
    // numbers reserved at once.
    struct AddedRows {
        const char* table;
        const char* flag;
        const char* lacking;
        const char* key;
        const char* columns;
        const char* values;
        std::vector<std::pair<QString, QVariant>> binds;
    };
    int addMarked(const QString& staging, const AddedRows& rows, qint64 lo, qint64 hi);
    // Calls `block` for each block of ClearBlockRecords record numbers of `table`, asking
    // `step` between them; false when it said stop.
    bool forRecordBlocks(const QString& table, const std::function<void(qint64, qint64)>& block, const Step& step);
    int sourceRecord();

    DataStore& m_store;
    QSqlDatabase m_db;
    QString m_source;
};

} // namespace zephra
