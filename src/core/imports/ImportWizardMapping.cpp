/*
 * Names a file-column-to-field mapping, turns it into the "field=FieldN" text, and stores or
 * reloads it by name in the program's settings. Each mapping sits under its own percent-encoded
 * group inside "ImportWizard/Mappings", one key per target field plus "firstRowHeadings". Loading
 * and saving go through AppSettings, while listing and removing open a QSettings store directly.
 */
#include "core/imports/ImportWizardMapping.h"
#include "core/base/AppSettings.h"
#include <QSettings>
#include <QUrl>

namespace zephra {
namespace {

const char* const kWizardGroup = "ImportWizard/Mappings";

// A mapping's name as a settings key: slashes and the like must not open sub-groups.
QString wizardKey(const QString& name)
{
    // Percent-encoding keeps a "/" in the name from opening a sub-group: "A/B" becomes "A%2FB".
    // savedNames decodes it back.
    return QLatin1String(kWizardGroup) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

QString ImportWizardMapping::targetCaption(Target target)
{
    switch (target) {
    case CompanyName:
        return QStringLiteral("Company name");
    case ContactName:
        return QStringLiteral("Contact name");
    case Email:
        return QStringLiteral("E-mail address");
    case Handphone:
        return QStringLiteral("Handphone");
    }
    return {};
}

QString ImportWizardMapping::targetField(Target target)
{
    // Indexed by the enum value, so the order must follow Target and only values 0 to
    // TargetCount-1 may be passed.
    static const char* const fields[] = {"coname", "conname", "conemail", "hphone"};
    return QLatin1String(fields[target]);
}

QStringList ImportWizardMapping::text() const
{
    QStringList out;
    for (int t = 0; t < TargetCount; ++t)
        if (column[size_t(t)] >= 0)
            out << targetField(Target(t)) + QStringLiteral("=Field") + QString::number(column[size_t(t)] + 1);
    return out;
}

QStringList ImportWizardMapping::savedNames()
{
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    s.beginGroup(QLatin1String(kWizardGroup));
    QStringList names;
    for (const QString& key : s.childGroups())
        names << QUrl::fromPercentEncoding(key.toLatin1());
    names.sort(Qt::CaseInsensitive);
    return names;
}

bool ImportWizardMapping::load(const QString& name, ImportWizardMapping& mapping)
{
    const QString key = wizardKey(name);
    // Only a saved mapping has this key, so its absence means no mapping by that name; the
    // out-parameter is then left as it was.
    if (!AppSettings::value(key + QStringLiteral("/firstRowHeadings")).isValid())
        return false;
    ImportWizardMapping m;
    for (int t = 0; t < TargetCount; ++t)
        m.column[size_t(t)] = AppSettings::value(key + QLatin1Char('/') + targetField(Target(t)), -1).toInt();
    m.firstRowHeadings = AppSettings::value(key + QStringLiteral("/firstRowHeadings"), true).toBool();
    mapping = m;
    return true;
}

void ImportWizardMapping::save(const QString& name) const
{
    const QString key = wizardKey(name);
    for (int t = 0; t < TargetCount; ++t)
        AppSettings::setValue(key + QLatin1Char('/') + targetField(Target(t)), column[size_t(t)]);
    AppSettings::setValue(key + QStringLiteral("/firstRowHeadings"), firstRowHeadings);
}

void ImportWizardMapping::remove(const QString& name)
{
    QSettings s(QStringLiteral("ZEPHRA"), QStringLiteral("Contacts"));
    s.remove(wizardKey(name));
    s.sync();
}

} // namespace zephra
