/*
 * Draws the command icons in code rather than loading image files. tile paints a rounded,
 * vertically shaded square in the given colour with a white centred symbol at five sizes, so a
 * toolbar or menu finds a pixmap near any size it asks for. named looks a name up in a fixed table
 * of symbol and colour, builds the icon through tile on first use and keeps it for the rest of the
 * process.
 */
#include "gui/shell/IconFactory.h"
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zephra::gui {

QIcon IconFactory::tile(const QString& symbol, const QColor& colour)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The margin is 6% of the side and the corner radius 22%, so the shape keeps its
        // proportions: at size 32 the tile runs from 1.92 to 30.08 with a radius of 7.04.
        const qreal m = size * 0.06;
        path.addRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), size * 0.22, size * 0.22);
        QLinearGradient g(0, 0, 0, size);
        g.setColorAt(0, colour.lighter(118));
        g.setColorAt(1, colour.darker(108));
        p.fillPath(path, g);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // A one-unit symbol gets 55% of the side and a longer one 38%, so it still fits: at size
        // 32 that is 17 or 12 pixels. size() counts UTF-16 units.
        f.setPixelSize(static_cast<int>(size * (symbol.size() > 1 ? 0.38 : 0.55)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, symbol);
        // The painter is ended before the pixmap goes into the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon IconFactory::named(const QString& name)
{
    static QHash<QString, QIcon> cache;
    // Only names found in the table are cached; an unknown name returns a null icon and is looked
    // for in the table again on every call.
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return it.value();
    struct Def { const char* name; const char* symbol; QRgb colour; };
    static const Def defs[] = {
        {"company", "\u2302", 0x2e6da4},   {"quick", "\u271a", 0x3c8d5a},     {"meeting", "\u260e", 0x8e5ea2},
        {"duplicates", "\u2261", 0xc0763a}, {"search", "\u2315", 0x2f7f8f},   {"sms", "\u2709", 0x607d8b},
        {"email", "\u2709", 0xc0504d},     {"labels", "\u25a4", 0x6b7f2a},    {"business", "B", 0x4a6fa5},
        {"occasion", "\u2605", 0xd4a017},  {"area", "A", 0x5b8a72},           {"town", "T", 0x7a6c5d},
        {"source", "S", 0x9c6644},         {"salutation", "\u263a", 0xb5527a}, {"group", "G", 0x3f7cac},
        {"preferences", "\u2699", 0x5f6b7a}, {"exit", "\u2192", 0xa33b3b},    {"add", "+", 0x3c8d5a},
        {"change", "\u270e", 0x2e6da4},    {"display", "\u2139", 0x607d8b},   {"delete", "\u2716", 0xa33b3b},
        {"refresh", "\u21bb", 0x2f7f8f},   {"columns", "\u2630", 0x5f6b7a},   {"help", "?", 0x2e6da4}};
    for (const Def& d : defs) {
        if (name == QLatin1String(d.name)) {
            const QIcon icon = tile(QString::fromUtf8(d.symbol), QColor(d.colour));
            cache.insert(name, icon);
            return icon;
        }
    }
    return {};
}

} // namespace zephra::gui
