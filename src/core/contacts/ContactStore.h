#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace zephra {

// Reading, checking, saving and deleting contacts and their special occasions.
class ContactStore {
public:
    static constexpr int MaxOccasions = 100;

    struct LookupRow {
        int conrecno = 0;
        QString contact;
        QString company;
    };

    // The contact row; empty when there is none with that record.
    static QVariantMap load(int record);
    // Record numbers of the contacts of a company, in name order.
    static QList<int> recordsOfCompany(int corecno);
    // True when another contact of the same company has exactly this name.
    static bool isDuplicateName(int corecno, const QString& name, int ownRecord);
    // When the given (existing) contact has no gender, every contact without one takes it
    // from its salutation ("F" for the female forms, else "M"); chosen genders stay.
    static void fixGendersIfNeeded(int currentRecord);
    // Names of the contact's special occasions, in name order, and every other occasion.
    static QStringList occasionsOf(int record);
    static QStringList occasionsAvailable(const QStringList& selected);
    // Saves the contact and rewrites its special occasions (at most MaxOccasions, unknown
    // names skipped) in one transaction. A new e-mail address, or e-mail consent given again,
    // clears the address's undeliverable mark and its soft bounces (clearBounceWhenRenewed). A row without a positive record gets the next record
    // number. Returns the record, or 0 when no record number could be obtained. Sets the
    // contact-saved flag, the last saved contact and the data-changed flag. Throws DbError.
    static int save(const QVariantMap& row, const QStringList& occasions);
    // For a row about to replace a stored contact: when it changes the e-mail address, or
    // turns e-mail consent from off to on, the row also clears the undeliverable mark.
    static void clearBounceWhenRenewed(QVariantMap& row);
    // In use when a meeting or a group membership refers to the contact.
    static bool isInUse(int record);
    // The one contact delete: removes the contact with its special occasions and group
    // memberships in one transaction and sets the data-changed flag. Refused (false, nothing
    // deleted) while a meeting refers to the contact. Throws DbError.
    static bool remove(int record);
    // Moves the contact to another company.
    static void moveToCompany(int record, int corecno);
    // Every contact with its company, in contact-name order (the contact look-up list).
    static QList<LookupRow> lookupRows();
};

} // namespace zephra
