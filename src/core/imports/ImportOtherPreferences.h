#pragma once
#include <QString>

namespace zephra {

// The other-software import's settings in the preferences row: the chosen software (its
// index in the list), the location of its files and the source label (shared with the
// address-book import). The location is kept only while it fits its field: a longer one is
// not stored cut short (the next opening falls back to the data directory).
struct ImportOtherPreferences {
    int software = 0;
    QString location; // empty when none is stored
    QString source;   // empty when none is stored

    static ImportOtherPreferences load();
    void save() const;
};

} // namespace zephra
