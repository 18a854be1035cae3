#pragma once
#include "core/imports/ImportColumns.h"
#include <QString>

namespace zephra {

// The address-book import's settings in the preferences row: the column list, the last
// file name and the last source label.
struct ImportPreferences {
    QList<ImportListEntry> list;
    QString fileName;
    QString source;

    static ImportPreferences load();
    // Stores all three (the column list without the file's ignored columns).
    void save() const;
};

} // namespace zephra
