#pragma once
#include "core/reports/ReportTemplate.h"
#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace zephra::reports {

// What the caller hands to a print besides the layout and the rows.
struct ReportParams {
    QString title;         // the report title text
    QString companyName;   // the user's own company (preferences), printed in list headers
    QDate printDate;       // invalid: today
    bool omitDetails = false;
    // The special occasions of a contact (by its record number); unset: none.
    std::function<QStringList(const QVariant& contactRecord)> occasions;
};

// The state a named function sees while a band is generated.
struct ReportContext {
    const ReportParams* params = nullptr;
    ReportTemplate* tpl = nullptr;
    const QVariantMap* row = nullptr; // the current row; in a group footer the group's last row
    int groupLevel = -1;              // the group whose header or footer is generated, else -1
    QList<int> groupRows;             // rows so far in the current group of each level
    QHash<QString, int> variables;    // report variables (group counters)
    QHash<QString, QString> texts;    // texts set by a band's before-generate event, by element
    int page = 0;                     // 1-based page number
    bool previewMaximised = false;    // set by a preview-creation event

    QVariant field(const QString& name) const { return row ? row->value(name) : QVariant(); }
    int rowsOfGroup() const { return groupLevel >= 0 && groupLevel < groupRows.size() ? groupRows[groupLevel] : 0; }
};

} // namespace zephra::reports
