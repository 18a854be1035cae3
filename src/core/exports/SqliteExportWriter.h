#pragma once
#include "core/exports/ExportWriter.h"
#include "core/exports/StagedFile.h"
#include <QSqlQuery>
#include <memory>

namespace zephra {

// SQLite database: a single-file database with one table "contacts", one column per field
// (TEXT, INTEGER, DATE as ISO text "yyyy-mm-dd", BOOLEAN as 0/1), filled in one transaction.
class SqliteExportWriter : public ExportWriter {
public:
    SqliteExportWriter();
    ~SqliteExportWriter() override;
    void begin(const QString& target, const QList<ExportColumn>& columns) override;
    void writeRow(const QVariantList& values) override;
    void finish() override;
    QString startText() const override { return QStringLiteral("Creating Table..."); }

private:
    void exec(const QString& sql);
    void closeDatabase();

    QString m_connection;
    QList<ExportColumn> m_columns;
    std::unique_ptr<StagedFile> m_file;
    std::unique_ptr<QSqlQuery> m_insert;
};

} // namespace zephra
