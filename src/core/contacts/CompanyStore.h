#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

namespace zephra {

// Reading, checking, saving and deleting companies. Rows are maps of field name to value.
class CompanyStore {
public:
    // The company row; empty when there is none with that record.
    static QVariantMap load(int record);
    // Record numbers of all companies in name order.
    static QList<int> records();
    // True when a company other than `ownRecord` has exactly this name (code). A row being
    // added has no record yet (0), so any row with the name is a duplicate.
    static bool isDuplicateName(const QString& name, int ownRecord);
    static bool isDuplicateCode(const QString& code, int ownRecord);
    // Saves the row in one transaction; a row without a positive record gets the next record
    // number first. Returns the record, or 0 when no record number could be obtained (nothing
    // is written then). Sets the last saved company and the data-changed flag. Throws DbError.
    static int save(const QVariantMap& row);
    // A company is in use when a meeting is recorded for any of its contacts.
    static bool isInUse(int record);
    // Deletes the company and all its contacts in one transaction; sets the data-changed flag.
    static void remove(int record);
    // Adds a town and, when no area of the same name exists, that area. Returns the town's
    // and the area's record (0 for the town when no record number was available).
    static std::pair<int, int> addTown(const QString& name);
};

} // namespace zephra
