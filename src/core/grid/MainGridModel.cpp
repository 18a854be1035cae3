/*
 * Model of the main grid. Ungrouped, its rows are the three runs laid end to end. Each run is read
 * page by page through MainGridPages; its count comes from the first pages, from a background
 * MainGridCounter, or from an estimate taken from the last count. Grouped, its rows are the groups
 * of a MainGridGroupSet, each with a header row. A group's company and contact pairs are read when
 * needed or ahead of time by a MainGridGroupReader, and the fields of the rows are cached by pair.
 * Background jobs live in Background slots, and generation counters make the model ignore queued
 * signals from jobs it has replaced. Retired jobs are cancelled at once but joined only once they
 * finish. A reload resets the rows, takes counts or groups, and then rebuilds the view index
 * inside one model reset.
 */
#include "core/grid/MainGridModel.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Conversions.h"
#include "core/base/FreedMemory.h"
#include "core/grid/MainGridCounter.h"
#include "core/grid/MainGridGroupReader.h"
#include "core/grid/MainGridGrouper.h"
#include "core/grid/MainGridPages.h"
#include "core/base/Text.h"
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFont>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <algorithm>

namespace zephra {
namespace {

// Most rows of grouped fields kept in m_groupCache; beyond this the oldest read are let go first.
constexpr int kGroupCacheRows = 6000;
// Rows read around an asked grouped row: a quarter of them before it, the rest from it on.
constexpr int kGroupPage = 256;
// Grouped rows: the pairs read by one statement (groups after the one needed, up to this), and
// the pairs kept before the groups read are let go.
constexpr int kGridGroupChunk = 4096;
// Up to so many groups, the contact name search looks for each group's first match apart.
constexpr int kGridGroupsSearchedApart = 64;
// Most pairs kept over all groups. readGroupMembers lets all of them go once they are past this,
// and the reader started ahead of time takes at most half of it.
constexpr qint64 kGridGroupKeysHeld = 3000000;

// Two values of one field in the engine's order (NULL lowest, text by its UTF-8 bytes as the
// register's collation has it, numbers and dates by value); ok false where they cannot be
// compared here.
int gridCompareValues(const QVariant& a, const QVariant& b, bool& ok)
{
    // NULL is lowest: both NULL gives 0, a NULL gives -1, b NULL gives 1. ok is only ever set to
    // false here, so callers set it to true first.
    if (a.isNull() || b.isNull())
        return (a.isNull() ? 0 : 1) - (b.isNull() ? 0 : 1);
    const int ta = a.typeId();
    const int tb = b.typeId();
    if (ta == QMetaType::QString && tb == QMetaType::QString)
        return a.toString().toUtf8().compare(b.toString().toUtf8());
    const auto number = [](int t) {
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt ||
               t == QMetaType::ULongLong || t == QMetaType::Double;
    };
    // An int and a double compare by value as doubles, so 2 and 2.0 are equal.
    if (number(ta) && number(tb)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Dates compare only with dates, and date-times only with date-times; mixing the two falls
    // through to not comparable.
    if ((ta == QMetaType::QDate || ta == QMetaType::QDateTime) && ta == tb) {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    ok = false;
    return 0;
}

// One 64-bit id per grid row: company in the high half, contact in the low. Company 5 alone gives
// 5 << 32, and company 5 with contact 9 gives (5 << 32) | 9.
qint64 gridPairId(int company, int contact)
{
    return (static_cast<qint64>(company) << 32) | static_cast<quint32>(contact);
}

} // namespace

MainGridModel::MainGridModel(DataStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_store(store), m_paging(store, m_fields, m_hidden)
{
    // The field list is taken once; the rows hold their values in this order. Slots are padded to
    // kSlots so that every column has one.
    m_fields = snapshotFields();
    m_slots.resize(kSlots);
}

MainGridModel::~MainGridModel()
{
    // Queued signals are ignored first; the counter's thread is joined, and then every cancelled
    // job is waited for, so no thread outlives the model.
    dropPendingGrouping();
    stopCounter();
    dropSearch();
    joinStoppedJobs();
}

void MainGridModel::dropPendingGrouping()
{
    // Raising the generation makes the pending grouper's queued signals fall through their checks.
    ++m_pendingGeneration;
    m_pendingGroupField.clear();
    retire(m_pendingGrouping);
}

// The slot is moved to m_stoppedJobs, which keeps the job and its thread alive until it is reaped
// or joined. The slot itself is then left empty, ready for a new job.
void MainGridModel::retire(Background& slot)
{
    // The job stops at its next check; its thread is joined later, once it has finished, so
    // that nothing waits for a statement counting or sorting groups.
    if (!slot.job)
        return;
    slot.job->cancel();
    m_stoppedJobs.push_back(std::move(slot));
    slot = Background();
}

// Moves the groups out of counted, which is left without its groups and high values.
void MainGridModel::takeGroups(MainGridGroupSet& counted)
{
    m_groups = std::move(counted.groups);
    m_groupHigh = std::move(counted.high);
    m_groupRows = counted.rows;
}

void MainGridModel::groupInBackground(const QString& field)
{
    // Any grouping still counting is dropped first, whatever happens next.
    dropPendingGrouping();
    // A register not counted yet is longer than its first screen.
    const bool big = !countKnown() || dataRowCount() >= m_backgroundGroupingFrom;
    // An empty, unchanged, unknown or small grouping is not put into the background: setGroupField
    // handles it at once, ungrouping in the empty case. A request for the field already in use
    // does nothing.
    if (field.isEmpty() || field == m_groupField || !m_fields.contains(field) || !big) {
        if (field != m_groupField)
            setGroupField(field);
        return;
    }
    m_pendingGroupField = field;
    auto grouper = std::make_unique<MainGridGrouper>(m_store.dataDir(), field, m_hidden);
    MainGridGrouper* job = grouper.get();
    // The result is taken only while this grouping is still the pending one; a later request or a
    // refresh raises the generation.
    const int generation = m_pendingGeneration;
    connect(job, &MainGridGrouper::counted, this, [this, job, generation] {
        if (generation == m_pendingGeneration)
            applyPendingGrouping(job->result());
    });
    // A failed count drops the grouping, and the grid stays as it was.
    connect(job, &MainGridGrouper::failed, this, [this, generation](const QString& message) {
        if (generation != m_pendingGeneration)
            return;
        dropPendingGrouping();
        Q_EMIT groupingFailed(message);
    });
    startBackground(m_pendingGrouping, std::move(grouper), [job] { job->run(); });
}

void MainGridModel::applyPendingGrouping(MainGridGroupSet& counted)
{
    // Copied before dropPendingGrouping clears it, and the groups are moved out before the job is
    // retired.
    const QString field = m_pendingGroupField;
    MainGridGroupSet groups = std::move(counted);
    dropPendingGrouping();
    beginResetModel();
    // clearRows stops the counter and the other jobs; the field is set only afterwards, so that
    // rebuildViewIndex lays out groups.
    clearRows();
    m_groupField = field;
    takeGroups(groups);
    m_groupsField = field;
    rebuildViewIndex();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT groupingApplied();
    if (m_prefetchGroups)
        startGroupReader();
}

QStringList MainGridModel::snapshotFields()
{
    return MainGridQueries::fields();
}

void MainGridModel::stopCounter()
{
    // Every signal connection of the counter, the grouper and the group reader checks this
    // generation, so raising it silences all three at once.
    ++m_generation;
    if (m_counter)
        m_counter->cancel();
    // Unlike the other jobs, the counter's thread is joined here and now, after it has been
    // cancelled.
    if (m_counterThread.joinable())
        m_counterThread.join();
    m_counter.reset();
    retire(m_grouping);
    retire(m_groupReading);
    dropSearch();
    // Threads of retired jobs that have already finished are joined without waiting.
    reapStoppedJobs();
}

void MainGridModel::startBackground(Background& slot, std::unique_ptr<LongJob> job, std::function<void()> run)
{
    slot.job = std::move(job);
    // The shared flag outlives the slot, so reapStoppedJobs can tell a finished thread apart and
    // join it without blocking.
    slot.done = std::make_shared<std::atomic<bool>>(false);
    slot.thread = std::thread([run = std::move(run), done = slot.done] {
        run();
        done->store(true);
    });
}

// Used when a refresh shows an estimate taken from the groups last counted: this job counts them
// afresh for applyGroups.
void MainGridModel::startGrouper()
{
    auto grouper = std::make_unique<MainGridGrouper>(m_store.dataDir(), m_groupField, m_hidden);
    MainGridGrouper* job = grouper.get();
    const int generation = m_generation;
    connect(job, &MainGridGrouper::counted, this, [this, job, generation] {
        if (generation == m_generation)
            applyGroups(job->result());
    });
    // On failure the estimate simply stops being one; the groups shown stay.
    connect(job, &MainGridGrouper::failed, this, [this, generation](const QString&) {
        // The groups as last counted stay; the next reload counts them again.
        if (generation != m_generation || !m_countEstimated)
            return;
        m_countEstimated = false;
        Q_EMIT countChanged();
    });
    startBackground(m_grouping, std::move(grouper), [job] { job->run(); });
}

void MainGridModel::applyGroups(MainGridGroupSet& counted)
{
    // An estimate already settled means a later refresh has made this count stale.
    if (!m_countEstimated)
        return;
    MainGridGroupSet shown;
    shown.groups = m_groups;
    shown.high = m_groupHigh;
    shown.rows = m_groupRows;
    // Identical groups change nothing on screen: only the estimate mark goes.
    if (counted.sameGroups(shown)) {
        m_countEstimated = false;
    } else {
        // Rows moved: the grid starts over with the new groups, and the window finds its row
        // again (the reset tells it while the estimate still stands).
        beginResetModel();
        clearGroups();
        takeGroups(counted);
        rebuildViewIndex();
        endResetModel();
        m_countEstimated = false;
        Q_EMIT rowsRepositioned();
    }
    Q_EMIT countChanged();
    // Reading ahead waits until the groups are final, so that the group indexes it reads by hold.
    if (m_prefetchGroups)
        startGroupReader();
}

void MainGridModel::startGroupReader()
{
    // The groups longer than one read, in their order, up to half the pairs the grid keeps.
    QVector<MainGridGroupReader::Read> reads;
    qint64 pairs = 0;
    // Groups of kGridGroupChunk rows or fewer are skipped, since one read of a neighbouring group
    // takes them in anyway. The loop stops at the first group that would pass half of
    // kGridGroupKeysHeld: for 3000000 that is 1500000, so groups of 1000000 and then 600000 rows
    // stop at the second, and no later group is read either.
    for (int g = 0; g < m_groups.size(); ++g) {
        const int count = m_groups.at(g).count;
        if (count <= kGridGroupChunk)
            continue;
        if (pairs + count > kGridGroupKeysHeld / 2)
            break;
        MainGridGroupReader::Read read;
        read.group = g;
        read.sql = groupMembersSql(g, g, false, read.low, read.high);
        // No values to match, for a group with neither NULL nor a raw value, means nothing to
        // read.
        if (read.sql.isEmpty())
            continue;
        pairs += count;
        reads.push_back(read);
    }
    if (reads.isEmpty())
        return;
    auto job = std::make_unique<MainGridGroupReader>(m_store.dataDir(), std::move(reads));
    MainGridGroupReader* reader = job.get();
    const int generation = m_generation;
    // Groups are taken only under the generation that started the reader; a reload discards them.
    connect(reader, &MainGridGroupReader::groupRead, this, [this, generation](int group, const QList<qint64>& pairs) {
        if (generation == m_generation)
            takeGroupMembers(group, pairs);
    });
    // Should it fail, a group is read when first needed, as small ones are.
    startBackground(m_groupReading, std::move(job), [reader] { reader->run(); });
}

// Pairs arriving for a group already held whole are dropped. A group held only in part is
// replaced, its part first deducted from the count held.
void MainGridModel::takeGroupMembers(int group, const QList<qint64>& pairs)
{
    if (group < 0 || group >= m_groups.size())
        return;
    const bool partial = m_groupPartial.contains(group);
    if (m_groupMembers.contains(group) && !partial)
        return;
    const qint64 held = m_groupMembersHeld - (partial ? m_groupMembers.value(group).size() : 0);
    // Pairs that would pass the total kept are dropped, and the group is read when needed instead.
    if (held + pairs.size() > kGridGroupKeysHeld)
        return;
    QVector<PairKey> keys;
    keys.reserve(pairs.size());
    // Unpacks the reader's pairs: the high 32 bits give the company, the low 32 bits, unsigned,
    // give the contact.
    for (const qint64 p : pairs)
        keys.push_back({static_cast<int>(p >> 32), static_cast<int>(static_cast<quint32>(p))});
    m_groupPartial.remove(group);
    m_groupMembers.insert(group, std::move(keys));
    m_groupMembersHeld = held + pairs.size();
}

bool MainGridModel::waitForGroups(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const auto done = [this] {
        // Done once no grouping is pending, the group count is final, and any group reader has
        // finished.
        return !groupingPending() && !m_countEstimated && (!m_groupReading.job || m_groupReading.done->load());
    };
    while (!done() && !deadline.hasExpired()) {
        // Pumping events lets the jobs' queued signals reach the model meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // The last group's rows are on their way as a queued call.
    QCoreApplication::processEvents();
    return done();
}

// Leaves the grid empty, counted and indexed; callers that go on to read set the flags again.
void MainGridModel::clearRows()
{
    stopCounter();
    m_paging.clear();
    clearGroups();
    m_readRows = 0;
    m_countKnown = true;
    m_countEstimated = false;
    m_indexComplete = true;
    m_orphans = false;
}

void MainGridModel::release()
{
    // Empties the grid and stops every job; a reload fills it again.
    beginResetModel();
    clearRows();
    rebuildViewIndex();
    endResetModel();
    Q_EMIT countChanged();
}

void MainGridModel::reload()
{
    // Companies hidden after contact deletions show again, since the reload counts them afresh.
    m_hidden.clear();
    refresh(true);
}

void MainGridModel::refresh(bool estimate)
{
    // A grouping still being counted in the background is made here.
    const bool pending = groupingPending();
    // A grouping still counting in the background is made here, by the synchronous count below.
    if (pending) {
        m_groupField = m_pendingGroupField;
        dropPendingGrouping();
    }
    // An estimate can only stand on groups already counted by the same field.
    estimate = estimate && !m_groupField.isEmpty() && m_groupsField == m_groupField && !m_groups.isEmpty();
    beginResetModel();
    // The groups last counted by the same field, unfolded as a fresh count has them.
    MainGridGroupSet last;
    if (estimate) {
        // The groups are moved out before clearRows would let them go. Every group is unfolded, as
        // a fresh count has them, so that sameGroups can match a new count.
        last.groups = std::move(m_groups);
        last.high = std::move(m_groupHigh);
        last.rows = m_groupRows;
        for (Group& g : last.groups)
            g.expanded = true;
    }
    clearRows();
    m_countKnown = false;
    m_indexComplete = false;
    try {
        // Whether the contact index named contact__gridorder exists is read on every refresh,
        // before any statement is built.
        MainGridQueries::setOrderIndexPresent(
            m_store.dialect().indexes(m_store.db(), L("contact")).contains(L("contact__gridorder")));
        if (m_groupField.isEmpty()) {
            readFirstPages();
        } else if (estimate) {
            // The grid shows the last groups at once, marked as estimated, while startGrouper
            // counts them again.
            takeGroups(last);
            m_countKnown = true;
            m_indexComplete = true;
            m_countEstimated = true;
            startGrouper();
        } else {
            rebuildGroups();
            if (m_prefetchGroups)
                startGroupReader();
        }
    } catch (...) {
        m_countKnown = true;
        m_indexComplete = true;
        rebuildViewIndex();
        endResetModel();
        Q_EMIT countChanged();
        throw;
    }
    rebuildViewIndex();
    endResetModel();
    Q_EMIT countChanged();
    if (pending)
        Q_EMIT groupingApplied();
}

// Runs are read page by page in order. A page shorter than kPageRows holds its whole run, so the
// run's count is known; the first full page ends the loop, leaves the later runs uncounted, and
// starts the counter. When every run comes back short, the whole register is in memory and no
// counter is started.
void MainGridModel::readFirstPages()
{
    // The first page of each run in turn until a run fills its page: that is the first
    // screen. A small register is read whole here and needs no count.
    m_readRows = 0;
    bool whole = true;
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        const MainGridPages::Page& p = m_paging.page(static_cast<Run>(r), 0);
        m_readRows += static_cast<int>(p.rows.size());
        if (p.rows.size() < kPageRows) {
            m_paging.run(r).rows = p.rows.size();
            continue;
        }
        whole = false;
        break;
    }
    if (whole) {
        m_countKnown = true;
        m_indexComplete = true;
        return;
    }
    startCounter();
}

void MainGridModel::startCounter()
{
    // The hidden list is taken as it stands now; companies hidden later wait for the next counter.
    m_counter = std::make_unique<MainGridCounter>(m_store.dataDir(), m_hidden, kPageRows, m_walkPages);
    const int generation = m_generation;
    connect(m_counter.get(), &MainGridCounter::counted, this,
            [this, generation](qint64 alone, qint64 unnamed, qint64 named) {
                if (generation != m_generation)
                    return;
                // Kept across reloads: estimateCount takes them for the runs not read whole.
                m_lastCounts[MainGridQueries::Alone] = alone;
                m_lastCounts[MainGridQueries::Unnamed] = unnamed;
                m_lastCounts[MainGridQueries::Named] = named;
                applyCount(alone, unnamed, named);
            });
    connect(m_counter.get(), &MainGridCounter::pageEnds, this,
            [this, generation](int run, int first, const QStringList& names, const QList<int>& records) {
                if (generation == m_generation)
                    m_paging.applyPageEnds(run, first, names, records);
            });
    // Once contacts without a company are known, rowOfRunKey stops counting through the contact
    // index alone.
    connect(m_counter.get(), &MainGridCounter::orphansFound, this, [this, generation] {
        if (generation == m_generation)
            m_orphans = true;
    });
    connect(m_counter.get(), &MainGridCounter::walked, this, [this, generation] {
        if (generation == m_generation)
            m_indexComplete = true;
    });
    connect(m_counter.get(), &MainGridCounter::failed, this, [this, generation](const QString&) {
        // Without a count the grid keeps the rows it has read, or the estimate it took; the
        // next reload tries again.
        if (generation != m_generation)
            return;
        // A count never received becomes the rows read: all of them set to the alone run, the
        // others to zero.
        if (!m_countKnown) {
            applyCount(m_readRows, 0, 0);
        } else if (m_countEstimated) {
            m_countEstimated = false;
            Q_EMIT countChanged();
        }
    });
    MainGridCounter* counter = m_counter.get();
    // A plain thread owned by the model; stopCounter cancels it and joins it.
    m_counterThread = std::thread([counter] { counter->run(); });
}

void MainGridModel::applyCount(qint64 alone, qint64 unnamed, qint64 named)
{
    // Grouped grids take their counts from the groups instead.
    if (!m_groupField.isEmpty())
        return;
    const qint64 counted[] = {alone, unnamed, named};
    if (m_countEstimated) {
        applyCountOverEstimate(counted);
        return;
    }
    // Runs read whole with the first screen keep their rows; a difference means the register
    // changed meanwhile, and the grid starts over with the new counts.
    bool same = true;
    qint64 before = 0;
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        if (m_paging.run(r).rows >= 0) {
            same = same && m_paging.run(r).rows == counted[r];
            before += counted[r];
        } else {
            same = same && before + counted[r] >= m_readRows;
            break;
        }
    }
    const int oldRows = m_viewRows;
    qint64 total = 0;
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        m_paging.run(r).rows = counted[r];
        total += counted[r];
    }
    // Capped below INT_MAX, since views count rows in int.
    total = std::min<qint64>(total, std::numeric_limits<int>::max() - 1);
    m_countKnown = true;
    // With the same runs and no fewer rows, the rows are added at the end; anything else resets
    // the grid, and the positions known are forgotten.
    if (same && total >= oldRows) {
        resizeToRuns();
    } else {
        beginResetModel();
        forgetPositions();
        endResetModel();
    }
    Q_EMIT countChanged();
}

// A sketch: with 300 rows shown and runs counted at 300, 5000 and 2000, rows 300 to 7299 are
// inserted; with fewer rows counted, the surplus at the end is removed.
void MainGridModel::resizeToRuns()
{
    // The rows the runs' counts make, added or taken at the end of the grid.
    const int oldRows = m_viewRows;
    const int rows = ungroupedRows();
    if (rows > oldRows) {
        beginInsertRows({}, oldRows, rows - 1);
        rebuildViewIndex();
        endInsertRows();
    } else if (rows < oldRows) {
        beginRemoveRows({}, rows, oldRows - 1);
        rebuildViewIndex();
        endRemoveRows();
    } else {
        rebuildViewIndex();
    }
}

void MainGridModel::forgetPositions()
{
    // Pages and keys found before the new counts may have moved with them.
    m_paging.forgetPositions();
    rebuildViewIndex();
}

void MainGridModel::applyCountOverEstimate(const qint64 (&counted)[MainGridQueries::kRuns])
{
    // Rows keep their places while every run but the last one was estimated right: the last
    // run only grows or shrinks at its end.
    int first = 0;
    while (first < MainGridQueries::kRuns && m_paging.run(first).rows == counted[first])
        ++first;
    // With three runs the rows keep their places when at most the last run is wrong. For an
    // estimate of {10, 20, 30}, a count of {10, 20, 35} adds 5 rows at the end, while {11, 20, 30}
    // resets the grid.
    const bool keepPlaces = first >= MainGridQueries::kRuns - 1;
    // Still estimated while the views are told of a reset, so they can note their rows' keys.
    if (!keepPlaces)
        beginResetModel();
    m_countEstimated = false;
    for (int r = 0; r < MainGridQueries::kRuns; ++r)
        m_paging.run(r).rows = counted[r];
    if (keepPlaces) {
        resizeToRuns();
        Q_EMIT countChanged();
        return;
    }
    forgetPositions();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT rowsRepositioned();
}

// An estimate takes, for each run, its count when read whole, or the count last received. It
// fails, and the count stays unknown, if any run has no last count or the total is below the rows
// already read. A known count, or a grouped grid, returns m_countKnown unchanged.
bool MainGridModel::estimateCount()
{
    if (m_countKnown || !m_groupField.isEmpty())
        return m_countKnown;
    qint64 estimate[MainGridQueries::kRuns];
    qint64 total = 0;
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        // Runs read whole with the first screen are counted already.
        estimate[r] = m_paging.run(r).rows >= 0 ? m_paging.run(r).rows : m_lastCounts[r];
        if (estimate[r] < 0)
            return false;
        total += estimate[r];
    }
    if (total < m_readRows)
        return false;
    for (int r = 0; r < MainGridQueries::kRuns; ++r)
        m_paging.run(r).rows = estimate[r];
    m_countEstimated = true;
    m_countKnown = true;
    resizeToRuns();
    return true;
}

bool MainGridModel::waitForCount(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Events are pumped so that the counter's queued signals can set the count; the 1 ms sleep
    // keeps the loop from spinning.
    while (!countKnown() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!countKnown())
            QThread::msleep(1);
    }
    return countKnown();
}

