#pragma once
#include "core/reports/ReportTemplate.h"
#include <QList>
#include <QRectF>
#include <QString>

namespace zephra::reports {

// One thing to draw on a page, positioned in millimetres from the paper's top-left corner.
struct PageItem {
    enum class Kind { Text, Line, Rect };
    Kind kind = Kind::Text;
    QRectF rect;
    QString text;
    QString fontFamily;
    double fontSize = 8;
    bool bold = false;
    int alignment = 0; // Qt::Alignment flags of the horizontal alignment
    bool wrap = false;
    double lineWidth = 0.75; // points
};

struct ReportPage {
    QList<PageItem> items;
    // The indexes of the rows whose detail band was placed on this page, in order.
    QList<qsizetype> rows;
    // The page's texts top to bottom (tests and searching).
    QStringList texts() const;
};

// The pages of one print, rendered once and then drawn to any device.
struct ReportDocument {
    PageSetup page;
    QList<ReportPage> pages;
    bool complete = false;
    bool cancelled = false;
    bool previewMaximised = false;
};

} // namespace zephra::reports
