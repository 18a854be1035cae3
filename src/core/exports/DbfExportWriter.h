#pragma once
#include "core/exports/ExportWriter.h"
#include "core/exports/StagedFile.h"
#include <memory>

namespace zephra {

// XBase: a dBase III table with one field per column: character fields of the field width,
// dates, whole numbers (N 11), logicals. Text is UTF-8, cut at a character boundary to the
// field width in bytes; a ".cpg" file beside the table names the code page for the readers
// that look for one.
class DbfExportWriter : public ExportWriter {
public:
    DbfExportWriter();
    ~DbfExportWriter() override;
    void begin(const QString& target, const QList<ExportColumn>& columns) override;
    void writeRow(const QVariantList& values) override;
    void finish() override;
    QString startText() const override { return QStringLiteral("Creating Table..."); }

    // The width of a character field (1 to 254; 10 when the definition gives none).
    static int textWidth(const ExportColumn& column);
    // `utf8` cut to at most `bytes` bytes without splitting a character.
    static QByteArray cutUtf8(const QByteArray& utf8, int bytes);

private:
    void closeTable();
    [[noreturn]] void fail(const QString& what) const;

    QList<ExportColumn> m_columns;
    std::unique_ptr<StagedFile> m_table;
    QString m_codePageTarget;
    void* m_dbf = nullptr; // the library's table handle
    int m_row = 0;
};

} // namespace zephra
