#pragma once
#include "core/reports/ReportTemplate.h"
#include <QWidget>

namespace zephra::gui {

// The design surface of the report writer: the bands one under the other, each with a title
// strip; elements are selected with the mouse, dragged to move and dragged by their
// bottom-right corner to resize.
class ReportDesignCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ReportDesignCanvas(QWidget* parent = nullptr);
    void setTemplate(reports::ReportTemplate* tpl);
    double scale() const { return 3.5; } // pixels per millimetre

    reports::ReportBand* selectedBand() const;
    reports::ReportElement* selectedElement() const;
    void select(int band, int element);
    bool selectElement(const QString& name);
    // Where an element is drawn, in widget pixels (tests drive the mouse with it).
    QRect elementRect(const QString& name) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged();
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int stripHeight = 18;
    int bandTop(int band) const; // top of the band's body
    double bodyWidthMm() const;
    QRect rectOf(int band, const reports::ReportElement& e) const;
    QString caption(const reports::ReportBand& band) const;

    reports::ReportTemplate* m_tpl = nullptr;
    int m_band = -1;
    int m_element = -1;
    enum class Drag { None, Move, Resize };
    Drag m_drag = Drag::None;
    QPoint m_pressPos;
    QRectF m_startGeometry; // x, y, w, h in millimetres when the drag began
};

} // namespace zephra::gui
