/*
 * Reads the ungrouped grid's rows a page of 256 at a time for each run, each page by a keyset
 * statement that starts from the nearest position whose key is known (an anchor) and skips rows by
 * offset only from there. page() keeps the pages read last and drops the oldest read first.
 * readPage() records anchors at the first and last rows it reads, so a neighbouring page later
 * starts right at a key. forgetPositions() keeps the counts but drops pages and anchors, and
 * applyPageEnds() adds anchors found by the background walk. The fields and hidden companies are
 * held by reference, so every read uses their current values.
 */
#include "core/grid/MainGridPages.h"
#include "core/base/Text.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include <algorithm>
#include <iterator>

namespace zephra {
namespace {

// Counted over all runs together; a page read again from the cache keeps its place in the eviction
// order.
constexpr int kGridCachedPages = 24;

qint64 gridPageId(int run, int index)
{
    // Run above bit 40, page index below: run 1, page 3 gives 2^40 + 3, so ids of different runs
    // stay apart while indexes are below 2^40.
    return (static_cast<qint64>(run) << 40) | static_cast<qint64>(index);
}

} // namespace

MainGridPages::MainGridPages(DataStore& store, const QStringList& fields, const QVector<int>& hidden)
    : m_store(store), m_fields(fields), m_hidden(hidden)
{
}

void MainGridPages::clear()
{
    m_pages.clear();
    m_pageOrder.clear();
    for (RunState& r : m_runs)
        r = RunState();
}

void MainGridPages::forgetPositions()
{
    m_pages.clear();
    m_pageOrder.clear();
    for (RunState& r : m_runs)
        r.anchors.clear();
}

QVector<QVector<QVariant>> MainGridPages::readRows(SqlQuery& q, int fields)
{
    QVector<QVector<QVariant>> rows;
    q.exec();
    while (q.next()) {
        QVector<QVariant> row(fields);
        for (int c = 0; c < fields; ++c)
            row[c] = q.value(c);
        rows.push_back(std::move(row));
    }
    return rows;
}

void MainGridPages::applyPageEnds(int run, int firstPage, const QStringList& names, const QList<int>& records)
{
    if (run < 0 || run >= MainGridQueries::kRuns)
        return;
    QMap<qint64, GridKey>& anchors = m_runs[run].anchors;
    for (int i = 0; i < records.size(); ++i) {
        // Position of the last row of page firstPage + i: firstPage 2, i 0 gives 2 * 256 + 255 =
        // 767.
        const qint64 offset = static_cast<qint64>(firstPage + i) * kPageRows + kPageRows - 1;
        // An anchor already known at that position is kept, not overwritten.
        if (!anchors.contains(offset))
            anchors.insert(offset, GridKey{names.value(i), records.at(i)});
    }
}

const MainGridPages::Page& MainGridPages::page(Run run, int index) const
{
    const qint64 id = gridPageId(run, index);
    auto it = m_pages.find(id);
    if (it != m_pages.end())
        return it.value();
    Page p;
    p.rows = readPage(run, index);
    m_pageOrder.push_back(id);
    while (static_cast<int>(m_pageOrder.size()) > kGridCachedPages) {
        m_pages.remove(m_pageOrder.front());
        m_pageOrder.pop_front();
    }
    return m_pages.insert(id, std::move(p)).value();
}

QVector<QVector<QVariant>> MainGridPages::readPage(Run run, int index) const
{
    // Anchors learned while reading are recorded even through the const page().
    auto& state = const_cast<RunState&>(m_runs[run]);
    const int fields = static_cast<int>(m_fields.size());
    // The page's rows are read from the nearest row of known key: after the one before the
    // page (usually the last row of the page before), or backwards from one after it or
    // from the end, whichever skips fewer rows.
    const qint64 from = static_cast<qint64>(index) * kPageRows;
    qint64 to = from + kPageRows - 1;
    if (state.rows >= 0)
        to = std::min<qint64>(to, state.rows - 1);
    if (to < from)
        return {};
    auto inside = state.anchors.lowerBound(from);
    if (inside != state.anchors.end() && inside.key() <= to) {
        // A row of the page has a known key (a row just located): the rows before it
        // backwards, then the rest from it on.
        const qint64 known = inside.key();
        const GridKey key = inside.value();
        QVector<QVector<QVariant>> rows;
        // Rows before the known one are read backwards from its key and reversed into grid order.
        if (known > from) {
            SqlQuery back(m_store.db(), MainGridQueries::selectRows(run, true, true, m_hidden));
            MainGridQueries::bindKey(back, run, key);
            back.bind(L(":limit"), static_cast<int>(known - from)).bind(L(":offset"), 0);
            rows = readRows(back, fields);
            std::reverse(rows.begin(), rows.end());
        }
        SqlQuery on(m_store.db(), MainGridQueries::selectRows(run, true, false, m_hidden, true));
        MainGridQueries::bindKey(on, run, key);
        on.bind(L(":limit"), static_cast<int>(to - known + 1)).bind(L(":offset"), 0);
        rows += readRows(on, fields);
        // Anchors are set only for a page read to full length; a short read would put keys at
        // wrong positions.
        if (!rows.isEmpty() && rows.size() == to - from + 1) {
            state.anchors.insert(from, MainGridQueries::keyOfRow(run, rows.first()));
            state.anchors.insert(to, MainGridQueries::keyOfRow(run, rows.last()));
        }
        return rows;
    }
    qint64 before = -1;
    auto at = state.anchors.lowerBound(from);
    if (at != state.anchors.begin())
        before = std::prev(at).key();
    // With no anchor before, before is -1 and the offset counts from the run's start; page 3 (from
    // 768) after an anchor at 511 skips 256 rows.
    const qint64 skipForward = from - before - 1;
    qint64 after = -1;
    qint64 skipBackward = -1;
    auto next = state.anchors.upperBound(to);
    if (next != state.anchors.end()) {
        after = next.key();
        skipBackward = after - to - 1;
    } else if (state.rows >= 0) {
        skipBackward = state.rows - 1 - to;
    }
    // Ties read forwards; backwards needs an anchor after the page or a known count.
    const bool backward = skipBackward >= 0 && skipBackward < skipForward;
    // Backwards with no anchor after reads unkeyed from the run's end.
    const bool keyed = backward ? after >= 0 : before >= 0;
    SqlQuery q(m_store.db(), MainGridQueries::selectRows(run, keyed, backward, m_hidden));
    if (keyed)
        MainGridQueries::bindKey(q, run, state.anchors.value(backward ? after : before));
    q.bind(L(":limit"), static_cast<int>(to - from + 1));
    q.bind(L(":offset"), backward ? skipBackward : skipForward);
    QVector<QVector<QVariant>> rows = readRows(q, fields);
    if (backward)
        std::reverse(rows.begin(), rows.end());
    if (!rows.isEmpty()) {
        state.anchors.insert(from, MainGridQueries::keyOfRow(run, rows.first()));
        // The last row read may fall short of `to` when the run ends sooner.
        state.anchors.insert(from + rows.size() - 1, MainGridQueries::keyOfRow(run, rows.last()));
    }
    return rows;
}

} // namespace zephra
