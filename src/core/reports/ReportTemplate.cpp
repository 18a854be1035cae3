/*
 * Gives the template structures their lookups and their fitting to paper. bands() lists every band
 * of a ReportTemplate in design order, and the name lookups for bands and elements walk that list,
 * so the first match in that order wins. fitToLocalePaper() asks localePaper() for the
 * environment's paper and rescales the horizontal layout to fit it. The const overloads forward to
 * the non-const ones, which only read.
 */
#include "core/reports/ReportTemplate.h"
#include <clocale>
#include <cstdint>
#include <langinfo.h>

namespace zephra::reports {

ReportElement* ReportBand::element(const QString& elementName)
{
    // A linear search by exact, case-sensitive name; when names repeat, the first element in the
    // band wins.
    for (ReportElement& e : elements)
        if (e.name == elementName)
            return &e;
    return nullptr;
}

const ReportElement* ReportBand::element(const QString& elementName) const
{
    // Reuses the non-const search, which changes nothing, so casting away const only shares the
    // code.
    return const_cast<ReportBand*>(this)->element(elementName);
}

QList<ReportBand*> ReportTemplate::bands()
{
    QList<ReportBand*> list{&pageHeader};
    for (ReportGroup& g : groups)
        list << &g.header;
    list << &detail;
    // Footers go in reverse, so with groups A (outer) and B the order is A header, B header,
    // detail, B footer, A footer.
    for (qsizetype i = groups.size() - 1; i >= 0; --i)
        list << &groups[i].footer;
    list << &summary << &pageFooter;
    return list;
}

QList<const ReportBand*> ReportTemplate::bands() const
{
    QList<const ReportBand*> list;
    for (ReportBand* b : const_cast<ReportTemplate*>(this)->bands())
        list << b;
    return list;
}

ReportBand* ReportTemplate::band(const QString& bandName)
{
    for (ReportBand* b : bands())
        if (b->name == bandName)
            return b;
    return nullptr;
}

ReportElement* ReportTemplate::element(const QString& elementName)
{
    for (ReportBand* b : bands())
        if (ReportElement* e = b->element(elementName))
            return e;
    return nullptr;
}

const ReportElement* ReportTemplate::element(const QString& elementName) const
{
    return const_cast<ReportTemplate*>(this)->element(elementName);
}

// These names are the "type" attribute values of <band> in template XML, and the reader maps them
// back by comparing against this function.
QString BandTypeName(ReportBand::Type type)
{
    switch (type) {
    case ReportBand::Type::PageHeader: return QStringLiteral("pageheader");
    case ReportBand::Type::PageFooter: return QStringLiteral("pagefooter");
    case ReportBand::Type::GroupHeader: return QStringLiteral("groupheader");
    case ReportBand::Type::GroupFooter: return QStringLiteral("groupfooter");
    case ReportBand::Type::Detail: return QStringLiteral("detail");
    case ReportBand::Type::Summary: return QStringLiteral("summary");
    }
    return {};
}

QSizeF PageSetup::localePaper()
{
    QSizeF size(210, 297);
    // The paper category of the environment's locale, read without changing the process locale.
    if (locale_t loc = newlocale(LC_PAPER_MASK, "", locale_t(nullptr))) {
        const auto word = [&](nl_item item) {
            // glibc answers these two items with the number itself in the pointer's place.
            return int(reinterpret_cast<std::intptr_t>(nl_langinfo_l(item, loc)));
        };
        const int w = word(_NL_PAPER_WIDTH), h = word(_NL_PAPER_HEIGHT);
        // Values outside 50..2000 mm keep the A4 default of 210 by 297.
        if (w >= 50 && w <= 2000 && h >= 50 && h <= 2000)
            size = QSizeF(w, h);
        freelocale(loc);
    }
    return size;
}

void ReportTemplate::fitToLocalePaper()
{
    if (!page.followsLocale())
        return;
    const QSizeF paper = PageSetup::localePaper();
    // The design's printable width is measured before the paper changes; pageWidth() honours
    // landscape, so the width used is the one across the page either way.
    const double designBody = page.pageWidth() - page.marginLeft - page.marginRight;
    page.paperWidth = paper.width();
    page.paperHeight = paper.height();
    const double body = page.pageWidth() - page.marginLeft - page.marginRight;
    // Only shrinking is done: a wider or equal paper, or a printable width of zero or less, keeps
    // the design as it is.
    if (designBody <= 0 || body <= 0 || body >= designBody)
        return;
    // Example: Letter with 6.35 mm margins gives 215.9 - 12.7 = 203.2, and A4 gives 197.3, so k is
    // about 0.971 and x = 100 becomes about 97.1. The y positions, heights and font sizes stay as
    // they are.
    const double k = body / designBody;
    for (ReportBand* band : bands())
        for (ReportElement& e : band->elements) {
            e.x *= k;
            e.w *= k;
        }
    for (double& c : page.columnPositions)
        c = page.marginLeft + (c - page.marginLeft) * k;
    page.columnWidth *= k;
}

} // namespace zephra::reports