bool MainGridModel::waitForPageIndex(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Waits for the count and for the counter's page walk, which ends with walked().
    while (!(countKnown() && m_indexComplete) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return countKnown() && m_indexComplete;
}

int MainGridModel::ungroupedRows() const
{
    // Before the counts come in, the grid is as long as the rows read. A run still uncounted
    // (below zero) adds nothing afterwards.
    if (!m_countKnown)
        return m_readRows;
    qint64 total = 0;
    for (int r = 0; r < MainGridQueries::kRuns; ++r)
        total += std::max<qint64>(0, m_paging.run(r).rows);
    return static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max() - 1));
}

// Walks the runs' counts to find the run and the offset of a grid row. A run of unknown count
// takes every row left. With runs of 300 and 5000, row 4000 is offset 3700 in the second run.
bool MainGridModel::locate(int row, Run& run, qint64& offset) const
{
    if (row < 0 || row >= m_viewRows)
        return false;
    qint64 rest = row;
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        const qint64 n = m_paging.run(r).rows;
        if (n < 0 || rest < n) {
            run = static_cast<Run>(r);
            offset = rest;
            return true;
        }
        rest -= n;
    }
    return false;
}

const QVector<QVariant>* MainGridModel::rowAt(int row) const
{
    // Grouped rows go through their key index; group header rows give -1 there, and groupedRow
    // then gives null.
    if (!m_groupField.isEmpty())
        return groupedRow(keyIndexOfRow(row));
    Run run = MainGridQueries::Alone;
    qint64 offset = 0;
    if (!locate(row, run, offset))
        return nullptr;
    // The page that holds the offset is read through m_paging when it is not held.
    const MainGridPages::Page& p = m_paging.page(run, static_cast<int>(offset / kPageRows));
    const int at = static_cast<int>(offset % kPageRows);
    // A page can come back short when other workstations deleted rows since the count.
    return at < p.rows.size() ? &p.rows.at(at) : nullptr;
}

int MainGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_viewRows;
}

int MainGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kSlots;
}

int MainGridModel::dataRowCount() const
{
    return m_groupField.isEmpty() ? ungroupedRows() : m_groupRows;
}

QVariant MainGridModel::field(int row, const QString& name) const
{
    // Field values lie in the row at the field's place in m_fields; header rows and unknown fields
    // give an invalid value.
    const int col = static_cast<int>(m_fields.indexOf(name));
    if (col < 0 || isGroupHeader(row))
        return {};
    const QVector<QVariant>* r = rowAt(row);
    return r ? r->at(col) : QVariant();
}

QVariant MainGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_viewRows)
        return {};
    const int row = index.row();
    if (isGroupHeader(row)) {
        // The last group whose header row is at or before row is the row's group.
        const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), row);
        const Group& g = m_groups.at(static_cast<int>(it - m_groupRowStart.begin()) - 1);
        if (role == GroupHeaderRole)
            return true;
        if (role == Qt::DisplayRole && index.column() == 0) {
            const QString value = g.value.isEmpty() ? L("(blank)") : g.value;
            // A down triangle marks an unfolded group and a right triangle a folded one, followed
            // by the value, or "(blank)", and the count in thousands.
            return (g.expanded ? L("\u25BE ") : L("\u25B8 ")) + value + L(" (") + groupCountText(g.count) + L(")");
        }
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    // value() gives a default, unbound slot for a column out of range, so such a column shows
    // nothing.
    const Slot& slot = m_slots.value(index.column());
    if (!slot.bound())
        return {};
    // Rows are read as the grid paints: a page that cannot be read now (its server is away
    // and the window waits for it) shows empty until the next paint reads it.
    try {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return MainGridGroupSet::display(slot.field, field(row, slot.field));
        if (role == FieldValueRole)
            return field(row, slot.field);
    } catch (const DbError&) {
        return {};
    }
    return {};
}

