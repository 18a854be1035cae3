#pragma once
#include "core/reports/ReportDocument.h"
#include <QString>

class QPainter;

namespace zephra::reports {

// Draws rendered pages: onto any painter (preview image, printer) and into a PDF file.
class ReportPainter {
public:
    // Draws one page; the painter's origin is the paper's top-left corner and dotsPerMm the
    // device's resolution. Fonts are sized by the device's own resolution.
    static void drawPage(QPainter& painter, const ReportPage& page, double dotsPerMm);
    // Writes every page into a PDF file (fonts embedded, text selectable).
    static bool writePdf(const ReportDocument& doc, const QString& path, QString* error = nullptr);
};

} // namespace zephra::reports
