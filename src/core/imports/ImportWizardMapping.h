#pragma once
#include <QString>
#include <QStringList>
#include <array>

namespace zephra {

// Which file column fills each field of the "Other Sources" staging table (0-based, -1 for
// none), and whether the file's first row holds headings. Named mappings are kept in the
// program's settings (group "ImportWizard/Mappings") so a file of the same layout can be
// imported again without mapping it anew.
struct ImportWizardMapping {
    enum Target { CompanyName, ContactName, Email, Handphone };
    static constexpr int TargetCount = 4;

    // The proposal: company name, contact name, e-mail and handphone from columns 1 to 4.
    std::array<int, TargetCount> column{0, 1, 2, 3};
    bool firstRowHeadings = true;

    static QString targetCaption(Target target); // "Company name"
    static QString targetField(Target target);   // "coname"
    // "coname=Field1", ... (columns not mapped left out), as the status and tests show it.
    QStringList text() const;

    static QStringList savedNames();
    static bool load(const QString& name, ImportWizardMapping& mapping);
    void save(const QString& name) const;
    static void remove(const QString& name);

    bool operator==(const ImportWizardMapping&) const = default;
};

} // namespace zephra