QVariant MainGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kSlots)
        return QAbstractTableModel::headerData(section, orientation, role);
    const Slot& slot = m_slots.at(section);
    if (role == Qt::DisplayRole)
        return slot.title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(slot.align | Qt::AlignVCenter);
    return {};
}

void MainGridModel::setSlots(const QVector<Slot>& slots)
{
    m_slots = slots;
    // Any number of slots comes back as kSlots columns, padded with unbound slots or cut.
    m_slots.resize(kSlots);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kSlots - 1);
    // Every cell is repainted, because a column may now show another field.
    if (m_viewRows > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_viewRows - 1, kSlots - 1));
}

int MainGridModel::rowOfRunKey(Run run, const GridKey& key) const
{
    // Rows up to the key, counted from the last row of known key before it: one short range
    // once the pages are indexed.
    auto& state = const_cast<MainGridPages::RunState&>(m_paging.run(run));
    qint64 lowerOffset = -1;
    for (auto it = state.anchors.constBegin(); it != state.anchors.constEnd(); ++it) {
        if (!MainGridQueries::less(run, it.value(), key))
            break;
        lowerOffset = it.key();
    }
    const bool hasLower = lowerOffset >= 0;
    // Contacts are counted through the contact index alone only when no orphans exist; the alone
    // run is always counted through its join.
    const bool inIndex = !m_orphans && run != MainGridQueries::Alone;
    SqlQuery q(m_store.db(), MainGridQueries::countUpTo(run, hasLower, m_hidden, inIndex));
    MainGridQueries::bindKey(q, run, key);
    if (inIndex) {
        SqlQuery bounds(m_store.db(), L("SELECT min(record), max(record) FROM company"));
        bounds.exec();
        const bool any = bounds.next() && !bounds.value(0).isNull();
        // Bounds the contacts to existing company records; with no company, 1 to 0 matches
        // nothing.
        q.bind(L(":cmin"), any ? bounds.value(0).toInt() : 1).bind(L(":cmax"), any ? bounds.value(1).toInt() : 0);
    }
    if (hasLower)
        MainGridQueries::bindKey(q, run, state.anchors.value(lowerOffset), L(":l"));
    // upTo is the key's 1-based place in the run. With an anchor at offset 9999 and a count of 37,
    // upTo is 10037, and offset 10036 becomes a new anchor. With no anchor, lowerOffset is -1 and
    // upTo is the count itself, so a count of 0 means no such row.
    const qint64 upTo = q.scalar().toLongLong() + lowerOffset + 1;
    if (upTo > lowerOffset + 1)
        state.anchors.insert(upTo - 1, key);
    if (upTo <= 0)
        return -1;
    // Before the count is known, a row in an unread run, or beyond the rows read, needs the
    // earlier runs counted. An estimate is taken if it can be; otherwise this blocks until the
    // counter reports.
    if (!m_countKnown) {
        // A row beyond the first screen needs the runs before it counted.
        qint64 before = 0;
        bool inRead = true;
        for (int r = 0; r < run; ++r) {
            if (m_paging.run(r).rows < 0)
                inRead = false;
            before += std::max<qint64>(0, m_paging.run(r).rows);
        }
        if ((!inRead || before + upTo > m_readRows) && !const_cast<MainGridModel*>(this)->estimateCount())
            const_cast<MainGridModel*>(this)->waitForCount();
    }
    qint64 before = 0;
    for (int r = 0; r < run; ++r)
        before += std::max<qint64>(0, m_paging.run(r).rows);
    // Under an estimate, a key past the estimated end of its run means the run has grown: rows are
    // inserted at the run's end to hold it.
    if (m_countEstimated && upTo > m_paging.run(run).rows) {
        // The run has grown since the previous count: the estimate takes the row in.
        const int at = static_cast<int>(before + m_paging.run(run).rows);
        const auto self = const_cast<MainGridModel*>(this);
        self->beginInsertRows({}, at, at + static_cast<int>(upTo - m_paging.run(run).rows) - 1);
        self->m_paging.run(run).rows = upTo;
        self->rebuildViewIndex();
        self->endInsertRows();
    }
    const qint64 row = before + upTo - 1;
    // A row past the grid, as after deletions since the count, gives -1.
    return row < m_viewRows ? static_cast<int>(row) : -1;
}

