/*
 * Shows one page of a rendered report inside a scroll area. The scale in pixels per millimetre
 * comes from the zoom mode: a percentage of the paper's real size at the widget's resolution, or a
 * fit of the viewport to the page width or to the whole page. Painting draws the current page once
 * into a cached image at that scale, then blits that image until the page or the scale changes.
 * The scroll bar ranges follow the page size plus a margin on each side, and are recomputed on
 * refresh and on resize.
 */
#include "gui/reports/ReportPageView.h"
#include "core/reports/ReportPainter.h"
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace zephra::gui {
namespace {
constexpr int pviewMargin = 12; // space around the page
} // namespace

ReportPageView::ReportPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(scrollStep());
    horizontalScrollBar()->setSingleStep(scrollStep());
}

void ReportPageView::setDocument(const reports::ReportDocument* doc)
{
    m_doc = doc;
    m_page = 0;
    // A cache page of -1 forces a new render on the next paint, even when the new document's page
    // 0 matches the old page index.
    m_cachePage = -1;
    refresh();
}

void ReportPageView::refresh()
{
    updateScrollBars();
    viewport()->update();
}

int ReportPageView::pageCount() const
{
    return m_doc ? int(m_doc->pages.size()) : 0;
}

void ReportPageView::setPage(int page)
{
    // With no document or no pages the upper bound is 0, so any request lands on page 0.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (page != m_page) {
        m_page = page;
        verticalScrollBar()->setValue(0);
        viewport()->update();
    }
    // Emitted even when the page did not change, so listeners always receive the clamped value.
    Q_EMIT pageChanged(m_page);
}

void ReportPageView::setZoomMode(Zoom mode)
{
    m_zoom = mode;
    // Entering Percent mode starts again at 100 %.
    if (mode == Zoom::Percent)
        m_percent = 100;
    refresh();
}

int ReportPageView::setZoomPercent(int percent)
{
    m_zoom = Zoom::Percent;
    m_percent = std::clamp(percent, 10, 800);
    refresh();
    return m_percent;
}

// Derived from the scale in use, so it also reports the effective percentage in the fit modes; at
// 96 dpi real size is 3.78 px/mm, and a fit scale of 5.67 px/mm reads as 150.
int ReportPageView::zoomPercent() const
{
    // 100 % is the paper at its real size on a screen of the widget's resolution.
    return int(std::lround(scale() / (logicalDpiX() / 25.4) * 100));
}

double ReportPageView::scale() const
{
    const double real = logicalDpiX() / 25.4;
    if (!m_doc || m_zoom == Zoom::Percent)
        return real * m_percent / 100.0;
    const double w = m_doc->page.pageWidth(), h = m_doc->page.pageHeight();
    // At least 50 px stay available for the page; e.g. an 824 px viewport leaves 800 px, which
    // over a 210 mm page gives about 3.81 px/mm.
    const double byWidth = std::max(50, viewport()->width() - 2 * pviewMargin) / w;
    if (m_zoom == Zoom::PageWidth)
        return byWidth;
    // WholePage takes the smaller of the width fit and the height fit, so the full page is visible
    // without scrolling.
    return std::min(byWidth, std::max(50, viewport()->height() - 2 * pviewMargin) / h);
}

QSize ReportPageView::pagePixels() const
{
    if (!m_doc)
        return {};
    return QSize(int(m_doc->page.pageWidth() * scale()), int(m_doc->page.pageHeight() * scale()));
}

void ReportPageView::updateScrollBars()
{
    // Each range is only the part that overflows the viewport, so it drops to 0 when the page and
    // its margins fit.
    const QSize s = pagePixels() + QSize(2 * pviewMargin, 2 * pviewMargin);
    horizontalScrollBar()->setRange(0, std::max(0, s.width() - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, s.height() - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
}

void ReportPageView::scrollBy(int dx, int dy)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void ReportPageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    if (!m_doc || m_page >= pageCount())
        return;
    const double sc = scale();
    // A new image is rendered only when the page or the scale changed, or nothing is cached yet.
    if (m_cachePage != m_page || m_cacheScale != sc || m_cache.isNull()) {
        const QSize size = pagePixels();
        m_cache = QImage(size, QImage::Format_RGB32);
        m_cache.fill(Qt::white);
        // The image's resolution makes the fonts come out at the zoomed size.
        const int dpm = int(std::lround(sc * 1000));
        // Dots per metre are the scale times 1000; e.g. 3.78 px/mm gives 3780, about 96 dpi.
        m_cache.setDotsPerMeterX(dpm);
        m_cache.setDotsPerMeterY(dpm);
        QPainter ip(&m_cache);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.setRenderHint(QPainter::TextAntialiasing);
        reports::ReportPainter::drawPage(ip, m_doc->pages[m_page], sc);
        m_cachePage = m_page;
        m_cacheScale = sc;
    }
    // A page narrower than the viewport is centred; a wider one starts at the margin and moves
    // with the horizontal scroll bar.
    const int x = std::max(pviewMargin, (viewport()->width() - m_cache.width()) / 2) - horizontalScrollBar()->value();
    const int y = pviewMargin - verticalScrollBar()->value();
    // The shadow sits 3 px right and below the page, and the image then covers all of it except
    // that offset strip.
    p.fillRect(QRect(x + 3, y + 3, m_cache.width(), m_cache.height()), palette().shadow());
    p.drawImage(x, y, m_cache);
    p.setPen(palette().dark().color());
    // The width and height minus 1 keep the border on the image's last column and row.
    p.drawRect(QRect(x, y, m_cache.width() - 1, m_cache.height() - 1));
}

void ReportPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // In the fit modes the scale also follows the viewport, so the next paint renders a new cache
    // at the new scale.
    updateScrollBars();
}

void ReportPageView::wheelEvent(QWheelEvent* event)
{
    // A standard 120-unit wheel notch scrolls 24 px; turning the wheel away from the user moves
    // the page down into view.
    scrollBy(0, -event->angleDelta().y() / 5);
    event->accept();
}

} // namespace zephra::gui
