#pragma once
#include "core/base/LongJob.h"
#include <QList>
#include <QStringList>
#include <QVector>

namespace zephra {

// Counts the main window's register in the background, on a connection of its own, then
// walks each run's index once and reports the key of every page's last row, so that the grid
// can open any page with one short statement. Every statement reads a bounded slice (a range
// of company records, or one page of an index), so other workstations' saves never wait
// long on it. run() is meant for a worker thread; the signals reach the window queued.
class MainGridCounter : public LongJob {
    Q_OBJECT
public:
    MainGridCounter(const QString& dataDir, QVector<int> hiddenCompanies, int pageRows, bool walkPages = true);
    void run();

Q_SIGNALS:
    // Rows of each run (companies alone, contacts without a name, named contacts).
    void counted(qint64 alone, qint64 unnamed, qint64 named);
    // Some contacts refer to a company record that does not exist (counted again after this).
    void orphansFound();
    // Keys of the last rows of pages firstPage, firstPage + 1, ... of a run.
    void pageEnds(int run, int firstPage, QStringList names, QList<int> records);
    // Every run has been walked: any page opens with one keyed statement.
    void walked();
    void failed(QString message);

private:
    QString m_dataDir;
    QVector<int> m_hidden;
    int m_pageRows;
    bool m_walkPages;
};

} // namespace zephra
