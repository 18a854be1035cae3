#pragma once
#include <QString>
#include <QVector>

namespace zephra {

class DataStore;

// The main-window columns each user chooses (usercol) from the catalogue (maincol).
class UserColumns {
public:
    struct Column {
        QString field;
        QString title;
        QString align; // "L", "C" or "R"
    };
    // One row of the column chooser: a catalogue column with the user's choice.
    struct Choice {
        QString table;       // "Company" or "Contact"
        QString description;
        QString title;
        QString field;
        QString align;
        bool selected = false;
    };

    // The user's columns in order; a user without any first gets the seven default columns.
    static QVector<Column> load(DataStore& store, int userRecord);
    // Every catalogue column, marked and titled from the user's own columns.
    static QVector<Choice> choices(DataStore& store, int userRecord);
    // Replaces the user's columns by the selected choices, all-or-nothing. Returns how many
    // were selected (0: the defaults will be used next time).
    static int save(DataStore& store, int userRecord, const QVector<Choice>& choices);
    // An alignment as stored: upper case, and "L" unless it is "L", "C" or "R".
    static QString normaliseAlign(const QString& align);
};

} // namespace zephra
