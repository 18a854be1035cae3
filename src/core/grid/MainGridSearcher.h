#pragma once
#include "core/base/LongJob.h"
#include "core/grid/MainGridQueries.h"
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

namespace zephra {

// One incremental search of the main window, run on a connection of its own so that a key
// typed in a column without an index never waits for the scan. The grid builds the
// statements; the searcher runs them and hands back what they found, and the grid turns that
// into a row. Cancelling stops a running statement (on SQLite within a few thousand steps of
// the engine). run() is meant for a worker thread; the signals reach the grid queued.
class MainGridSearcher : public LongJob {
    Q_OBJECT
public:
    struct Statement {
        QString sql;
        QVector<QPair<QString, QVariant>> binds;
        int run = -1; // ungrouped: the run whose first row the statement selects
        bool walk = false; // ungrouped: every row read, and a match settles the run (MainGridQueries::Search)
    };
    // Ungrouped: the statements of each run select its first match; the first run with a
    // match gives the key. Grouped: one statement selecting company, contact and group value
    // in grouped order, of which the first kGroupedRows rows are kept.
    static constexpr int kGroupedRows = 512;
    MainGridSearcher(const QString& dataDir, QVector<Statement> statements, bool grouped);
    void run();
    // The same on a connection of the caller's thread; throws DbError.
    void runOn(QSqlDatabase db);

    bool found() const { return m_found; }
    MainGridQueries::Run foundRun() const { return m_run; }
    const GridKey& foundKey() const { return m_key; }
    struct GroupedRow {
        int company = 0;
        int contact = 0;
        QVariant value;
    };
    const QVector<GroupedRow>& groupedRows() const { return m_rows; }
    // Whether the statement had more rows than those kept.
    bool moreRows() const { return m_more; }

Q_SIGNALS:
    void finished();
    void failed(QString message);

private:
    void runUngrouped(QSqlDatabase db);
    void runGrouped(QSqlDatabase db);

    QString m_dataDir;
    QVector<Statement> m_statements;
    bool m_grouped = false;
    bool m_found = false;
    MainGridQueries::Run m_run = MainGridQueries::Alone;
    GridKey m_key;
    QVector<GroupedRow> m_rows;
    bool m_more = false;
};

} // namespace zephra
