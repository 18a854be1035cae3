#include "core/reports/ReportEngine.h"
#include "core/reports/ReportFormat.h"
#include "core/reports/ReportFunctions.h"
#include "core/reports/ReportPlainText.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <deque>

namespace zephra::reports {
namespace engine_internal {

// Text is measured on one fixed high-resolution device so that the page list is the same
// whatever it is drawn on later.
constexpr double engMeasureDpi = 1200.0;
constexpr double engPxPerMm = engMeasureDpi / 25.4;

// A band laid out at the origin: its items and its (stretched) height.
struct EngLaidBand {
    QList<PageItem> items;
    double height = 0;
};

class EngMetrics {
public:
    EngMetrics() : m_device(1, 1, QImage::Format_RGB32)
    {
        const int dpm = int(std::lround(engMeasureDpi / 0.0254));
        m_device.setDotsPerMeterX(dpm);
        m_device.setDotsPerMeterY(dpm);
    }
    const QFontMetricsF& of(const ReportElement& e)
    {
        // Elements stay put for the whole print, so their address is a cheap key.
        const auto known = m_byElement.constFind(&e);
        if (known != m_byElement.constEnd())
            return **known;
        const auto& m = ofFont(e.fontFamily, e.fontSize, e.bold);
        m_byElement.insert(&e, m);
        return *m;
    }
    const QFontMetricsF& of(const QString& family, double size, bool bold) { return *ofFont(family, size, bold); }
    // The width of a one-line text: a plain text from the font's character map, any other
    // through the shaper.
    double advance(const QString& family, double size, bool bold, const QString& line)
    {
        // Texts come mostly in runs of one font: the last one is kept at hand.
        if (!m_lastPlain || m_lastSize != size || m_lastBold != bold || m_lastFamily != family) {
            const QString key = family + QLatin1Char('|') + QString::number(size) + (bold ? u'b' : u'n');
            auto it = m_plain.find(key);
            if (it == m_plain.end()) {
                it = m_plain.insert(key, std::make_shared<ReportPlainText>(fontOf(family, size, bold),
                                                                           size * engMeasureDpi / 72.0));
            }
            m_lastPlain = it->get();
            m_lastFamily = family;
            m_lastSize = size;
            m_lastBold = bold;
        }
        double width = 0;
        if (m_lastPlain->width(line, &width))
            return width;
        return of(family, size, bold).horizontalAdvance(line);
    }

private:
    static QFont fontOf(const QString& family, double size, bool bold)
    {
        ReportElement e;
        e.fontFamily = family;
        e.fontSize = size;
        e.bold = bold;
        return ReportEngine::fontOf(e);
    }
    const std::shared_ptr<QFontMetricsF>& ofFont(const QString& family, double size, bool bold)
    {
        const QString key = family + QLatin1Char('|') + QString::number(size) + (bold ? u'b' : u'n');
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            it = m_cache.insert(key, std::make_shared<QFontMetricsF>(fontOf(family, size, bold), &m_device));
        }
        return *it;
    }

    QImage m_device;
    QHash<QString, std::shared_ptr<QFontMetricsF>> m_cache;
    QHash<const ReportElement*, std::shared_ptr<QFontMetricsF>> m_byElement;
    QHash<QString, std::shared_ptr<ReportPlainText>> m_plain;
    const ReportPlainText* m_lastPlain = nullptr;
    QString m_lastFamily;
    double m_lastSize = 0;
    bool m_lastBold = false;
};

int engAlignment(ReportElement::Align a)
{
    switch (a) {
    case ReportElement::Align::Right: return Qt::AlignRight;
    case ReportElement::Align::Center: return Qt::AlignHCenter;
    case ReportElement::Align::Left: break;
    }
    return Qt::AlignLeft;
}

// The rows the engine still needs, read from the source as they are asked for: the current row,
// the one before it (group changes and footers) and any rows looked ahead to keep a group
// together. Rows before that are dropped, so memory follows the page, not the report. Row
// numbers count from the first row of the report; references stay valid until dropped.
class EngRowWindow {
public:
    explicit EngRowWindow(ReportEngine::RowSource source) : m_source(std::move(source)) {}