// company -1 matches any company; contact 0 means the company alone, and -1 any contact. Grouped,
// the first matching row in group order gives the row, folded groups included (as their header).
// Ungrouped, the run of the row is chosen first, and then the place of its key within it.
int MainGridModel::rowOfPair(int company, int contact) const
{
    if (!m_groupField.isEmpty()) {
        // The pair's group value first, then the pair within its group.
        QStringList where;
        if (company >= 0)
            where << L("a.record = :c");
        if (contact == 0)
            where << L("b.record IS NULL");
        else if (contact > 0)
            where << L("b.record = :r");
        const QString hidden = groupHiddenFilter();
        if (!hidden.isEmpty())
            where << hidden;
        SqlQuery q(m_store.db(), L("SELECT a.record, coalesce(b.record, 0), ") +
                                     MainGridQueries::expression(m_groupField) +
                                     MainGridQueries::groupFrom({m_groupField}) +
                                     (where.isEmpty() ? QString() : L(" WHERE ") + where.join(L(" AND "))) +
                                     groupOrder());
        if (company >= 0)
            q.bind(L(":c"), company);
        if (contact > 0)
            q.bind(L(":r"), contact);
        return firstGroupedRow(q, false);
    }
    if (contact == 0) {
        // Hidden companies have no row alone until the next reload, and neither has a company
        // whose contacts give it rows.
        if (m_hidden.contains(company))
            return -1;
        SqlQuery q(m_store.db(), L("SELECT count(*)") + MainGridQueries::runFrom(MainGridQueries::Alone, false) +
                                     MainGridQueries::runFilter(MainGridQueries::Alone, m_hidden) +
                                     L(" AND a.record = :c"));
        q.bind(L(":c"), company);
        if (q.scalar().toInt() == 0)
            return -1;
        return rowOfRunKey(MainGridQueries::Alone, GridKey{QString(), company});
    }
    SqlQuery q(m_store.db(), L("SELECT b.record, b.name, b.corecno") +
                                 MainGridQueries::runFrom(MainGridQueries::Named, false) + L(" WHERE b.record = :r"));
    q.bind(L(":r"), contact);
    q.exec();
    // An unknown contact, or one under another company than asked, has no row.
    if (!q.next() || (company >= 0 && q.value(2).toInt() != company))
        return -1;
    // A NULL name puts the contact in the unnamed run, and any other name in the named run.
    const bool named = !q.value(1).isNull();
    const GridKey key{named ? q.value(1).toString() : QString(), contact};
    return rowOfRunKey(named ? MainGridQueries::Named : MainGridQueries::Unnamed, key);
}

// "a12b34" gives company 12 with contact 34, and "a12b0" company 12 alone. A key with no 'b', or
// with a part that is not a number (as in "ab5"), gives -1.
int MainGridModel::findKey(const QString& key) const
{
    // "a" + company record + "b" + contact record.
    if (!key.startsWith(QLatin1Char('a')))
        return -1;
    const int b = static_cast<int>(key.indexOf(QLatin1Char('b')));
    bool okCompany = false;
    bool okContact = false;
    const int company = key.mid(1, b - 1).toInt(&okCompany);
    const int contact = b > 0 ? key.mid(b + 1).toInt(&okContact) : 0;
    if (b < 0 || !okCompany || !okContact)
        return -1;
    return rowOfPair(company, contact);
}

// Grouped, the company's first row in group order is taken, whichever of its pairs it is.
int MainGridModel::findCompany(int companyRecord) const
{
    if (!m_groupField.isEmpty())
        return rowOfPair(companyRecord, -1);
    // The company's first row: its first contact in name order, or its row alone.
    SqlQuery q(m_store.db(), L("SELECT record FROM contact WHERE corecno = :c ORDER BY ") + m_store.dialect().orderTerm(L("name")) +
                                 L(", record LIMIT 1"));
    q.bind(L(":c"), companyRecord);
    const QVariant first = q.scalar();
    // A company without contacts has its row alone, asked for as contact 0.
    return rowOfPair(companyRecord, first.isValid() ? first.toInt() : 0);
}

int MainGridModel::findContact(int contactRecord) const
{
    // Records of zero or below would ask for a company alone or for any contact, so they are
    // refused here.
    if (contactRecord <= 0)
        return -1;
    return rowOfPair(-1, contactRecord);
}

// The same plan as searchInBackground, run to its end on the grid's own connection, so this blocks
// until the answer comes.
int MainGridModel::incrementalSearch(int slot, const QString& prefix) const
{
    const SearchPlan plan = searchPlan(slot, prefix);
    if (plan.immediate)
        return plan.row;
    MainGridSearcher searcher(m_store.dataDir(), plan.statements, plan.grouped);
    searcher.runOn(m_store.db());
    return searchFoundRow(plan, searcher);
}

MainGridModel::SearchPlan MainGridModel::searchPlan(int slot, const QString& prefix) const
{
    SearchPlan plan;
    const Slot& s = m_slots.value(slot);
    const QString expr = MainGridQueries::expression(s.field);
    // Returned as constructed: callers then take plan.row, as they do for an immediate plan.
    if (!s.bound() || prefix.isEmpty() || expr.isEmpty())
        return plan;
    // Matches "<prefix>..." whatever the case of its letters.
    if (!m_groupField.isEmpty()) {
        // Few groups: each group's first match found through the name index.
        if (s.field == QLatin1String("conname") && m_groups.size() <= kGridGroupsSearchedApart) {
            plan.row = groupedContactNameSearch(prefix);
            return plan;
        }
        const QString hidden = groupHiddenFilter();
        // A name is matched through its index, one range per spelling of the prefix; a contact
        // name matches contacts only, so the join starts from them.
        const QStringList spellings = MainGridQueries::nameSpellings(s.field, prefix);
        const bool contactName = s.field == QLatin1String("conname");
        QStringList ranges;
        // One range per spelling, on the field's index, bound as :lowN and :highN; the prefix
        // match then checks each row found in the range.
        for (int i = 0; i < spellings.size(); ++i)
            ranges << expr + L(" >= :low%1 AND ").arg(i) + expr + L(" < :high%1").arg(i);
        MainGridSearcher::Statement st;
        st.sql = L("SELECT a.record, coalesce(b.record, 0), ") + MainGridQueries::expression(m_groupField) +
                 MainGridQueries::groupFrom({m_groupField, s.field}, contactName) + L(" WHERE ") +
                 (contactName ? L("a.record = b.corecno") : L("1 = 1")) + MainGridQueries::prefixMatch(expr) +
                 (ranges.isEmpty() ? QString() : L(" AND (") + ranges.join(L(" OR ")) + L(")")) +
                 (hidden.isEmpty() ? QString() : L(" AND ") + hidden) + groupOrder();
        st.binds = MainGridQueries::prefixBinds(prefix);
        for (int i = 0; i < spellings.size(); ++i) {
            st.binds.push_back({L(":low%1").arg(i), spellings.at(i)});
            st.binds.push_back({L(":high%1").arg(i), MainGridQueries::spellingEnd(spellings.at(i))});
        }
        plan.immediate = false;
        plan.grouped = true;
        plan.statements.push_back(st);
        return plan;
    }
    // Each run's first match; the first run holding one gives the row.
    plan.immediate = false;
    // Statements are listed run by run, each tagged with its run, so the searcher can give the run
    // and the key of the first match.
    for (int r = 0; r < MainGridQueries::kRuns; ++r) {
        for (const auto& search : MainGridQueries::searchStatements(static_cast<Run>(r), s.field, prefix, m_hidden)) {
            MainGridSearcher::Statement st;
            st.sql = search.sql;
            st.run = r;
            st.walk = search.walk;
            st.binds = MainGridQueries::prefixBinds(prefix);
            if (!search.low.isEmpty()) {
                st.binds.push_back({L(":low"), search.low});
                st.binds.push_back({L(":high"), search.high});
            }
            plan.statements.push_back(st);
        }
    }
    return plan;
}

