#pragma once
#include "core/base/LongJob.h"
#include "core/grid/MainGridGroupSet.h"
#include "core/grid/MainGridPages.h"
#include "core/grid/MainGridQueries.h"
#include "core/grid/MainGridSearcher.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QMap>
#include <QMultiHash>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace zephra {

class DataStore;
class MainGridCounter;

// The main window's register: one row per company and contact, read page by page straight
// from the company x contact join in contact-name order (see MainGridQueries), so the first
// screen shows at once whatever the size of the register. The number of rows is counted in
// the background (countKnown(), countChanged()); until then the grid shows the rows read so
// far. The model shows 29 column slots, each bound to a field (or to nothing, then hidden),
// and can group the rows by one field with a header row per group.
class MainGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kSlots = 29;
    static constexpr int kPageRows = MainGridPages::kPageRows;
    enum Roles { GroupHeaderRole = Qt::UserRole + 1, FieldValueRole };

    struct Slot {
        QString field;                          // empty: unbound
        QString title;
        Qt::Alignment align = Qt::AlignLeft;
        bool bound() const { return !field.isEmpty(); }
    };

    explicit MainGridModel(DataStore& store, QObject* parent = nullptr);
    ~MainGridModel() override;

    // The row's fields: every maincol field plus corecno, conrecno and cRecord.
    static QStringList snapshotFields();

    // Reads the register again from the current data (the first page at once, the count in
    // the background) and resets the model. Throws DbError.
    void reload();
    // Lets go of the register's file (stops the background count) before its files are
    // replaced; the next reload() reads it again.
    void release();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QVector<Slot>& slots() const { return m_slots; }
    void setSlots(const QVector<Slot>& slots);

    // Number of register rows (group header rows not counted); the rows read so far until
    // the count is known.
    int dataRowCount() const;
    // Whether the number of rows is the counted one. Just after a reload, finding a row far
    // down may take the previous reload's counts as an estimate until the count comes in.
    bool countKnown() const { return m_countKnown && !m_countEstimated; }
    bool countEstimated() const { return m_countEstimated; }
    // Blocks until the background count has come in (tests, benchmarks); false on timeout.
    bool waitForCount(int timeoutMs = 60000);
    // Whether the background walk indexes the pages (on by default); without it pages far
    // from any page read so far are reached by skipping rows, as before the walk finishes.
    void setPageIndexWalk(bool on) { m_walkPages = on; }
    // Blocks until every page can be opened directly (the background walk has finished).
    bool waitForPageIndex(int timeoutMs = 60000);
    // Whether the big groups are read in the background once grouped (on by default).
    void setGroupPrefetch(bool on) { m_prefetchGroups = on; }
    // Blocks until the background read of the big groups has come in (tests, benchmarks);
    // false on timeout.
    bool waitForGroups(int timeoutMs = 60000);
    // Groups whose rows are all held (read when needed or in the background).
    // Group rows (company and contact) and whole rows of grouped order held.
    qint64 groupPairsHeld() const { return m_groupMembersHeld; }
    int groupRowsCached() const { return static_cast<int>(m_groupCache.size()); }
    int groupsHeldWhole() const { return static_cast<int>(m_groupMembers.size() - m_groupPartial.size()); }
    bool isGroupHeader(int row) const;
    // A field of a view row (invalid for a group header row).
    QVariant field(int row, const QString& name) const;
    int companyRecord(int row) const { return field(row, QStringLiteral("corecno")).toInt(); }
    int contactRecord(int row) const { return field(row, QStringLiteral("conrecno")).toInt(); }
    QString rowKey(int row) const { return field(row, QStringLiteral("cRecord")).toString(); }

    // View row of the first row whose key / company / contact matches; -1 when none.
    int findKey(const QString& key) const;
    int findCompany(int companyRecord) const;
    int findContact(int contactRecord) const;
    // First view row whose slot text starts with `prefix` (case-insensitive); -1 when none.
    int incrementalSearch(int slot, const QString& prefix) const;
    // The same off the window's thread, for typing: searchFound() follows with the row. A
    // newer search stops the one under way, whose result is never delivered; so does a reload
    // or a change of grouping (then nothing is delivered).
    void searchInBackground(int slot, const QString& prefix);
    bool searchPending() const { return m_searching.job != nullptr && !m_searchDone; }
    // Blocks until the jobs stopped so far (searches, group counts and reads) have finished
    // (tests, benchmarks).
    void joinStoppedJobs();

    // After a contact of the company was deleted: the grid reads the register again, and
    // the company, should it be left without contacts, shows no row of its own until the
    // next reload().
    void contactDeleted(int companyRecord);

    // Groups by a field (empty: no grouping). Group headers show "<value> (n)".
    void setGroupField(const QString& field);
    const QString& groupField() const { return m_groupField; }
    // The same for the window: in a register of at least setBackgroundGroupingFrom() rows the
    // groups are counted in the background while the grid stays as it is, and groupingApplied()
    // tells when the grid shows them. A reload meanwhile groups at once.
    void groupInBackground(const QString& field);
    void setBackgroundGroupingFrom(int rows) { m_backgroundGroupingFrom = rows; }
    bool groupingPending() const { return m_pendingGrouping.job != nullptr; }
    // The field grouped by, or being grouped by.
    QString requestedGroupField() const { return groupingPending() ? m_pendingGroupField : m_groupField; }
    void toggleGroup(int headerRow);
    static QString groupCountText(int count);