    // True when row i exists, reading up to it.
    bool has(qsizetype i)
    {
        while (i >= end() && !m_ended) {
            QVariantMap row;
            if (!m_source || !m_source(row)) {
                m_ended = true;
                m_source = {};
                break;
            }
            m_rows.push_back(std::move(row));
        }
        return i >= m_first && i < end();
    }
    const QVariantMap& at(qsizetype i)
    {
        has(i);
        Q_ASSERT(i >= m_first && i < end());
        return m_rows[size_t(i - m_first)];
    }
    void dropBefore(qsizetype i)
    {
        while (m_first < i && !m_rows.empty()) {
            m_rows.pop_front();
            ++m_first;
        }
    }
    // Reads every row (a layout that prints a grand total before the end needs them all).
    void readAll()
    {
        while (has(end()))
            ;
    }
    qsizetype end() const { return m_first + qsizetype(m_rows.size()); }

private:
    ReportEngine::RowSource m_source;
    std::deque<QVariantMap> m_rows; // unlike a QList, keeps references while growing
    qsizetype m_first = 0;
    bool m_ended = false;
};

} // namespace engine_internal

using namespace engine_internal;

struct ReportEngine::Impl {
    explicit Impl(RowSource source) : rows(std::move(source)) {}

    ReportTemplate tpl;
    EngRowWindow rows;
    ReportParams params;
    ReportContext ctx;
    ReportDocument doc;
    EngMetrics metrics;
    PageCallback onPage;
    QList<qsizetype> groupStart;
    QList<QVariantMap> groupFirst; // the first row of each open group (reprinted headers)
    // Sums of the fields the layout totals, kept as the rows go by: per group level from the
    // group's first row to the current one, and over every row so far (or over all rows, read
    // first, when a total is printed before the summary).
    QStringList sumFields;
    QList<QHash<QString, double>> groupSums;
    QHash<QString, double> totalSums;
    bool totalsKnown = false;
    qsizetype currentRow = -1;
    double cursor = 0;   // mm from the paper top
    double bodyTop = 0;  // below the page header
    double bodyBottom = 0;
    int slot = 0;        // next label slot on the page (column layouts)
    int openLevels = 0;  // groups whose header has been printed and footer not yet
    bool pageOpen = false;
    bool stop = false;
    bool keepPages = true;

    QString textOf(const ReportElement& e, ReportContext& c) const
    {
        const auto over = c.texts.constFind(e.name);
        if (!e.name.isEmpty() && over != c.texts.constEnd())
            return *over;
        if (!e.func.isEmpty())
            return ReportFunctions::text(e.func, c);
        if (e.var == QLatin1String("sum"))
            return ReportFormat::formatNumber(sumOf(e.field, c), e.format.isEmpty() ? QStringLiteral("0.00") : e.format);
        if (!e.field.isEmpty())
            return ReportFormat::format(c.field(e.field), e.format);
        if (!e.var.isEmpty()) {
            if (e.var == QLatin1String("page"))
                return QString::number(c.page);
            if (e.var == QLatin1String("date")) {
                const QDate d = params.printDate.isValid() ? params.printDate : Clock::today();
                return ReportFormat::format(d, e.format);
            }
            if (e.var == QLatin1String("title"))
                return params.title;
            if (e.var == QLatin1String("company"))
                return params.companyName;
            if (e.var == QLatin1String("line"))
                return c.groupRows.isEmpty() ? QString::number(currentRow + 1) : QString::number(c.groupRows.last());
            return {};
        }
        if (!e.expr.isEmpty()) {
            static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
            QString out;
            qsizetype last = 0;
            for (auto it = placeholder.globalMatch(e.expr); it.hasNext();) {
                const auto m = it.next();
                out += e.expr.mid(last, m.capturedStart() - last);
                out += ReportFormat::format(c.field(m.captured(1)), e.format);
                last = m.capturedEnd();
            }
            return out + e.expr.mid(last);
        }
        return e.text;
    }

    // The sum of a field over the group being closed, or over every row in the summary.
    double sumOf(const QString& field, const ReportContext& c) const
    {
        if (c.groupLevel >= 0)
            return groupSums.value(c.groupLevel).value(field);
        return totalSums.value(field);
    }

