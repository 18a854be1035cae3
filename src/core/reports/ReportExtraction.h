#pragma once
#include "core/reports/ReportRequest.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/LongJob.h"
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>

namespace zephra::reports {

// The data of one tabular report: runs the kind's statements (scratch results in connection
// TEMP tables) up to the final result, then hands its rows out one by one. Progress and the
// cancel flag are checked between steps and rows. Statements fail with DbError. The TEMP
// tables are dropped by finish() and by the destructor, whatever way the run ended.
// In a database file the final result is kept in a TEMP table in its order and read back a
// whole block of rows at a time, so a long print holds no lock on the register and other
// workstations can save meanwhile.
class ReportExtraction : public LongJob {
    Q_OBJECT
public:
    ReportExtraction(QSqlDatabase db, ReportRequest request, QObject* parent = nullptr);
    ~ReportExtraction() override;

    // Runs the statements; returns the number of rows of the final result (0: no data), or -1
    // when cancelled. The contact list marks every company with a selected contact as selected
    // here (the flag stays set in the table).
    qint64 prepare();
    // Reads the final result in order; the sink returns false to stop. False when stopped or
    // cancelled.
    bool fetch(const std::function<bool(const QVariantMap&)>& sink,
               const QString& statusText = QStringLiteral("Extracting data ..."));
    // Every row of the final result (empty when cancelled).
    QList<QVariantMap> fetchAll(const QString& statusText = QStringLiteral("Extracting data ..."));
    // Reading one row at a time: rewinds to the first row of the final result ...
    void startReading(const QString& statusText = QStringLiteral("Extracting data ..."));
    // ... and fills in the next one; false after the last one or when cancelled. Progress is
    // reported with the status text unless it is empty (the caller reports then).
    bool readRow(QVariantMap& row);
    qint64 rowsRead() const { return m_read; }
    void finish();

    const ReportRequest& request() const { return m_request; }
    QSqlDatabase database() const { return m_db; }
    qint64 rowCount() const { return m_count; }
    // Recurring contacts without a first-contact date, left off the reminder list.
    int leftOff() const { return m_leftOff; }
    // The status text that tells about them ("2 recurring contacts without a first-contact date were left off."),
    // empty when none were.
    QString leftOffNote() const;
    // The statement of the final result (tests and the benchmark read it).
    QString finalSql() const { return m_select + m_from + m_order; }
    const QList<QPair<QString, QVariant>>& finalBinds() const { return m_binds; }

private:
    QString newTemp(const QString& columns);
    void exec(const QString& sql, const QList<QPair<QString, QVariant>>& binds = {});
    QList<QPair<QString, QVariant>> dateBinds() const;
    QList<QPair<QString, QVariant>> typeBinds() const;
    void prepareMeeting();
    void prepareReferral();
    bool prepareYearly();
    void prepareList();
    void keepResult();
    bool openBlock();

    QSqlDatabase m_db;
    ReportRequest m_request;
    QStringList m_temps;
    QString m_select, m_from, m_order;
    QList<QPair<QString, QVariant>> m_binds;
    qint64 m_count = 0;
    int m_leftOff = 0;
    QString m_result; // the TEMP table holding the final result in order (database files)
    std::unique_ptr<SqlQuery> m_reader; // on a server: the final statement
    std::deque<QVariantMap> m_block;    // rows of the kept result read and not yet handed out
    bool m_blockFull = false;           // the last block read was full: more may follow
    QStringList m_names;
    QString m_readStatus;
    qint64 m_read = 0;     // rows handed out since startReading()
    qint64 m_lastKey = 0;  // the last row number read from m_result
    bool m_readEnded = true;
};

} // namespace zephra::reports
