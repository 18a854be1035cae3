/*
 * Draws the positioned items of a rendered page with a QPainter in device units, and writes whole
 * documents to PDF through ReportPdfStream. Item rectangles are in millimetres and line widths in
 * points; dotsPerMm and dotsPerPt convert both. On a PDF painter at its own resolution with no
 * transform, one-line texts go through a cached per-thread ReportPlainText as raw glyph runs. All
 * other text uses the painter's own text drawing.
 */
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportPdfStream.h"
#include "core/reports/ReportPlainText.h"
#include <QHash>
#include <QPaintEngine>
#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace zephra::reports {
namespace {

// The plain-text setter of a report font at a size in device pixels, made once per thread.
const ReportPlainText& rpPlainText(const PageItem& item, double pixelSize)
{
    // Keyed by family, point size, weight and pixel size; a 10 pt bold font at 1200 dpi ends its
    // key in "10b166.667".
    static thread_local QHash<QString, ReportPlainText> made;
    const QString key = item.fontFamily + QLatin1Char('|') + QString::number(item.fontSize) +
                        (item.bold ? u'b' : u'n') + QString::number(pixelSize);
    auto it = made.find(key);
    if (it == made.end()) {
        ReportElement e;
        e.fontFamily = item.fontFamily;
        e.fontSize = item.fontSize;
        e.bold = item.bold;
        it = made.insert(key, ReportPlainText(ReportEngine::fontOf(e), pixelSize));
    }
    return *it;
}

} // namespace

void ReportPainter::drawPage(QPainter& painter, const ReportPage& page, double dotsPerMm)
{
    painter.save();
    // There are 72 points per inch, so at 1200 dots per inch dotsPerMm is about 47.24 and
    // dotsPerPt about 16.67.
    const double dotsPerPt = dotsPerMm * 25.4 / 72.0;
    // Only a PDF device at its own resolution: a scaled screen or preview keeps the shaped way.
    const bool plainGlyphs = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf &&
                             painter.worldTransform().isIdentity() &&
                             qFuzzyCompare(painter.device()->logicalDpiY() / 25.4, dotsPerMm);
    const PageItem* lastFont = nullptr;
    const ReportPlainText* plain = nullptr;
    double ascent = 0;
    painter.setPen(Qt::black);
    for (const PageItem& item : page.items) {
        const QRectF r(item.rect.x() * dotsPerMm, item.rect.y() * dotsPerMm, item.rect.width() * dotsPerMm,
                       item.rect.height() * dotsPerMm);
        switch (item.kind) {
        case PageItem::Kind::Text: {
            // The font is switched only when family, size or weight differs from the last text
            // item, so a run of same-font items sets it once.
            if (!lastFont || lastFont->fontSize != item.fontSize || lastFont->bold != item.bold ||
                lastFont->fontFamily != item.fontFamily) {
                ReportElement e;
                e.fontFamily = item.fontFamily;
                e.fontSize = item.fontSize;
                e.bold = item.bold;
                painter.setFont(ReportEngine::fontOf(e));
                // The ascent is measured for this device, so that adding it to the rect's top
                // gives the baseline.
                ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
                if (plainGlyphs)
                    plain = &rpPlainText(item, item.fontSize * dotsPerPt);
            }
            lastFont = &item;
            if (!item.wrap && plainGlyphs) {
                // A PDF file takes one-line plain texts as glyph runs, without the text shaper.
                QGlyphRun run;
                double width = 0;
                // When any character is not plain or the font lacks a glyph, this fails and
                // drawing falls through to the painter's text drawing below.
                if (plain->glyphRun(item.text, &run, &width)) {
                    double x = r.left();
                    // Alignment is done by hand from the measured width: right alignment puts the
                    // run's end at the rect's right edge, and centring splits the leftover width.
                    if (item.alignment & Qt::AlignRight)
                        x = r.right() - width;
                    else if (item.alignment & Qt::AlignHCenter)
                        x = r.left() + (r.width() - width) / 2;
                    painter.drawGlyphRun(QPointF(x, r.top() + ascent), run);
                    break;
                }
            }
            if (!item.wrap && item.alignment == Qt::AlignLeft) // the common case, without a text layout
                painter.drawText(QPointF(r.left(), r.top() + ascent), item.text);
            else
                painter.drawText(r, item.alignment | Qt::AlignTop | (item.wrap ? Qt::TextWordWrap : 0) | Qt::TextDontClip,
                                 item.text);
            break;
        }
        case PageItem::Kind::Line:
            // The pen width is given in points and scaled to device units; the plain black pen is
            // restored afterwards, so later text is not drawn with this width.
            painter.setPen(QPen(Qt::black, item.lineWidth * dotsPerPt));
            // The line runs from the rect's top-left to its bottom-right corner, so a rect of zero
            // height gives a horizontal line.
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

// Writes every page of a document that has already been rendered; a failed begin returns false
// with the message in error.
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