    // Finds the totalled fields; a total outside the group bands and the summary is of every
    // row, so those rows are read and added up before the first page.
    void prepareSums()
    {
        sumFields.clear();
        bool early = false;
        const auto scan = [&](const ReportBand& band, bool late) {
            for (const ReportElement& e : band.elements)
                if (e.var == QLatin1String("sum")) {
                    if (!sumFields.contains(e.field))
                        sumFields << e.field;
                    early = early || !late;
                }
        };
        scan(tpl.pageHeader, false);
        scan(tpl.pageFooter, false);
        scan(tpl.detail, false);
        scan(tpl.summary, true);
        for (const ReportGroup& g : tpl.groups) {
            scan(g.header, true);
            scan(g.footer, true);
        }
        groupSums = QList<QHash<QString, double>>(tpl.groups.size());
        totalSums.clear();
        totalsKnown = early;
        if (!early)
            return;
        rows.readAll();
        for (qsizetype i = 0; rows.has(i); ++i)
            for (const QString& f : sumFields)
                totalSums[f] += rows.at(i).value(f).toDouble();
    }

    // Row i becomes the current row; groups from level `opened` on start with it.
    void addToSums(qsizetype i, int opened)
    {
        for (const QString& f : sumFields) {
            const double v = rows.at(i).value(f).toDouble();
            if (!totalsKnown)
                totalSums[f] += v;
            for (int l = 0; l < groupSums.size(); ++l) {
                double& s = groupSums[l][f];
                if (l >= opened)
                    s = 0;
                s += v;
            }
        }
    }

    // A one-line text that is wider than its box is first set in a smaller font (down to
    // engMinShrink of the design size); what still does not fit ends with "…", so that a
    // value is never cut off without a sign.
    struct Fitted {
        QString text;
        double fontSize = 0;
    };
    static constexpr double engMinShrink = 0.8;
    Fitted fitLine(const QString& text, const ReportElement& e)
    {
        const double limit = e.w * engPxPerMm;
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line.remove(QLatin1Char('\r'));
        const double width = metrics.advance(e.fontFamily, e.fontSize, e.bold, line);
        if (width <= limit)
            return {line, e.fontSize};
        // Quarter points down from the size that would fit by proportion.
        double size = std::floor(e.fontSize * limit / width * 4) / 4;
        for (; size >= e.fontSize * engMinShrink && size >= 1; size -= 0.25)
            if (metrics.advance(e.fontFamily, size, e.bold, line) <= limit)
                return {line, size};
        return {metrics.of(e).elidedText(line, Qt::ElideRight, limit), e.fontSize};
    }

    // Lays a band out at the origin. "generating" runs the band's event on the real context;
    // a measurement works on a copy so that counters are not raised twice.
    EngLaidBand layout(const ReportBand& band, ReportContext& c)
    {
        EngLaidBand out;
        if (!band.visible)
            return out;
        c.texts.clear();
        if (!band.beforeGenerate.isEmpty())
            ReportFunctions::run(band.beforeGenerate, c);
        struct Placed {
            const ReportElement* e;
            QString text;
            double h;
            double fontSize;
        };
        QList<Placed> placed;
        struct Growth {
            const ReportElement* e;
            double extra;
        };
        QList<Growth> growth; // stretching texts that need more than their design height
        for (const ReportElement& e : band.elements) {
            if (!e.visible)
                continue;
            if (!e.onPrint.isEmpty() && !ReportFunctions::run(e.onPrint, c))
                continue;
            Placed p{&e, {}, e.h, e.fontSize};
            if (e.kind == ReportElement::Kind::Text) {
                p.text = textOf(e, c);
                if (e.stretch) {
                    p.text.remove(QLatin1Char('\r'));
                    const QRectF r = metrics.of(e).boundingRect(QRectF(0, 0, e.w * engPxPerMm, 1e7),
                                                                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, p.text);
                    const double need = p.text.isEmpty() ? 0 : r.height() / engPxPerMm;
                    p.h = std::max(e.h, need);
                    if (p.h > e.h)
                        growth.append({&e, p.h - e.h});
                } else {
                    Fitted f = fitLine(p.text, e);
                    p.text = std::move(f.text);
                    p.fontSize = f.fontSize;
                }
            }
            placed << p;
        }
        // An element below a stretching text, overlapping it sideways, moves down with it.
        double designBottom = 0, bottom = 0;
        for (const ReportElement& e : band.elements)
            if (e.visible)
                designBottom = std::max(designBottom, e.y + e.h);
        for (const Placed& p : placed) {
            double shift = 0;
            for (const Growth& g : growth)
                if (g.e->y + g.e->h <= p.e->y + 0.01 && g.e->x < p.e->x + p.e->w && p.e->x < g.e->x + g.e->w)
                    shift = std::max(shift, g.extra);
            const ReportElement& e = *p.e;
            PageItem item;
            item.rect = QRectF(e.x, e.y + shift, e.w, p.h);
            bottom = std::max(bottom, e.y + shift + p.h);
            if (e.kind == ReportElement::Kind::Text) {
                if (p.text.isEmpty())
                    continue;
                item.kind = PageItem::Kind::Text;
                item.text = p.text;
                item.fontFamily = e.fontFamily;
                item.fontSize = p.fontSize;
                item.bold = e.bold;
                item.alignment = engAlignment(e.align);
                item.wrap = e.stretch;
            } else {
                if (e.lineWidth <= 0)
                    continue;
                item.kind = e.kind == ReportElement::Kind::Rule ? PageItem::Kind::Line : PageItem::Kind::Rect;
                item.lineWidth = e.lineWidth;
            }
            out.items << item;
        }
        out.height = band.height + std::max(0.0, bottom - designBottom);
        return out;
    }

