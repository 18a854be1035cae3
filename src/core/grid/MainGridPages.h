#pragma once
#include "core/grid/MainGridQueries.h"
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <list>

namespace zephra {

class DataStore;
class SqlQuery;

// Keyset paging of the ungrouped grid. For each run of MainGridQueries: the number of its rows
// (once counted) and the keys of rows at known positions; a page of rows is read from the
// nearest row of known key (forwards or backwards, whichever skips fewer rows), and the pages
// read last are kept.
class MainGridPages {
public:
    using Run = MainGridQueries::Run;
    static constexpr int kPageRows = 256;
    struct RunState {
        qint64 rows = -1;              // -1 until counted
        QMap<qint64, GridKey> anchors; // keys of rows at known positions of the run
    };
    struct Page {
        QVector<QVector<QVariant>> rows;
    };

    // A page holds the values of `fields`; the companies in `hidden` are left out. Both are
    // read at every page read.
    MainGridPages(DataStore& store, const QStringList& fields, const QVector<int>& hidden);

    RunState& run(int r) { return m_runs[r]; }
    const RunState& run(int r) const { return m_runs[r]; }
    // Forgets the pages, the runs' counts and the known keys.
    void clear();
    // Forgets the pages and the known keys (the counts stay): positions have moved.
    void forgetPositions();
    // The keys of the last rows of pages firstPage, firstPage + 1, ... of a run (the background
    // walk that indexes the pages).
    void applyPageEnds(int run, int firstPage, const QStringList& names, const QList<int>& records);
    // A page of a run, read when it is not kept.
    const Page& page(Run run, int index) const;
    // The rows of a statement, each the first `fields` values.
    static QVector<QVector<QVariant>> readRows(SqlQuery& q, int fields);

private:
    QVector<QVector<QVariant>> readPage(Run run, int index) const;

    DataStore& m_store;
    const QStringList& m_fields;
    const QVector<int>& m_hidden;
    RunState m_runs[MainGridQueries::kRuns];
    mutable QHash<qint64, Page> m_pages;
    mutable std::list<qint64> m_pageOrder;
};

} // namespace zephra
