#pragma once
#include "core/reports/ReportDocument.h"
#include <QString>
#include <memory>

class QPainter;
class QPdfWriter;

namespace zephra::reports {

// A PDF file written page by page as the engine finishes them (fonts embedded, text
// selectable). The file appears under its name only when end() succeeds.
class ReportPdfStream {
public:
    ReportPdfStream();
    ~ReportPdfStream();
    bool begin(const QString& path, const PageSetup& page, QString* error = nullptr);
    void addPage(const ReportPage& page);
    bool end(QString* error = nullptr);
    // Stops without leaving a file behind.
    void abandon();
    int pages() const { return m_pages; }

private:
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    QString m_path;
    QString m_partPath;
    int m_pages = 0;
};

} // namespace zephra::reports