    double measure(const ReportBand& band)
    {
        ReportContext copy = ctx;
        return layout(band, copy).height;
    }

    void place(const EngLaidBand& b, double left, double top)
    {
        ReportPage& page = doc.pages.last();
        for (PageItem item : b.items) {
            item.rect.translate(left, top);
            page.items << item;
        }
    }

    void startPage()
    {
        doc.pages.append(ReportPage{});
        pageOpen = true;
        ctx.page = int(doc.pages.size());
        slot = 0;
        const PageSetup& p = tpl.page;
        cursor = p.marginTop;
        {
            ReportContext copy = ctx;
            const EngLaidBand header = layout(tpl.pageHeader, copy);
            place(header, p.marginLeft, cursor);
            cursor += header.height;
        }
        bodyTop = cursor;
        bodyBottom = p.pageHeight() - p.marginBottom - (tpl.pageFooter.visible ? tpl.pageFooter.height : 0);
        // Headers of open groups that ask for it are repeated under the page header.
        for (int l = 0; l < openLevels; ++l) {
            if (!tpl.groups[l].reprintOnNewPage)
                continue;
            ReportContext copy = ctx;
            copy.row = &groupFirst[l];
            copy.groupLevel = l;
            const EngLaidBand header = layout(tpl.groups[l].header, copy);
            place(header, p.marginLeft, cursor);
            cursor += header.height;
        }
    }

    void finishPage()
    {
        if (!pageOpen)
            return;
        const PageSetup& p = tpl.page;
        if (tpl.pageFooter.visible && tpl.pageFooter.height > 0)
            place(layout(tpl.pageFooter, ctx), p.marginLeft, p.pageHeight() - p.marginBottom - tpl.pageFooter.height);
        pageOpen = false;
        if (onPage && !onPage(doc, int(doc.pages.size()) - 1))
            stop = true;
        if (!keepPages) { // clear() would keep the capacity
            QList<PageItem>().swap(doc.pages.last().items);
            QList<qsizetype>().swap(doc.pages.last().rows);
        }
    }

    void newPage()
    {
        finishPage();
        if (!stop)
            startPage();
    }

    // Places a generated band, breaking the page first when it does not fit.
    void putBand(const ReportBand& band)
    {
        if (stop || !band.visible)
            return;
        const EngLaidBand b = layout(band, ctx);
        if (b.height <= 0 && b.items.isEmpty())
            return;
        if (cursor + b.height > bodyBottom + 0.001 && cursor > bodyTop + 0.001) {
            newPage();
            if (stop)
                return;
        }
        place(b, tpl.page.marginLeft, cursor);
        cursor += b.height;
    }