int MainGridModel::searchFoundRow(const SearchPlan& plan, const MainGridSearcher& found) const
{
    // Ungrouped, the key found turns into its row through its run's anchors.
    if (!plan.grouped)
        return found.found() ? rowOfRunKey(found.foundRun(), found.foundKey()) : -1;
    // Grouped, the first match kept that lies in an unfolded group gives the row.
    for (const auto& match : found.groupedRows()) {
        const int row = groupedMatchRow({match.company, match.contact}, match.value, true);
        if (row >= 0)
            return row;
    }
    // Only if the searcher stopped with rows unread is the statement run again here, passing over
    // the folded groups.
    if (!found.moreRows() || plan.statements.isEmpty())
        return -1;
    // Every match kept lies in folded groups: the rest are read here.
    const MainGridSearcher::Statement& st = plan.statements.constFirst();
    SqlQuery q(m_store.db(), st.sql);
    for (const auto& b : st.binds)
        q.bind(b.first, b.second);
    return firstGroupedRow(q, true);
}

void MainGridModel::searchInBackground(int slot, const QString& prefix)
{
    dropSearch();
    reapStoppedJobs();
    // The generation captured here makes a search that has been replaced drop its answer.
    const int generation = m_searchGeneration;
    const SearchPlan plan = searchPlan(slot, prefix);
    if (plan.immediate) {
        Q_EMIT searchFound(slot, prefix, plan.row);
        return;
    }
    auto job = std::make_unique<MainGridSearcher>(m_store.dataDir(), plan.statements, plan.grouped);
    MainGridSearcher* searcher = job.get();
    // The plan is copied into the slot's lambda, since the search answers only after this method
    // has returned.
    connect(searcher, &MainGridSearcher::finished, this, [this, searcher, generation, plan, slot, prefix] {
        if (generation != m_searchGeneration)
            return;
        // m_searchDone is set before the row is found, and the row then goes out with the slot and
        // prefix it answers.
        m_searchDone = true;
        int row = -1;
        try {
            row = searchFoundRow(plan, *searcher);
        } catch (const DbError& e) {
            Q_EMIT searchFailed(e.userText());
            return;
        }
        Q_EMIT searchFound(slot, prefix, row);
    });
    connect(searcher, &MainGridSearcher::failed, this, [this, generation](const QString& message) {
        if (generation != m_searchGeneration)
            return;
        m_searchDone = true;
        Q_EMIT searchFailed(message);
    });
    m_searchDone = false;
    startBackground(m_searching, std::move(job), [searcher] { searcher->run(); });
}

void MainGridModel::dropSearch()
{
    ++m_searchGeneration;
    // The search is cancelled and retired; its queued signals fail the generation check.
    retire(m_searching);
}

void MainGridModel::joinStoppedJobs()
{
    // Blocks until every retired job has ended; only the destructor calls it.
    for (Background& b : m_stoppedJobs)
        b.thread.join();
    m_stoppedJobs.clear();
}

void MainGridModel::reapStoppedJobs()
{
    for (auto it = m_stoppedJobs.begin(); it != m_stoppedJobs.end();) {
        // Only threads whose run has returned are joined, so this never waits.
        if (it->done->load()) {
            it->thread.join();
            it = m_stoppedJobs.erase(it);
        } else {
            ++it;
        }
    }
}

// A company whose last contact was deleted would otherwise appear alone before a reload recounts;
// it stays hidden until the next reload.
void MainGridModel::contactDeleted(int companyRecord)
{
    if (companyRecord > 0 && !m_hidden.contains(companyRecord))
        m_hidden.push_back(companyRecord);
    refresh(true);
}

void MainGridModel::setGroupField(const QString& field)
{
    dropPendingGrouping();
    // An unknown field is ignored, leaving the grouping as it was.
    if (!field.isEmpty() && !m_fields.contains(field))
        return;
    const bool wasGrouped = !m_groupField.isEmpty();
    m_groupField = field;
    refresh();
    // The groups' rows and pairs can take a few hundred MB on a big register.
    if (wasGrouped && field.isEmpty())
        ReturnFreedMemory();
}

void MainGridModel::clearGroups()
{
    // Assigned rather than cleared, which would keep their capacity.
    m_groups = QVector<Group>();
    m_groupHigh.clear();
    m_groupRows = 0;
    m_groupMembers.clear();
    m_groupPartial.clear();
    m_groupMembersHeld = 0;
    // The map of values to groups is built again on the next lookup, from the new groups.
    m_groupOfValue.clear();
    m_groupCache.clear();
    m_groupCacheOrder.clear();
}

QString MainGridModel::groupHiddenFilter() const
{
    return MainGridGroupSet::hiddenFilter(m_hidden);
}

QString MainGridModel::groupOrder() const
{
    // Group value, then contact name, contact record and company record, in the engine's order:
    // every grouped read uses this order, so that the pairs line up with the counts.
    const Dialect& d = m_store.dialect();
    return L(" ORDER BY ") + d.orderTerm(MainGridQueries::expression(m_groupField)) + L(", ") + d.orderTerm(L("b.name")) +
           L(", b.record, a.record");
}

void MainGridModel::rebuildGroups()
{
    clearGroups();
    // Counted here on the grid's own connection, which blocks until the count ends.
    MainGridGroupSet counted = MainGridGroupSet::count(m_store.db(), m_store.dialect(), m_groupField, m_hidden);
    takeGroups(counted);
    m_groupsField = m_groupField;
    m_countKnown = true;
    m_indexComplete = true;
}

// Each group takes one header row, plus its rows while unfolded. For groups of 3 rows (unfolded),
// 5 (folded) and 2 (unfolded), the headers are at rows 0, 4 and 5, and there are 8 rows in all.
void MainGridModel::rebuildViewIndex()
{
    m_groupRowStart.clear();
    if (m_groupField.isEmpty()) {
        m_groupRowStart = QVector<int>();
        m_viewRows = ungroupedRows();
        return;
    }
    int row = 0;
    for (const Group& g : m_groups) {
        m_groupRowStart.push_back(row);
        row += 1 + (g.expanded ? g.count : 0);
    }
    m_viewRows = row;
}

// A header row gives -1, and any other row the place of its pair in grouped order. In the example
// above, row 6 is the first row of the third group, so it gives that group's start, 8.
int MainGridModel::keyIndexOfRow(int row) const
{
    if (row < 0 || row >= m_viewRows || m_groups.isEmpty())
        return -1;
    const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), row);
    const int g = static_cast<int>(it - m_groupRowStart.begin()) - 1;
    const int offset = row - m_groupRowStart.at(g);
    if (offset == 0)
        return -1;
    return m_groups.at(g).start + offset - 1;
}

int MainGridModel::groupOfKeyIndex(int index) const
{
    if (index < 0 || index >= m_groupRows)
        return -1;
    // Groups lie in order of start, so the last group starting at or before index holds it.
    const auto it = std::upper_bound(m_groups.begin(), m_groups.end(), index,
                                     [](int i, const Group& g) { return i < g.start; });
    return static_cast<int>(it - m_groups.begin()) - 1;
}

int MainGridModel::rowOfKeyIndex(int index) const
{
    const int g = groupOfKeyIndex(index);
    if (g < 0)
        return -1;
    const Group& grp = m_groups.at(g);
    // A pair of a folded group stands at its group's header.
    return grp.expanded ? m_groupRowStart.at(g) + 1 + (index - grp.start) : m_groupRowStart.at(g);
}

bool MainGridModel::isGroupHeader(int row) const
{
    return !m_groupField.isEmpty() && row >= 0 && row < m_viewRows && keyIndexOfRow(row) < 0;
}

