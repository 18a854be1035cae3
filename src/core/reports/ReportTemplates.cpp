#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include "core/datastore/DataStore.h"
#include <QDir>
#include <QFile>

// Resources of a static library are registered by hand, from the global namespace.
static void rtplRegisterResources()
{
    Q_INIT_RESOURCE(reports);
}

namespace zephra::reports {
namespace {

struct RtplEntry {
    const char* file;
    const char* layout;
};

constexpr RtplEntry rtplEntries[] = {
    {"repList.rtm", "ppList"},        {"repSList.rtm", "ppSumlist"}, {"repNocom.rtm", "ppNocomm"},
    {"repCocom.rtm", "ppConcomm"},    {"repRefer.rtm", "ppRefprov"}, {"repCrmd.rtm", "ppCreminder"},
    {"repBday.rtm", "ppBday"},        {"repMail2.rtm", "ppReport"},
};

void rtplInitResources()
{
    static const bool done = [] {
        rtplRegisterResources();
        return true;
    }();
    (void)done;
}

} // namespace

QStringList ReportTemplates::fileNames()
{
    QStringList names;
    for (const RtplEntry& e : rtplEntries)
        names << QString::fromLatin1(e.file);
    return names;
}

QString ReportTemplates::layoutOf(const QString& fileName)
{
    for (const RtplEntry& e : rtplEntries)
        if (fileName.compare(QLatin1String(e.file), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(e.layout);
    return {};
}

QByteArray ReportTemplates::builtIn(const QString& fileName)
{
    rtplInitResources();
    for (const RtplEntry& e : rtplEntries)
        if (fileName.compare(QLatin1String(e.file), Qt::CaseInsensitive) == 0) {
            QFile f(QStringLiteral(":/reports/templates/") + QLatin1String(e.file));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    return {};
}

QString ReportTemplates::pathIn(const QString& dataDir, const QString& fileName)
{
    return QDir(dataDir.isEmpty() ? QStringLiteral(".") : dataDir).filePath(fileName);
}

QStringList ReportTemplates::writeMissing(const QString& dataDir)
{
    QStringList written;
    for (const QString& name : fileNames()) {
        const QString path = pathIn(dataDir, name);
        if (QFile::exists(path))
            continue;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(builtIn(name)) > 0) {
            RestrictDataFile(path);
            written << name;
        }
    }
    return written;
}

bool ReportTemplates::load(const QString& dataDir, const QString& fileName, ReportTemplate& out, QString* error)
{
    writeMissing(dataDir);
    return TemplateXml::load(pathIn(dataDir, fileName), out, error);
}

} // namespace zephra::reports

namespace zephra {
void WriteMissingReportTemplates(const QString& dataDir)
{
    reports::ReportTemplates::writeMissing(dataDir);
}
} // namespace zephra
