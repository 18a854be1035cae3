#pragma once
#include <QString>

namespace zephra {

// The process-wide values the modules share: the current user, the last saved rows,
// the flags that tell the main window what to reload.
struct AppState {
    QString userName;
    int userRecord = 0;
    int userLevel = 9;
    int lastCompany = -1;
    int lastContact = -1;
    bool dataChanged = false;
    bool contactSaved = false;
    bool singleRecord = false;
    bool columnsChanged = false;
    bool designerUnlocked = false;
    QString listName;
    QString lookupText;
    QString channel;
    QString reportTitle;
    QString dataDir;
    QString programDir;
    QString privateDir;
    bool markerFile = false;

    static AppState& instance();
    // Back to the state of a new process (the seeded supervisor, level 9).
    void reset();
};

} // namespace zephra