Q_SIGNALS:
    // The number of register rows changed or became known.
    void countChanged();
    // The count that came in moved rows placed by the estimate: the model was reset, and a
    // row found meanwhile has to be found again.
    void rowsRepositioned();
    // The grouping asked for with groupInBackground() is shown (the model was reset).
    void groupingApplied();
    // It could not be counted: the grid stays as it was.
    void groupingFailed(const QString& message);
    // The newest search asked for with searchInBackground(): the first matching row, -1 when none.
    void searchFound(int slot, const QString& prefix, int row);
    void searchFailed(const QString& message);

private:
    using Run = MainGridQueries::Run;
    using Group = MainGridGroup;
    using PairKey = QPair<int, int>;

    // Reads the register again keeping the rows taken off (m_hidden). With estimate, a grid
    // grouped by the same field shows the groups as last counted at once and counts them
    // again in the background.
    void refresh(bool estimate = false);
    void stopCounter();
    // Starts reading the big groups' rows in the background (after the groups are rebuilt).
    void startGroupReader();
    // Counts the groups in the background; their counts replace the estimate when they come in.
    void startGrouper();
    void applyGroups(MainGridGroupSet& counted);
    // Forgets a grouping asked for in the background and not shown yet.
    void dropPendingGrouping();
    // Shows the groups counted in the background for the field asked for.
    void applyPendingGrouping(MainGridGroupSet& counted);
    // Takes a group's rows read in the background, unless they were read meanwhile.
    void takeGroupMembers(int group, const QList<qint64>& pairs);
    // Forgets every row read (and stops the background count).
    void clearRows();
    void startCounter();
    void readFirstPages();
    void applyCount(qint64 alone, qint64 unnamed, qint64 named);
    void applyCountOverEstimate(const qint64 (&counted)[MainGridQueries::kRuns]);
    // Adds or takes rows at the end of the grid to match the runs' counts.
    void resizeToRuns();
    // Drops the pages and known keys (inside a model reset) when positions have moved.
    void forgetPositions();
    // Takes the previous reload's counts for the runs not counted yet; false when there are none
    // or they cannot hold the rows already read.
    bool estimateCount();
    int ungroupedRows() const;
    // Run and position within the run of an ungrouped row; false when out of range.
    bool locate(int row, Run& run, qint64& offset) const;
    const QVector<QVariant>* rowAt(int row) const;
    // Ungrouped row of a key in its run; -1 when it is not there.
    int rowOfRunKey(Run run, const GridKey& key) const;
    int rowOfPair(int company, int contact) const;

    // Grouped order: the groups and their counts from one aggregate statement; the (company,
    // contact) pairs of a group read when its rows are first needed, with the groups after it
    // up to a chunk, and kept.
    void rebuildGroups();
    void clearGroups();
    void rebuildViewIndex();
    int keyIndexOfRow(int row) const;
    int rowOfKeyIndex(int index) const;
    int groupOfKeyIndex(int index) const;
    // The pair at a grouped position; null when its group has not been read (readIfNeeded
    // false) or the register lost the row since the count.
    const PairKey* groupedKey(int index, bool readIfNeeded) const;
    // The pairs of a group read so far, holding at least the one at position `need` within
    // the group (all of them for a need past the end). A big group is first read in part.
    const QVector<PairKey>& groupMembers(int group, int need) const;
    void readGroupMembers(int group, int need) const;
    // The statement reading the pairs of groups first..last in grouped order (the group value
    // too when several); empty when the groups hold no value to select by.
    QString groupMembersSql(int first, int last, bool part, QVariant& low, QVariant& high) const;
    // The condition on the group field that selects the rows of groups first..last, and the
    // values to bind to it.
    QString groupValuesFilter(int first, int last, QVariant& low, QVariant& high) const;
    // What an incremental search runs: either the row at once (immediate) or the statements
    // for MainGridSearcher.
    struct SearchPlan {
        bool immediate = true;
        int row = -1;
        bool grouped = false;
        QVector<MainGridSearcher::Statement> statements;
    };
    SearchPlan searchPlan(int slot, const QString& prefix) const;
    // The row of what the searcher found for the plan.
    int searchFoundRow(const SearchPlan& plan, const MainGridSearcher& found) const;
    // Stops the search under way; its result is never delivered.
    void dropSearch();
    // Joins the stopped jobs that have finished.
    void reapStoppedJobs();
    // Incremental search of the contact name while grouped into few groups.
    int groupedContactNameSearch(const QString& prefix) const;
    // The groups showing a value (one but where the engine orders values of several types).
    QList<int> groupsOfValue(const QVariant& value) const;
    // The row of a pair whose group value is `value`; the group header when folded; -1 when
    // it is not there.
    int rowOfGroupedPair(const PairKey& pair, const QVariant& value) const;
    // The first row in grouped order of a statement's rows (company, contact, group value),
    // read in grouped order; visibleOnly skips the rows of folded groups.
    int firstGroupedRow(SqlQuery& q, bool visibleOnly) const;
    // The row of one of those rows; -1 when it is not shown (or, visibleOnly, folded).
    int groupedMatchRow(const PairKey& pair, const QVariant& value, bool visibleOnly) const;
    QString groupHiddenFilter() const;
    QString groupOrder() const;
    const QVector<QVariant>* groupedRow(int keyIndex) const;

    DataStore& m_store;
    QStringList m_fields;
    QVector<Slot> m_slots;
    int m_readRows = 0;           // rows known before the count
    bool m_countKnown = false;
    bool m_countEstimated = false; // the runs' counts are the previous reload's until the count comes in
    qint64 m_lastCounts[MainGridQueries::kRuns] = {-1, -1, -1};
    bool m_indexComplete = false;
    bool m_walkPages = true;
    bool m_orphans = false;       // some contacts refer to a missing company: count through the join
    QVector<int> m_hidden;        // companies kept off the grid until the next reload
    int m_generation = 0;
    std::unique_ptr<MainGridCounter> m_counter;
    std::thread m_counterThread;
    // A job of the grouped grid on a thread of its own.
    struct Background {
        std::unique_ptr<LongJob> job;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void startBackground(Background& slot, std::unique_ptr<LongJob> job, std::function<void()> run);
    void retire(Background& slot);
    // Takes the groups counted as the grid's own.
    void takeGroups(MainGridGroupSet& counted);
    // The group count and the read of big groups under way, and those stopped but still
    // finishing a statement (joined once finished, not waited for).
    Background m_grouping;
    Background m_groupReading;
    Background m_pendingGrouping;
    QString m_pendingGroupField;
    int m_pendingGeneration = 0;
    int m_backgroundGroupingFrom = 50000;
    std::vector<Background> m_stoppedJobs;
    Background m_searching;
    bool m_searchDone = false;
    int m_searchGeneration = 0;
    bool m_prefetchGroups = true;
    // The runs' counts and known keys, and the pages read (after m_fields and m_hidden, which
    // it reads).
    MainGridPages m_paging;

    QString m_groupField;
    QString m_groupsField; // the field the groups were last counted by
    QVector<Group> m_groups;
    QHash<int, QVariant> m_groupHigh;
    int m_groupRows = 0;
    QVector<int> m_groupRowStart; // view row of each group header
    int m_viewRows = 0;
    mutable QHash<int, QVector<PairKey>> m_groupMembers;
    mutable qint64 m_groupMembersHeld = 0;
    mutable QSet<int> m_groupPartial; // groups read in part so far
    mutable QMultiHash<QString, int> m_groupOfValue; // built when first needed
    mutable QHash<qint64, QVector<QVariant>> m_groupCache;
    mutable std::list<qint64> m_groupCacheOrder;
};

} // namespace zephra
