#include "core/reports/ReportTemplate.h"

namespace zephra::reports {

ReportElement* ReportBand::element(const QString& elementName)
{
    for (ReportElement& e : elements)
        if (e.name == elementName)
            return &e;
    return nullptr;
}

const ReportElement* ReportBand::element(const QString& elementName) const
{
    return const_cast<ReportBand*>(this)->element(elementName);
}

QList<ReportBand*> ReportTemplate::bands()
{
    QList<ReportBand*> list{&pageHeader};
    for (ReportGroup& g : groups)
        list << &g.header;
    list << &detail;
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

} // namespace zephra::reports
