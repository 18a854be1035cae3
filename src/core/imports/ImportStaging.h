#pragma once
#include "core/imports/ImportFit.h"
#include "core/imports/ImportRecord.h"
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

namespace zephra {

class SqlQuery;
struct ImportStagingDirect;

// The staging table of an import: a connection TEMP table holding the rows read, shaped as
// ImportRecord, each value already made to fit the register field it will fill (ImportFit:
// control characters removed, cut to size, an e-mail address too long left out).
// Rows are written in batches (on SQLite straight through the library's own interface, one
// prepared statement for every row); the table is dropped when the object goes.
class ImportStaging {
public:
    explicit ImportStaging(QSqlDatabase db);
    ~ImportStaging();
    ImportStaging(const ImportStaging&) = delete;
    ImportStaging& operator=(const ImportStaging&) = delete;

    const QString& tableName() const { return m_table; }
    QSqlDatabase db() const { return m_db; }
    // Appends one row (in order: its position is the merge order).
    void add(const ImportRecord& record);
    // Writes the rows still buffered; the merge calls it first.
    void flush();
    qint64 count() const { return m_count; }
    // What was cut or left out to make the rows fit.
    const ImportFit& fit() const { return m_fit; }

    // The staging columns, in order; `seq` is the row's position, `line` its source line.
    static QStringList columnNames();

private:
    void writeBatch(int rows);

    QSqlDatabase m_db;
    QString m_table;
    qint64 m_count = 0;
    ImportFit m_fit;
    QVariantList m_buffer;
    int m_buffered = 0;
    std::unique_ptr<SqlQuery> m_batchInsert;
    std::unique_ptr<ImportStagingDirect> m_direct;
};

} // namespace zephra
