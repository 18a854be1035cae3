#pragma once
#include "core/base/LongJob.h"
#include "core/grid/MainGridGroupSet.h"
#include <QString>
#include <QVector>

namespace zephra {

// Counts the main window's groups in the background, on a connection of its own, after a
// reload of a grouped grid: the grid shows the groups as last counted meanwhile. run() is
// meant for a worker thread; the signals reach the grid queued, and the grid then takes the
// groups from result().
class MainGridGrouper : public LongJob {
    Q_OBJECT
public:
    MainGridGrouper(const QString& dataDir, QString field, QVector<int> hiddenCompanies);
    void run();
    MainGridGroupSet& result() { return m_result; }

Q_SIGNALS:
    void counted();
    void failed(QString message);

private:
    QString m_dataDir;
    QString m_field;
    QVector<int> m_hidden;
    MainGridGroupSet m_result;
};

} // namespace zephra
