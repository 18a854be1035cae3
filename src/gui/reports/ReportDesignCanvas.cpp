/*
 * Draws a report template as a vertical stack of bands, each a caption strip above a white body,
 * with sizes converted from millimetres by scale(). Elements are drawn at their positions inside
 * their band. Selection is a band index plus an element index, where -1 means the band itself, and
 * every change of it emits selectionChanged. A left-button press selects the element or band under
 * the cursor and starts a move, or a resize when it lands on the selected element's handle. Mouse
 * moves then rewrite the element's millimetre geometry and emit changed. The template is held by
 * pointer; bandTop, elementRect and selectElement read it directly and so need setTemplate with a
 * template first.
 */
#include "gui/reports/ReportDesignCanvas.h"
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace zephra::gui {
namespace {
// Side of the square resize handle in pixels; the press test in mousePressEvent uses a square 2
// pixels larger.
constexpr int canvasHandle = 7;

double canvasSnap(double mm)
{
    // Rounds to the nearest half millimetre: 12.3 mm doubles to 24.6, rounds to 25 and gives 12.5;
    // 12.2 gives 24.4, then 24, then 12.
    return std::round(mm * 2) / 2; // half-millimetre grid
}
} // namespace

ReportDesignCanvas::ReportDesignCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xe8, 0xe8, 0xec));
    setPalette(pal);
}

void ReportDesignCanvas::setTemplate(reports::ReportTemplate* tpl)
{
    m_tpl = tpl;
    // The old indexes could point past the new template's bands, so the selection is cleared.
    m_band = m_element = -1;
    updateGeometry();
    resize(sizeHint());
    update();
    Q_EMIT selectionChanged();
}

double ReportDesignCanvas::bodyWidthMm() const
{
    if (!m_tpl)
        return 100;
    const reports::PageSetup& p = m_tpl->page;
    // For a report in columns, the design surface is one column wide.
    if (!p.columnPositions.isEmpty())
        return p.columnWidth;
    return p.pageWidth() - p.marginLeft - p.marginRight;
}

int ReportDesignCanvas::bandTop(int band) const
{
    // Starts 10 px down, and each earlier band adds its strip, its body of at least 6 px and a 4
    // px gap. The result is the top of the band's body, below its own strip, so bandTop(0) is 10
    // plus stripHeight. Passing the band count gives the bottom of the stack plus one strip, which
    // sizeHint uses.
    int y = 10;
    const auto bands = m_tpl->bands();
    for (int i = 0; i < band && i < bands.size(); ++i)
        y += stripHeight + std::max(6, int(bands[i]->height * scale())) + 4;
    return y + stripHeight;
}

QSize ReportDesignCanvas::sizeHint() const
{
    if (!m_tpl)
        return {600, 400};
    // The width adds 20 px of margin on each side of the body.
    return QSize(int(bodyWidthMm() * scale()) + 40, bandTop(int(m_tpl->bands().size())) + 10);
}

QRect ReportDesignCanvas::rectOf(int band, const reports::ReportElement& e) const
{
    const int left = 20;
    // Sizes are at least 4 px, so a flat rule with height 0 can still be drawn and clicked.
    const int w = std::max(4, int(e.w * scale()));
    const int h = std::max(4, int(e.h * scale()));
    return QRect(left + int(e.x * scale()), bandTop(band) + int(e.y * scale()), w, h);
}

// Returns the first element with that name in band order, or an empty rectangle when there is
// none.
QRect ReportDesignCanvas::elementRect(const QString& name) const
{
    const auto bands = m_tpl->bands();
    for (int b = 0; b < bands.size(); ++b)
        for (const reports::ReportElement& e : bands[b]->elements)
            if (e.name == name)
                return rectOf(b, e);
    return {};
}

QString ReportDesignCanvas::caption(const reports::ReportBand& band) const
{
    QString text;
    switch (band.type) {
    case reports::ReportBand::Type::PageHeader: text = QStringLiteral("Page Header"); break;
    case reports::ReportBand::Type::PageFooter: text = QStringLiteral("Page Footer"); break;
    case reports::ReportBand::Type::Detail: text = QStringLiteral("Detail"); break;
    case reports::ReportBand::Type::Summary: text = QStringLiteral("Summary"); break;
    case reports::ReportBand::Type::GroupHeader:
    case reports::ReportBand::Type::GroupFooter:
        // Group bands are matched by address, so the caption names the group that owns this exact
        // band object.
        for (const reports::ReportGroup& g : m_tpl->groups)
            if (&g.header == &band || &g.footer == &band)
                text = (band.type == reports::ReportBand::Type::GroupHeader ? QStringLiteral("Group Header: ")
                                                                            : QStringLiteral("Group Footer: ")) +
                       g.field;
        break;
    }
    if (!band.visible)
        text += QStringLiteral(" (hidden)");
    return text;
}

