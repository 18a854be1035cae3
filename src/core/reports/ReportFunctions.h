#pragma once
#include "core/reports/ReportContext.h"
#include <QString>

namespace zephra::reports {

// The computed texts and events of the layouts. A template names them; the engine binds the
// names to this fixed table. Nothing from a template file is ever executed.
class ReportFunctions {
public:
    // Text functions: the text an element prints.
    static bool hasText(const QString& name);
    static QString text(const QString& name, ReportContext& ctx);
    // Events: band before-generate, element on-print (the result decides visibility),
    // report before-print and preview-creation. Unknown names do nothing and return true.
    static bool hasEvent(const QString& name);
    static bool run(const QString& name, ReportContext& ctx);

    // "3 companies listed.": number, noun piece, singular or plural ending, " listed.".
    static QString countLine(int count, const QString& noun, const QString& singular, const QString& plural);
    static QStringList textNames();
};

} // namespace zephra::reports
