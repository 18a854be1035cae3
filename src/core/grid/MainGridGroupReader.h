#pragma once
#include "core/base/LongJob.h"
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace zephra {

// Reads the rows of the main window's big groups in the background, on a connection of its
// own, so that scrolling into a group, or finding a row in it, does not wait for the whole
// group to be read and sorted. Each group is one statement given by the grid (its rows'
// company and contact records in grouped order); the groups come back one by one, and the
// grid takes those it has not read meanwhile. run() is meant for a worker thread; the signals
// reach the grid queued.
class MainGridGroupReader : public LongJob {
    Q_OBJECT
public:
    struct Read {
        int group = 0;
        QString sql;    // selects company record, contact record (0 for a company alone)
        QVariant low;   // bound as ":low" and ":high" where valid
        QVariant high;
    };
    MainGridGroupReader(const QString& dataDir, QVector<Read> reads);
    void run();

Q_SIGNALS:
    // The group's rows, each as company record << 32 | contact record.
    void groupRead(int group, QList<qint64> pairs);
    void failed(QString message);

private:
    QString m_dataDir;
    QVector<Read> m_reads;
};

} // namespace zephra