reports::ReportBand* ReportDesignCanvas::selectedBand() const
{
    if (!m_tpl || m_band < 0)
        return nullptr;
    const auto bands = m_tpl->bands();
    // A band index past the end yields null, just like -1.
    return m_band < bands.size() ? bands[m_band] : nullptr;
}

reports::ReportElement* ReportDesignCanvas::selectedElement() const
{
    reports::ReportBand* b = selectedBand();
    return b && m_element >= 0 && m_element < b->elements.size() ? &b->elements[m_element] : nullptr;
}

void ReportDesignCanvas::select(int band, int element)
{
    // The indexes are stored without range checks; selectedBand and selectedElement return null
    // for ones that are out of range.
    m_band = band;
    m_element = element;
    update();
    Q_EMIT selectionChanged();
}

bool ReportDesignCanvas::selectElement(const QString& name)
{
    const auto bands = m_tpl->bands();
    for (int b = 0; b < bands.size(); ++b)
        for (int e = 0; e < bands[b]->elements.size(); ++e)
            if (bands[b]->elements[e].name == name) {
                select(b, e);
                return true;
            }
    return false;
}

void ReportDesignCanvas::paintEvent(QPaintEvent*)
{
    if (!m_tpl)
        return;
    QPainter p(this);
    const auto bands = m_tpl->bands();
    const int width = int(bodyWidthMm() * scale());
    for (int b = 0; b < bands.size(); ++b) {
        const reports::ReportBand& band = *bands[b];
        const int top = bandTop(b);
        const QRect strip(20, top - stripHeight, width, stripHeight);
        // The strip is highlighted only when the band itself is selected, not one of its elements.
        p.fillRect(strip, b == m_band && m_element < 0 ? QColor(0x9e, 0xc5, 0xf0) : QColor(0xc8, 0xcc, 0xd4));
        p.setPen(Qt::black);
        QFont sf = font();
        sf.setPointSize(8);
        p.setFont(sf);
        p.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption(band));
        const QRect body(20, top, width, std::max(6, int(band.height * scale())));
        p.fillRect(body, Qt::white);
        p.setPen(QColor(0xb0, 0xb0, 0xb0));
        p.drawRect(body.adjusted(0, 0, -1, -1));
        for (int e = 0; e < band.elements.size(); ++e) {
            const reports::ReportElement& el = band.elements[e];
            const QRect r = rectOf(b, el);
            const bool selected = b == m_band && e == m_element;
            if (el.kind == reports::ReportElement::Kind::Rule) {
                p.setPen(QPen(el.visible ? Qt::black : Qt::gray, 1));
                // A rule is drawn from its top-left corner offset by its width and height in
                // millimetres, so a height of 0 gives a horizontal line.
                p.drawLine(r.left(), r.top(), r.left() + int(el.w * scale()), r.top() + int(el.h * scale()));
            } else {
                p.setPen(QPen(QColor(0xc0, 0xc0, 0xd0), 1, Qt::DotLine));
                p.drawRect(r.adjusted(0, 0, -1, -1));
                if (el.kind == reports::ReportElement::Kind::Text) {
                    // The shown text takes the first of: the function in angle brackets, the field
                    // (prefixed "sum " when var is "sum"), var in braces, expr, and otherwise the
                    // literal text.
                    QString shown = el.text;
                    if (!el.func.isEmpty())
                        shown = QLatin1Char('<') + el.func + QLatin1Char('>');
                    else if (!el.field.isEmpty())
                        shown = (el.var == QLatin1String("sum") ? QStringLiteral("sum ") : QString()) + el.field;
                    else if (!el.var.isEmpty())
                        shown = QLatin1Char('{') + el.var + QLatin1Char('}');
                    else if (!el.expr.isEmpty())
                        shown = el.expr;
                    QFont f(el.fontFamily);
                    // Points become millimetres (pt × 25.4 / 72) and then pixels via scale(); 10
                    // pt is about 3.53 mm. The size never drops below 6 px.
                    f.setPixelSize(std::max(6, int(el.fontSize * 25.4 / 72 * scale())));
                    f.setBold(el.bold);
                    p.setFont(f);
                    // Bound content (field, function or var) is drawn in blue, literal text in
                    // black, and hidden elements in grey.
                    p.setPen(el.visible ? (el.field.isEmpty() && el.func.isEmpty() && el.var.isEmpty() ? Qt::black
                                                                                                       : QColor(0x10, 0x40, 0x90))
                                        : Qt::gray);
                    const int align = el.align == reports::ReportElement::Align::Right    ? Qt::AlignRight
                                      : el.align == reports::ReportElement::Align::Center ? Qt::AlignHCenter
                                                                                          : Qt::AlignLeft;
                    p.drawText(r.adjusted(1, 0, -1, 0), align | Qt::AlignTop, shown);
                }
            }
            if (selected) {
                // The box grows a pixel up and left and is united with a 4×4 square, so a flat
                // rule still gets a visible selection box with its handle.
                const QRect sel = r.adjusted(-1, -1, 0, 0).united(QRect(r.topLeft(), QSize(4, 4)));
                p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(sel);
                p.fillRect(QRect(sel.right() - canvasHandle + 1, sel.bottom() - canvasHandle + 1, canvasHandle, canvasHandle),
                           QColor(0x20, 0x60, 0xd0));
            }
        }
    }
}

void ReportDesignCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!m_tpl || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const auto bands = m_tpl->bands();
    // The selected element's resize handle first, then elements from the top of the stack.
    if (reports::ReportElement* sel = selectedElement()) {
        const QRect r = rectOf(m_band, *sel).adjusted(-1, -1, 0, 0);
        const QRect handle(r.right() - canvasHandle + 1, r.bottom() - canvasHandle + 1, canvasHandle + 2, canvasHandle + 2);
        if (handle.contains(pos)) {
            m_drag = Drag::Resize;
            m_pressPos = pos;
            m_startGeometry = QRectF(sel->x, sel->y, sel->w, sel->h);
            return;
        }
    }
    // The search runs in reverse drawing order, so the band and element painted last win a click.
    // Elements are hit within 2 px of their rectangles.
    for (int b = int(bands.size()) - 1; b >= 0; --b) {
        for (int e = int(bands[b]->elements.size()) - 1; e >= 0; --e) {
            const reports::ReportElement& el = bands[b]->elements[e];
            if (rectOf(b, el).adjusted(-2, -2, 2, 2).contains(pos)) {
                select(b, e);
                m_drag = Drag::Move;
                m_pressPos = pos;
                m_startGeometry = QRectF(el.x, el.y, el.w, el.h);
                return;
            }
        }
        // After a band's elements, a press on that band's strip or body selects the band itself; a
        // press outside every band changes nothing.
        const int top = bandTop(b);
        if (pos.y() >= top - stripHeight && pos.y() < top + std::max(6, int(bands[b]->height * scale()))) {
            select(b, -1);
            return;
        }
    }
}

void ReportDesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    reports::ReportElement* el = selectedElement();
    if (m_drag == Drag::None || !el)
        return;
    // The delta is converted to millimetres and applied to the geometry saved at the press, not
    // added step by step, so snapping cannot build up error over many moves.
    const QPointF delta = QPointF(event->position().toPoint() - m_pressPos) / scale();
    if (m_drag == Drag::Move) {
        // Positions are clamped at 0 with no upper limit, and resized sizes have a floor of 1 mm.
        // A rule's height is left alone, so resizing only lengthens it.
        el->x = std::max(0.0, canvasSnap(m_startGeometry.x() + delta.x()));
        el->y = std::max(0.0, canvasSnap(m_startGeometry.y() + delta.y()));
    } else {
        el->w = std::max(1.0, canvasSnap(m_startGeometry.width() + delta.x()));
        if (el->kind != reports::ReportElement::Kind::Rule)
            el->h = std::max(1.0, canvasSnap(m_startGeometry.height() + delta.y()));
    }
    update();
    // The designer handles this by refilling its panel and marking the template modified.
    Q_EMIT changed();
}

void ReportDesignCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing ends the drag but keeps the selection.
    m_drag = Drag::None;
}

} // namespace zephra::gui
