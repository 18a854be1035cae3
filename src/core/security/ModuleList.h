#pragma once
#include <QList>
#include <QString>

namespace zephra {

class DataStore;

struct ModuleRow {
    int record = 0;
    QString name;
    int level = 9;
};

// The working module list as the module-level form edits it.
class ModuleList {
public:
    // The listed modules (proc true) in record order.
    static QList<ModuleRow> listed();
    static void setLevel(int record, int level);
    // Rebuilds the working list from the master list in one transaction: every master module
    // is listed again, a module already in the list keeps its level, a new one takes the
    // master list's level. Any error rolls the whole rebuild back and propagates as DbError.
    static void refresh(DataStore& store);
};

} // namespace zephra
