#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zephra {

class DataStore;

// Checking a database file and saving what can still be read from a damaged one.
//
// The recovery copies every readable row, table by table, into a fresh database with the same
// tables and indexes. A table whose storage is damaged is read in record order; a run of rows
// that cannot be read is skipped and the copy goes on after it. The damaged file is kept
// beside the fresh one under a dated name.
class DatabaseRecovery {
public:
    struct TableCount {
        QString table;
        qint64 saved = 0;
        qint64 lost = 0;       // rows that could not be read (-1: unknown)
    };
    struct Result {
        bool ok = false;
        QString error;         // why nothing was recovered
        QString damagedCopy;   // the damaged file's new name (full path)
        QList<TableCount> tables;
        // "Rows saved and lost" lines for the user, one per table that lost rows, then totals.
        QString summary() const;
    };

    // What PRAGMA quick_check reports (empty when the file is sound). Throws DbError when the
    // check itself cannot run (a busy register).
    static QStringList quickCheck(QSqlDatabase db);
    // Tables whose rows cannot all be read: a full pass over each table's own storage fails.
    static QStringList damagedTables(QSqlDatabase db);
    // The name a damaged or replaced file is kept under: "zephra-<what>-yyyyMMdd-hhmmss.db".
    static QString datedName(DataStore& store, const QString& what);
    // Copies the database file aside (the store stays open); returns the copy's path or "".
    static QString copyAside(DataStore& store, const QString& what);
    // Replaces the store's database with a fresh one holding every readable row. The store
    // is closed and reopened on the fresh file; on failure the damaged file stays in place.
    static Result recover(DataStore& store);
};

} // namespace zephra