    void emitLabel(const ReportBand& band)
    {
        const PageSetup& p = tpl.page;
        const double pitch = band.height + p.rowGap;
        const int perColumn = std::max(1, int(std::floor((bodyBottom - bodyTop + p.rowGap) / pitch + 1e-6)));
        if (slot >= perColumn * p.columns()) {
            newPage();
            if (stop)
                return;
        }
        const EngLaidBand b = layout(band, ctx);
        const int col = slot % p.columns();
        const int line = slot / p.columns();
        place(b, p.columnPositions[col], bodyTop + line * pitch);
        ++slot;
    }

    bool sameGroup(qsizetype a, qsizetype b, int level)
    {
        for (int l = 0; l <= level; ++l) {
            const QString& f = tpl.groups[l].field;
            if (rows.at(a).value(f).toString() != rows.at(b).value(f).toString())
                return false;
        }
        return true;
    }

    // Row r exists and belongs to the group of `level` that starts at row `first`.
    bool inGroup(qsizetype first, qsizetype r, int level) { return rows.has(r) && sameGroup(first, r, level); }

    // The height of a whole group printed without a page break. Rows are read ahead only until
    // the height passes `limit` (the group then flows over pages anyway, and the height
    // returned is only known to be larger than `limit`); `end` is the row after the group.
    double measureGroup(int level, qsizetype first, double limit, qsizetype& end)
    {
        const QVariantMap* savedRow = ctx.row;
        const int savedLevel = ctx.groupLevel;
        const QList<int> savedRows = ctx.groupRows;
        const auto restore = [&] {
            ctx.row = savedRow;
            ctx.groupLevel = savedLevel;
            ctx.groupRows = savedRows;
        };
        double h = 0;
        ctx.row = &rows.at(first);
        ctx.groupLevel = level;
        h += measure(tpl.groups[level].header);
        qsizetype e = first;
        if (level + 1 < tpl.groups.size()) {
            while (inGroup(first, e, level)) {
                qsizetype inner = e + 1;
                h += measureGroup(level + 1, e, limit, inner);
                if (h > limit) {
                    restore();
                    return h;
                }
                e = inner;
            }
        } else {
            ctx.groupLevel = -1;
            for (; inGroup(first, e, level); ++e) {
                ctx.row = &rows.at(e);
                h += measure(tpl.detail);
                if (h > limit) {
                    restore();
                    return h;
                }
            }
        }
        end = e;
        ctx.row = &rows.at(e - 1);
        ctx.groupLevel = level;
        ctx.groupRows[level] = int(e - first);
        h += measure(tpl.groups[level].footer);
        restore();
        return h;
    }

    void openGroup(int level, qsizetype first)
    {
        const ReportGroup& g = tpl.groups[level];
        groupStart[level] = first;
        groupFirst[level] = rows.at(first);
        ctx.groupRows[level] = 0;
        for (qsizetype v = 0; v < tpl.variables.size(); ++v)
            if (tpl.variableResets.value(v) == g.field)
                ctx.variables[tpl.variables[v]] = 0;
        ctx.row = &rows.at(first);
        ctx.groupLevel = level;
        double need = 0;
        if (g.keepTogether) {
            const double body = bodyBottom - bodyTop;
            qsizetype end = first + 1;
            need = measureGroup(level, first, body, end);
            if (need > body)
                need = 0; // longer than a page: it flows
        }
        if (need <= 0) { // at least the header with the first detail
            need = measure(g.header);
            ctx.groupLevel = -1;
            need += measure(tpl.detail);
            ctx.groupLevel = level;
        }
        if (cursor + need > bodyBottom + 0.001 && cursor > bodyTop + 0.001)
            newPage();
        putBand(g.header);
        openLevels = level + 1;
        ctx.groupLevel = -1;
    }

    void closeGroup(int level, qsizetype last)
    {
        ctx.row = &rows.at(last);
        ctx.groupLevel = level;
        openLevels = level;
        putBand(tpl.groups[level].footer);
        ctx.groupLevel = -1;
    }