// readIfNeeded false answers only from the pairs already held; groupedRow uses that for the rows
// around the asked one, so that no statement runs.
const MainGridModel::PairKey* MainGridModel::groupedKey(int index, bool readIfNeeded) const
{
    const int g = groupOfKeyIndex(index);
    if (g < 0)
        return nullptr;
    const int at = index - m_groups.at(g).start;
    auto it = m_groupMembers.constFind(g);
    const QVector<PairKey>* keys = nullptr;
    if (it != m_groupMembers.constEnd() && at < it.value().size())
        keys = &it.value();
    else if (readIfNeeded)
        keys = &groupMembers(g, at);
    else
        return nullptr;
    // A group can come back short when other workstations deleted rows since the count.
    return at < keys->size() ? &keys->at(at) : nullptr;
}

const QVector<MainGridModel::PairKey>& MainGridModel::groupMembers(int group, int need) const
{
    auto it = m_groupMembers.constFind(group);
    // A group is read when not held at all, or when held in part and the pair needed lies past its
    // first rows.
    if (it == m_groupMembers.constEnd() || (need >= it.value().size() && m_groupPartial.contains(group))) {
        readGroupMembers(group, need);
        it = m_groupMembers.constFind(group);
    }
    return it.value();
}

// The condition that selects the rows of groups first to last. low is the first raw value in that
// span and high is the last group's highest value; a single unmerged group is matched on equality.
// Only the first group can hold NULL, since NULL is lowest. An empty result means there is nothing
// to match.
QString MainGridModel::groupValuesFilter(int first, int last, QVariant& low, QVariant& high) const
{
    const QString expr = MainGridQueries::expression(m_groupField);
    low = QVariant();
    for (int g = first; g <= last && !low.isValid(); ++g)
        low = m_groups.at(g).raw;
    const bool single = first == last && !m_groups.at(first).merged;
    high = single ? QVariant() : m_groupHigh.value(last, m_groups.at(last).raw);
    QStringList any;
    if (m_groups.at(first).hasNull)
        any << expr + L(" IS NULL");
    if (low.isValid())
        any << (single ? expr + L(" = :low") : L("(") + expr + L(" >= :low AND ") + expr + L(" <= :high)"));
    if (any.isEmpty())
        return {};
    return any.size() > 1 ? L("(") + any.join(L(" OR ")) + L(")") : any.first();
}

int MainGridModel::groupedContactNameSearch(const QString& prefix) const
{
    // Group by group, the first contact of the group whose name matches. In a big group each
    // statement walks the name index from one spelling of the prefix on and stops at the
    // group's first match; a small group may hold no match at all, and its own few rows are
    // the shorter way there, so the engine chooses.
    QStringList spellings = MainGridQueries::nameSpellings(QStringLiteral("conname"), prefix);
    // With no spelling given, one range over every name is searched: an empty start, and whatever
    // spellingEnd makes of it.
    if (spellings.isEmpty())
        spellings << QString(); // one range over every name
    const QString hidden = groupHiddenFilter();
    for (int g = 0; g < m_groups.size(); ++g) {
        if (!m_groups.at(g).expanded)
            continue;
        QVariant low;
        QVariant high;
        const QString values = groupValuesFilter(g, g, low, high);
        if (values.isEmpty())
            continue;
        bool found = false;
        GridKey best;
        int bestCompany = 0;
        // Names are walked from the contacts when the group holds at least 1/64 of the grouped
        // rows. For 1000000 rows, a group of 20000 gives 1280000, which is enough. Smaller groups
        // leave the choice to the engine.
        const bool walkNames = static_cast<qint64>(m_groups.at(g).count) * kGridGroupsSearchedApart >= m_groupRows;
        for (const QString& spelling : spellings) {
            SqlQuery q(m_store.db(), L("SELECT b.record, b.name, a.record") +
                                         MainGridQueries::groupFrom({m_groupField}, walkNames) + L(" WHERE ") +
                                         (walkNames ? L("a.record = b.corecno AND ") : QString()) +
                                         L("b.name >= :from AND b.name < :to") +
                                         MainGridQueries::prefixMatch(L("b.name")) + L(" AND ") + values +
                                         (hidden.isEmpty() ? QString() : L(" AND ") + hidden) +
                                         L(" ORDER BY b.name, b.record LIMIT 1"));
            q.bind(L(":from"), spelling).bind(L(":to"), MainGridQueries::spellingEnd(spelling));
            MainGridQueries::bindPrefix(q, prefix);
            MainGridQueries::bindGroupValues(q, low, high);
            q.exec();
            if (!q.next())
                continue;
            const GridKey key{q.value(1).toString(), q.value(0).toInt()};
            // The best match over all spellings is the first in the named run's order, name then
            // record.
            if (!found || MainGridQueries::less(MainGridQueries::Named, key, best)) {
                best = key;
                bestCompany = q.value(2).toInt();
            }
            found = true;
        }
        if (found) {
            const int row = rowOfPair(bestCompany, best.record);
            // The first unfolded group holding a match gives the row.
            if (row >= 0 && !isGroupHeader(row))
                return row;
        }
    }
    return -1;
}

void MainGridModel::readGroupMembers(int group, int need) const
{
    // A group held in part is let go, to be read again up to need; past the total kept, every
    // group is let go.
    if (m_groupPartial.remove(group))
        m_groupMembersHeld -= m_groupMembers.take(group).size();
    if (m_groupMembersHeld > kGridGroupKeysHeld) {
        m_groupMembers.clear();
        m_groupPartial.clear();
        m_groupMembersHeld = 0;
    }
    // The group and the unread groups around it, up to a chunk of rows (those after it first,
    // as the grid is mostly read downwards): one statement over the range of their values,
    // which lie together in the engine's order.
    int first = group;
    int last = group;
    qint64 rows = m_groups.at(group).count;
    const auto unread = [this](int g, qint64 rows) {
        return g >= 0 && g < m_groups.size() && !m_groupMembers.contains(g) &&
               rows + m_groups.at(g).count <= kGridGroupChunk;
    };
    // Following groups are taken in first, while a quarter chunk stays free for those before. With
    // a chunk of 4096 and a group of 100 rows, groups after it join up to 3072 rows, and then
    // groups before it join up to 4096.
    while (unread(last + 1, rows + kGridGroupChunk / 4))
        rows += m_groups.at(++last).count;
    while (unread(first - 1, rows))
        rows += m_groups.at(--first).count;
    // A big group's first rows come first (the first screen of the group), the rest when a
    // row past them is needed.
    const bool part = first == last && m_groups.at(group).count > kGridGroupChunk && need < kGridGroupChunk;
    if (part)
        m_groupPartial.insert(group);
    for (int g = first; g <= last; ++g)
        m_groupMembers[g].reserve(part ? kGridGroupChunk : m_groups.at(g).count);
    // Taken once every group is in (an insertion moves the others).
    QHash<QString, QVector<PairKey>*> target;
    for (int g = first; g <= last; ++g)
        target.insert(m_groups.at(g).value, &m_groupMembers[g]);
    // Counted at the size reserved, before the statement runs.
    m_groupMembersHeld += part ? kGridGroupChunk : rows;
    QVariant low;
    QVariant high;
    const QString sql = groupMembersSql(first, last, part, low, high);
    if (sql.isEmpty())
        return;
    // Rows of several groups carry their value, to be told apart.
    const bool several = first != last;
    SqlQuery q(m_store.db(), sql);
    if (part)
        q.bind(L(":limit"), kGridGroupChunk);
    MainGridQueries::bindGroupValues(q, low, high);
    q.exec();
    QVariant lastRaw;
    QVector<PairKey>* keys = several ? nullptr : &m_groupMembers[first];
    bool firstRow = true;
    while (q.next()) {
        // Rows of one value come together: its group is looked up once.
        const QVariant raw = several ? q.value(2) : QVariant();
        if (several && (firstRow || raw != lastRaw || raw.isNull() != lastRaw.isNull())) {
            keys = target.value(MainGridGroupSet::display(m_groupField, raw), nullptr);
            lastRaw = raw;
            firstRow = false;
        }
        // A row whose value shows as no group in the span is dropped.
        if (keys)
            keys->push_back({q.value(0).toInt(), q.value(1).toInt()});
    }
}

