#pragma once
#include "core/reports/ReportDocument.h"
#include <QAbstractScrollArea>
#include <QImage>

namespace zephra::gui {

// Shows one page of a rendered report, zoomed, on a window-coloured background.
class ReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Zoom { WholePage, PageWidth, Percent };

    explicit ReportPageView(QWidget* parent = nullptr);
    // The document is not owned; call refresh() when pages were added.
    void setDocument(const reports::ReportDocument* doc);
    void refresh();
    int pageCount() const;
    int page() const { return m_page; } // 0-based
    void setPage(int page);
    Zoom zoomMode() const { return m_zoom; }
    void setZoomMode(Zoom mode);
    // Sets a percentage (kept between 10 and 800) and returns the one applied.
    int setZoomPercent(int percent);
    int zoomPercent() const;
    void scrollBy(int dx, int dy);
    int scrollStep() const { return 20; }

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double scale() const; // pixels per millimetre
    QSize pagePixels() const;
    void updateScrollBars();

    const reports::ReportDocument* m_doc = nullptr;
    int m_page = 0;
    Zoom m_zoom = Zoom::PageWidth;
    int m_percent = 100;
    QImage m_cache;
    int m_cachePage = -1;
    double m_cacheScale = 0;
};

} // namespace zephra::gui
