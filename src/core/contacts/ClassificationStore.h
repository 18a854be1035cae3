#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace zephra {

// The classification lists (business types, special occasions, areas, towns, sources,
// salutations, groups and search groups): what each list is called, which module codes guard
// it, and reading, checking, saving and deleting its rows.
class ClassificationStore {
public:
    struct List {
        const char* listName;    // the current-list text: "business", "festival", ... "sgroup"
        const char* table;       // the table holding the rows
        int browseCode;          // the browse's module code (0: no browse)
        const char* browseCaption;
        const char* detailTitle;
        const char* defaultName; // name of a new row
        bool upperCase;          // names are entered in upper case
        int addCode;
        int changeCode;
        int deleteCode;
        const char* word;        // the list's word in the delete messages
        const char* contactField; // contact text carrying the name (sources, salutations)
        const char* contactKey;   // contact field holding the row's record (sources, salutations)
        int browseHelp;
        int detailHelp;
    };
    struct Row {
        int record = 0;
        QString name;
        QString csvfile;
    };

    static const QList<List>& lists();
    // The list opened by a browse module code, or named by the current-list text; null when none.
    static const List* byBrowseCode(int moduleCode);
    static const List* byName(const QString& listName);

    // Every row of the list in name order.
    static QList<Row> rows(const List& list);
    static Row load(const List& list, int record);
    static int count(const List& list);
    // True when a row other than `ownRecord` has exactly this name (case-sensitive, untrimmed).
    static bool isDuplicateName(const List& list, const QString& name, int ownRecord);
    // Whether the row is still referred to: contacts for sources and salutations, the reference
    // check of the record numbers for the others; groups never are.
    static bool isInUse(const List& list, int record);
    // True when saving this name over `oldName` rewrites the contacts' copy of it.
    static bool renameReachesContacts(const List& list, const QString& oldName, const QString& newName, int record);
    // Saves the row in one transaction (program-numbered lists get the next record number
    // first) with `extra` fields (the criteria of a search group). A changed source or salutation
    // name is carried into the text of every contact pointing to it. Returns the record, or 0
    // when no record number could be obtained (nothing is written). Throws DbError.
    static int save(const List& list, const Row& row, const QString& oldName, const QVariantMap& extra = {});
    // Deletes the row; for groups also its memberships, in the same transaction. Throws DbError.
    static void remove(const List& list, int record);

    // The fields of a search group row from the advanced search's criteria texts: dates read as
    // day/month/year and set only when given, the flags true exactly for "True", numbers as
    // integers, the rest as text (cut to the field width). Unknown names are ignored.
    static QVariantMap searchGroupFields(const QHash<QString, QString>& criteria);
};

} // namespace zephra
