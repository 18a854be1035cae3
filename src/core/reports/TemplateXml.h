#pragma once
#include "core/reports/ReportTemplate.h"
#include <QByteArray>
#include <QString>

namespace zephra::reports {

// The report template file: XML with the root <zephra-report>. Reading never runs anything
// from the file; function and event names are checked against the engine's named functions.
class TemplateXml {
public:
    // Parses a template; on failure returns false and sets error to a readable message
    // ("line 3: ...").
    static bool read(const QByteArray& xml, ReportTemplate& out, QString* error);
    static QByteArray write(const ReportTemplate& tpl);

    static bool load(const QString& path, ReportTemplate& out, QString* error);
    static bool save(const QString& path, const ReportTemplate& tpl, QString* error);
};

} // namespace zephra::reports
