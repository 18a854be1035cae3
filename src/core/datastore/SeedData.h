#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace zephra {

class DataStore;

// The rows a new data directory starts with, and the routines that write them.
class SeedData {
public:
    // One seeded table's rows: the columns named, then each row's values in that order.
    struct Rows {
        QString table;
        QStringList columns;
        std::vector<QVariantList> rows;
    };
    // The rows of festival, fieldexp, maincol, mdaccess, salute, smserror and smsgate.
    static const std::vector<Rows>& seededRows();
    static const Rows* rowsFor(const QString& table);

    // The three export fields and nine main-window columns that OpenTables adds when missing.
    static QStringList laterExportFields();   // fieldnames
    static QStringList laterMainColumns();    // flddesc values

    // Defaults of the preferences row.
    static QString defaultImportList();
    static QString defaultPrefixSpam();
    static QString defaultSkipDomains();

    // The seven columns a new user starts with: fldname, fldtitle, fldalign per entry.
    static const std::vector<QStringList>& defaultUserColumns();
};

// Creates each missing seeded table and fills it; an existing one keeps its rows.
void SeedTables(DataStore& store);

// Appends the seven default main-window columns of a user.
void AddDefaultUserColumns(DataStore& store, int userRecord);

} // namespace zephra
