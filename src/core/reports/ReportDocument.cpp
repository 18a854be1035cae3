/*
 * Collects the text items of a page in the order they were placed, leaving out lines and
 * rectangles.
 */
#include "core/reports/ReportDocument.h"

namespace zephra::reports {

QStringList ReportPage::texts() const
{
    QStringList out;
    for (const PageItem& i : items)
        if (i.kind == PageItem::Kind::Text)
            out << i.text;
    return out;
}

} // namespace zephra::reports
