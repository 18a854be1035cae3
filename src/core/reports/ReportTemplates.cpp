/*
 * Keeps the data directory's copies of the eight built-in report templates in step with the copies
 * compiled in as Qt resources. rtplEntries pairs each template file with its layout name and
 * drives fileNames(), layoutOf() and builtIn(). writeMissing() writes a built-in copy where a file
 * is absent, or where the file is exactly a former release's built-in, recognised by its SHA-256
 * in rtplFormer. load() runs writeMissing() and then parses the file on disk with TemplateXml. The
 * resources must be registered through rtplInitResources() before any of them is read.
 */
#include "core/reports/ReportTemplates.h"
#include "core/reports/TemplateXml.h"
#include "core/datastore/DataStore.h"
#include <QCryptographicHash>
#include <algorithm>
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

// fileNames() returns the templates in the order of this table.
constexpr RtplEntry rtplEntries[] = {
    {"repList.rtm", "ppList"},        {"repSList.rtm", "ppSumlist"}, {"repNocom.rtm", "ppNocomm"},
    {"repCocom.rtm", "ppConcomm"},    {"repRefer.rtm", "ppRefprov"}, {"repCrmd.rtm", "ppCreminder"},
    {"repBday.rtm", "ppBday"},        {"repMail2.rtm", "ppReport"},
};

// Built-in templates of earlier releases, by the SHA-256 of their file. A data directory's copy
// that is still exactly one of these was never edited and is replaced by the current one; an
// edited copy is left as it is.
struct RtplFormer {
    const char* file;
    const char* sha256;
};
constexpr RtplFormer rtplFormer[] = {
    // Mailing labels without postcode and town.
    {"repMail2.rtm", "93a71b8bddce56560387863c378e97f6134d70584990bae09e5823c64cea841d"},
    // Lists fixed to Letter paper.
    {"repList.rtm", "d17838b572638b0d97a1cbc4162e12a3258eaf83ff5ad3550842ea3da32ef006"},
    {"repSList.rtm", "85630f8a7c74c1b5ed9f9ce2c7d575fbe1d86b8fcaadc3f5fdbd3d2fb47a665a"},
    {"repNocom.rtm", "1e6414dbe7c20d73cd352a03eeff37535fad314b8372958bd53c5b6e2f927812"},
    {"repCocom.rtm", "cc41089ce0e4cc8ab04411c332b952273096120930d42cf2b3749f37b98bcc25"},
    {"repRefer.rtm", "ad4b7babbe6e2b1bffb9c1241cef6fe74d35142dabccaa40acb16ebcbb1f9905"},
    {"repCrmd.rtm", "b32efdc59cddea7a5a11027290eb98d7b75fe104ed8ba504caee7803c3212676"},
    {"repBday.rtm", "c7de32d7ade1cf4461e249be8e092239d656749014574c6a118ceb3ffdcb6a93"},
};

bool rtplIsFormerBuiltIn(const QString& name, const QString& path)
{
    // The name check comes first, so a file with no former release is never read or hashed.
    if (std::none_of(std::begin(rtplFormer), std::end(rtplFormer),
                     [&](const RtplFormer& former) { return name == QLatin1String(former.file); }))
        return false;
    QFile f(path);
    // A template is a few kilobytes; anything larger is not one of ours.
    if (f.size() > (1 << 20) || !f.open(QIODevice::ReadOnly))
        return false;
    // toHex() yields lowercase hex, like the stored sums. The name must match too, so a file that
    // carries another template's former sum is kept.
    const QByteArray sum = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    for (const RtplFormer& former : rtplFormer)
        if (name == QLatin1String(former.file) && sum == former.sha256)
            return true;
    return false;
}

void rtplInitResources()
{
    // A function-local static is initialised once, even when several callers arrive together, so
    // registration happens on the first call only.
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
            // The lookup is in the resource tree, so rtplInitResources() must run first. An
            // unreadable resource gives an empty array, as an unknown name does.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    return {};
}

QString ReportTemplates::pathIn(const QString& dataDir, const QString& fileName)
{
    // An empty data directory means the current working directory.
    return QDir(dataDir.isEmpty() ? QStringLiteral(".") : dataDir).filePath(fileName);
}

QStringList ReportTemplates::writeMissing(const QString& dataDir)
{
    QStringList written;
    for (const QString& name : fileNames()) {
        const QString path = pathIn(dataDir, name);
        // An existing file is skipped unless rtplIsFormerBuiltIn() recognises it, so an edited
        // copy is never overwritten.
        if (QFile::exists(path) && !rtplIsFormerBuiltIn(name, path))
            continue;
        QFile f(path);
        // Truncate replaces a former built-in completely. A name counts as written, and gets
        // RestrictDataFile(), only when more than zero bytes went out.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(builtIn(name)) > 0) {
            RestrictDataFile(path);
            written << name;
        }
    }
    return written;
}

bool ReportTemplates::load(const QString& dataDir, const QString& fileName, ReportTemplate& out, QString* error)
{
    // This runs on every load, so a deleted template is recreated from its built-in copy before it
    // is read. The list of names written is discarded.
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
