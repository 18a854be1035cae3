#pragma once
#include "core/exports/ExportWriter.h"
#include "core/exports/StagedFile.h"
#include "core/exports/XlsxTableWriter.h"
#include <memory>

namespace zephra {

// Excel: an .xlsx workbook with the field names as titles and typed cells.
class XlsxExportWriter : public ExportWriter {
public:
    void begin(const QString& target, const QList<ExportColumn>& columns) override;
    void writeRow(const QVariantList& values) override;
    void finish() override;

private:
    QList<ExportColumn> m_columns;
    std::unique_ptr<StagedFile> m_file;
    std::unique_ptr<XlsxTableWriter> m_sheet;
    QVariantList m_cells;
};

} // namespace zephra
