#pragma once
#include "core/reports/ReportTemplate.h"
#include <QString>
#include <QStringList>

namespace zephra::reports {

// The program's eight report templates: their file names, the built-in default copies and
// loading them from the data directory.
class ReportTemplates {
public:
    static QStringList fileNames(); // "repList.rtm", ...
    static QString layoutOf(const QString& fileName); // "ppList" for "repList.rtm"
    static QByteArray builtIn(const QString& fileName); // empty for an unknown name
    static QString pathIn(const QString& dataDir, const QString& fileName);
    // Writes every template missing from the data directory from its built-in copy, and
    // replaces a copy that is still an earlier release's built-in one, never edited; returns
    // the names written.
    static QStringList writeMissing(const QString& dataDir);
    // Loads a template from the data directory, writing the built-in copy first when the file
    // is missing. False with a readable error when the file is damaged.
    static bool load(const QString& dataDir, const QString& fileName, ReportTemplate& out, QString* error);
};

} // namespace zephra::reports

namespace zephra {
// Start-up calls this when it prepares the data directory.
void WriteMissingReportTemplates(const QString& dataDir);
} // namespace zephra