// The value column is selected only when several groups are read, and the LIMIT only for a group
// read in part.
QString MainGridModel::groupMembersSql(int first, int last, bool part, QVariant& low, QVariant& high) const
{
    const QString values = groupValuesFilter(first, last, low, high);
    if (values.isEmpty())
        return {};
    const QString hidden = groupHiddenFilter();
    return L("SELECT a.record, coalesce(b.record, 0)") +
           (first != last ? L(", ") + MainGridQueries::expression(m_groupField) : QString()) +
           MainGridQueries::groupFrom({m_groupField}) + L(" WHERE ") + values +
           (hidden.isEmpty() ? QString() : L(" AND ") + hidden) + groupOrder() + (part ? L(" LIMIT :limit") : QString());
}

QList<int> MainGridModel::groupsOfValue(const QVariant& value) const
{
    // The groups lie in the order of their values: the group is searched for by value where
    // two values compare here as the engine orders them.
    const auto before = [&value](const Group& g) {
        bool ok = true;
        return !g.raw.isValid() || gridCompareValues(g.raw, value, ok) <= 0 || !ok;
    };
    const auto it = std::partition_point(m_groups.begin(), m_groups.end(), before);
    const QString shown = MainGridGroupSet::display(m_groupField, value);
    // A NULL value belongs to the first group when that group holds NULL.
    if (value.isNull() && !m_groups.isEmpty() && m_groups.first().hasNull)
        return {0};
    if (it != m_groups.begin() && std::prev(it)->raw.isValid()) {
        const int g = static_cast<int>(it - m_groups.begin()) - 1;
        bool okLow = true;
        bool okHigh = true;
        const bool within = gridCompareValues(m_groups.at(g).raw, value, okLow) <= 0 &&
                            gridCompareValues(value, m_groupHigh.value(g, m_groups.at(g).raw), okHigh) <= 0;
        // The candidate stands only if the value lies between its lowest and highest values and
        // shows as the group does.
        if (okLow && okHigh && within && m_groups.at(g).value == shown)
            return {g};
    }
    // Values of several types in one field: by the text shown.
    if (m_groupOfValue.isEmpty()) {
        for (int g = 0; g < m_groups.size(); ++g)
            m_groupOfValue.insert(m_groups.at(g).value, g);
    }
    return m_groupOfValue.values(shown);
}

int MainGridModel::rowOfGroupedPair(const PairKey& pair, const QVariant& value) const
{
    QList<int> groups = groupsOfValue(value);
    // Lower groups first, so that the first row found is the highest in the grid.
    std::sort(groups.begin(), groups.end());
    for (int g : groups) {
        // A big group not read yet is read whole at once: the pair lies past its first rows
        // far more often than not.
        const bool held = m_groupMembers.contains(g);
        // A group not held yet is read whole at once. One held in part is searched in its first
        // rows, and read whole only if the pair is not there.
        int at = static_cast<int>(groupMembers(g, held ? 0 : m_groups.at(g).count).indexOf(pair));
        if (at < 0 && m_groupPartial.contains(g))
            at = static_cast<int>(groupMembers(g, m_groups.at(g).count).indexOf(pair));
        // Rows added since the count lie past the group's rows: not on the grid until the reload.
        if (at >= 0 && at < m_groups.at(g).count)
            return rowOfKeyIndex(m_groups.at(g).start + at);
    }
    return -1;
}

int MainGridModel::firstGroupedRow(SqlQuery& q, bool visibleOnly) const
{
    q.exec();
    while (q.next()) {
        // Columns 0 to 2 are the company, the contact (0 for a company alone) and the group value.
        const int row = groupedMatchRow({q.value(0).toInt(), q.value(1).toInt()}, q.value(2), visibleOnly);
        if (row >= 0)
            return row;
    }
    return -1;
}

int MainGridModel::groupedMatchRow(const PairKey& pair, const QVariant& value, bool visibleOnly) const
{
    // Folded groups are passed over before any of their pairs are read.
    if (visibleOnly) {
        // Rows of folded groups are passed over without reading their groups.
        bool open = false;
        for (int g : groupsOfValue(value))
            open = open || m_groups.at(g).expanded;
        if (!open)
            return -1;
    }
    const int row = rowOfGroupedPair(pair, value);
    return row >= 0 && !(visibleOnly && isGroupHeader(row)) ? row : -1;
}

const QVector<QVariant>* MainGridModel::groupedRow(int keyIndex) const
{
    const PairKey* asked = groupedKey(keyIndex, true);
    if (!asked)
        return nullptr;
    const PairKey want = *asked;
    const qint64 id = gridPairId(want.first, want.second);
    auto it = m_groupCache.constFind(id);
    if (it != m_groupCache.constEnd())
        return &it.value();
    // A page of rows around the asked one (of the groups read), by record numbers.
    const int from = std::max(0, keyIndex - kGroupPage / 4);
    const int to = std::min(m_groupRows, from + kGroupPage);
    QStringList contacts;
    QStringList companies;
    for (int i = from; i < to; ++i) {
        const PairKey* k = groupedKey(i, false);
        if (!k || m_groupCache.contains(gridPairId(k->first, k->second)))
            continue;
        if (k->second > 0)
            contacts << QString::number(k->second);
        else
            companies << QString::number(k->first);
    }
    const int fields = static_cast<int>(m_fields.size());
    const auto read = [&](const QString& sql) {
        SqlQuery q(m_store.db(), sql);
        for (const auto& row : MainGridPages::readRows(q, fields)) {
            const qint64 rid = gridPairId(row.at(1).toInt(), row.at(19).toInt());
            m_groupCache.insert(rid, row);
            m_groupCacheOrder.push_back(rid);
        }
    };
    // From the records: each statement starts from the table whose records it names.
    const QString select = MainGridQueries::columnList();
    if (!contacts.isEmpty())
        read(L("SELECT ") + select + MainGridQueries::runFrom(MainGridQueries::Named, true) + L(" WHERE b.record IN (") +
             contacts.join(L(",")) + L(")"));
    if (!companies.isEmpty())
        read(L("SELECT ") + select + MainGridQueries::runFrom(MainGridQueries::Alone, true) +
             L(" WHERE b.corecno IS NULL AND a.record IN (") + companies.join(L(",")) + L(")"));
    // The oldest rows read are let go past kGroupCacheRows, but the asked row itself is kept, so
    // the pointer returned can point to it.
    while (static_cast<int>(m_groupCacheOrder.size()) > kGroupCacheRows) {
        const qint64 old = m_groupCacheOrder.front();
        m_groupCacheOrder.pop_front();
        if (old != id)
            m_groupCache.remove(old);
    }
    it = m_groupCache.constFind(id);
    return it == m_groupCache.constEnd() ? nullptr : &it.value();
}

void MainGridModel::toggleGroup(int headerRow)
{
    if (!isGroupHeader(headerRow))
        return;
    const auto it = std::upper_bound(m_groupRowStart.begin(), m_groupRowStart.end(), headerRow);
    const int g = static_cast<int>(it - m_groupRowStart.begin()) - 1;
    // Folding or unfolding moves every later row, so the whole grid is reset.
    beginResetModel();
    m_groups[g].expanded = !m_groups[g].expanded;
    rebuildViewIndex();
    endResetModel();
}

// 12345 gives "12,345", whatever the user's locale.
QString MainGridModel::groupCountText(int count)
{
    // "#,0": thousands separated by commas.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

} // namespace zephra