    void generate()
    {
        const int levels = int(tpl.groups.size());
        groupStart = QList<qsizetype>(levels, 0);
        groupFirst = QList<QVariantMap>(levels);
        ctx.groupRows = QList<int>(levels, 0);
        const bool labels = !tpl.page.columnPositions.isEmpty();
        prepareSums();
        startPage();
        qsizetype i = 0;
        for (; !stop && rows.has(i); ++i) {
            rows.dropBefore(i - 1);
            const QVariantMap& row = rows.at(i);
            int brk = 0;
            if (i > 0) {
                const QVariantMap& before = rows.at(i - 1);
                brk = levels;
                for (int l = 0; l < levels; ++l)
                    if (row.value(tpl.groups[l].field).toString() != before.value(tpl.groups[l].field).toString()) {
                        brk = l;
                        break;
                    }
                for (int l = levels - 1; l >= brk && !stop; --l)
                    closeGroup(l, i - 1);
            }
            currentRow = i;
            addToSums(i, brk);
            for (int l = brk; l < levels && !stop; ++l)
                openGroup(l, i);
            for (int l = 0; l < levels; ++l)
                ++ctx.groupRows[l];
            ctx.row = &row;
            ctx.groupLevel = -1;
            if (labels)
                emitLabel(tpl.detail);
            else
                putBand(tpl.detail);
            if (!stop && pageOpen)
                doc.pages.last().rows << i;
        }
        const qsizetype count = i;
        if (count > 0)
            for (int l = levels - 1; l >= 0 && !stop; --l)
                closeGroup(l, count - 1);
        ctx.row = count > 0 && !stop ? &rows.at(count - 1) : nullptr;
        ctx.groupLevel = -1;
        putBand(tpl.summary);
        if (!stop)
            finishPage();
        doc.cancelled = stop;
        doc.complete = !stop;
    }
};

ReportEngine::ReportEngine(ReportTemplate tpl, QList<QVariantMap> rows, ReportParams params)
    : ReportEngine(std::move(tpl), listSource(std::move(rows)), std::move(params))
{
}

ReportEngine::ReportEngine(ReportTemplate tpl, RowSource rows, ReportParams params)
    : d(std::make_unique<Impl>(std::move(rows)))
{
    d->tpl = std::move(tpl);
    d->tpl.fitToLocalePaper();
    d->params = std::move(params);
}

ReportEngine::RowSource ReportEngine::listSource(QList<QVariantMap> rows)
{
    auto list = std::make_shared<QList<QVariantMap>>(std::move(rows));
    auto next = std::make_shared<qsizetype>(0);
    return [list, next](QVariantMap& row) {
        if (*next >= list->size())
            return false;
        row = list->at((*next)++);
        return true;
    };
}

ReportEngine::~ReportEngine() = default;

void ReportEngine::setKeepPages(bool keep)
{
    d->keepPages = keep;
}

ReportDocument ReportEngine::run(const PageCallback& onPage)
{
    d->onPage = onPage;
    d->doc = ReportDocument{};
    d->stop = false;
    d->ctx = ReportContext{};
    d->ctx.params = &d->params;
    d->ctx.tpl = &d->tpl;
    for (const QString& v : d->tpl.variables)
        d->ctx.variables.insert(v, 0);
    if (!d->tpl.beforePrint.isEmpty())
        ReportFunctions::run(d->tpl.beforePrint, d->ctx);
    if (!d->tpl.previewCreate.isEmpty())
        ReportFunctions::run(d->tpl.previewCreate, d->ctx);
    d->doc.page = d->tpl.page;
    d->doc.previewMaximised = d->tpl.previewMaximised || d->ctx.previewMaximised;
    d->generate();
    return d->doc;
}

QList<QVariantMap> ReportEngine::rowsOf(QSqlQuery& query)
{
    QList<QVariantMap> out;
    const QSqlRecord rec = query.record();
    QStringList names;
    for (int c = 0; c < rec.count(); ++c)
        names << rec.fieldName(c).toLower();
    while (query.next()) {
        QVariantMap row;
        for (int c = 0; c < names.size(); ++c)
            row.insert(names[c], query.value(c));
        out << row;
    }
    return out;
}

QFont ReportEngine::fontOf(const ReportElement& e)
{
    QFont f(e.fontFamily);
    f.setPointSizeF(e.fontSize);
    f.setBold(e.bold);
    f.setStyleHint(QFont::SansSerif);
    // A letter spacing that is not the default turns ligatures off, so that "ffi" stays three
    // letters in the PDF's text layer and searching finds "Office".
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    return f;
}

} // namespace zephra::reports
