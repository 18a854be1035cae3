#include "core/reports/ReportPainter.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPdfStream.h"
#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace zephra::reports {

void ReportPainter::drawPage(QPainter& painter, const ReportPage& page, double dotsPerMm)
{
    painter.save();
    const double dotsPerPt = dotsPerMm * 25.4 / 72.0;
    const PageItem* lastFont = nullptr;
    double ascent = 0;
    painter.setPen(Qt::black);
    for (const PageItem& item : page.items) {
        const QRectF r(item.rect.x() * dotsPerMm, item.rect.y() * dotsPerMm, item.rect.width() * dotsPerMm,
                       item.rect.height() * dotsPerMm);
        switch (item.kind) {
        case PageItem::Kind::Text: {
            if (!lastFont || lastFont->fontSize != item.fontSize || lastFont->bold != item.bold ||
                lastFont->fontFamily != item.fontFamily) {
                ReportElement e;
                e.fontFamily = item.fontFamily;
                e.fontSize = item.fontSize;
                e.bold = item.bold;
                painter.setFont(ReportEngine::fontOf(e));
                ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
            }
            lastFont = &item;
            if (!item.wrap && item.alignment == Qt::AlignLeft) // the common case, without a text layout
                painter.drawText(QPointF(r.left(), r.top() + ascent), item.text);
            else
                painter.drawText(r, item.alignment | Qt::AlignTop | (item.wrap ? Qt::TextWordWrap : 0) | Qt::TextDontClip,
                                 item.text);
            break;
        }
        case PageItem::Kind::Line:
            painter.setPen(QPen(Qt::black, item.lineWidth * dotsPerPt));
            painter.drawLine(r.topLeft(), r.bottomRight());
            painter.setPen(Qt::black);
            break;
        case PageItem::Kind::Rect:
            painter.setPen(QPen(Qt::black, item.lineWidth * dotsPerPt));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
            painter.setPen(Qt::black);
            break;
        }
    }
    painter.restore();
}

bool ReportPainter::writePdf(const ReportDocument& doc, const QString& path, QString* error)
{
    ReportPdfStream pdf;
    if (!pdf.begin(path, doc.page, error))
        return false;
    for (const ReportPage& page : doc.pages)
        pdf.addPage(page);
    return pdf.end(error);
}

} // namespace zephra::reports
