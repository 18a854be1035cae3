#pragma once
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace zephra {

class SqlQuery;

// Runs a statement on the process-wide shared query. A text whose first seven characters,
// in lower case, are "select " is opened and its result stays readable through the returned
// query until the next call; anything else runs as a script of ";"-separated statements.
SqlQuery& RunSql(const QString& sql);

// Where scratch-table names are reserved: the data directory of the process-wide store (the
// current directory when there is none).
QString ScratchDirectory();
// A unique scratch-table name in `directory` ("nc" + number + ".dat"); the reserving ".tmp"
// file, naming this machine and process, is created there. Empty when the directory cannot
// be written.
QString TempTableName(const QString& directory = ScratchDirectory(), const QString& prefix = QStringLiteral("nc"));
// Drops the scratch table and deletes its files (.tmp, .dat, .idx, .blb) in `directory`;
// missing ones are fine.
void DeleteTableFiles(const QString& tableName, const QString& directory = ScratchDirectory());
// Removes the reserving files that processes of this program on this machine left behind
// when they ended without cleaning up (and those of any machine older than a day).
void RemoveStaleScratchFiles(const QString& directory);
// The table name inside the database for a file name from TempTableName ("nc1a2b.dat" -> "nc1a2b").
QString TableBaseName(const QString& tableName);

// Saves a row: updates the row whose `record` matches when the row has one that exists,
// inserts otherwise. Field names are checked against the table's definition. Returns the
// row's record number (the engine's for an auto-increment table), or 0 for tables without one.
int PostRecord(const QString& table, const QVariantMap& row);
// As PostRecord, for a program-numbered table: a row without a positive record gets the next
// record number first. Returns the record, or 0 when no number could be had (nothing is written).
int PostNumberedRecord(const QString& table, QVariantMap row);
// The row whose `record` matches, as field name to value; empty when there is none.
QVariantMap LoadRecord(const QString& table, int record);

// The field of the first row whose index key equals `key`; an empty text (or -1) when no row
// matches or the table is not open.
QString LookupString(const QVariant& key, const QString& table, const QString& indexName, const QString& field);
int LookupInteger(const QVariant& key, const QString& table, const QString& indexName, const QString& field);

// An integer field of a user's mnpsmain row; 0 when the name is empty or not found.
int UserSetting(const QString& userName, const QString& field);

// After a change of many rows (the selection flags of a search, the rows of an import), run
// outside the change's transaction: where the engine plans statements on statistics it keeps
// apart from the data, brings those of the changed columns (all columns of a table given with
// none) up to date, so the next statement over them is not planned for what the tables held
// before. Nothing when fewer than a thousand rows changed; a failure is ignored.
void RefreshStatistics(QSqlDatabase db, const QMap<QString, QStringList>& columnsOfTable, qint64 changedRows);
// The same for the selection flags (company.selected, contact.selected, contact.processed), and
// for every column of the company and contact tables (after an import).
void RefreshSelectionStatistics(QSqlDatabase db, qint64 changedRows);
void RefreshRegisterStatistics(QSqlDatabase db, qint64 changedRows);

// A scratch table that is dropped (with its files) whatever way the scope is left.
class ScratchTable {
public:
    explicit ScratchTable(const QString& directory = ScratchDirectory());
    ~ScratchTable();
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;
    // The file-style name ("nc....dat") and the SQL table name ("nc....").
    const QString& fileName() const { return m_fileName; }
    QString tableName() const { return TableBaseName(m_fileName); }
    bool isValid() const { return !m_fileName.isEmpty(); }

private:
    QString m_fileName;
    QString m_directory;
};

} // namespace zephra
