#pragma once
#include "core/contacts/KeysetListModel.h"
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace zephra {

// Meetings (table visit): one communication with a contact, with its referral data.
class MeetingStore {
public:
    enum ReferType { ReferNone = 0, ReferReceipt = 1, ReferProvision = 2 };

    // How a typed contact name resolves: the first contact with exactly that name (0 when none)
    // and how many contacts carry it.
    struct NameMatch {
        int record = 0;
        int count = 0;
    };

    static QStringList commTypes(); // "Telephone", "E-mail", "Visit", "Mail", "Facsimile", "SMS"
    // The meetings in date order (those without a date first) with their contacts' names
    // (empty when the contact is gone), for a list read a page at a time.
    static KeysetListModel::Source browseSource();
    // The date a meeting is listed under (NULL without a date or without the meeting).
    static QVariant dateKey(int record);
    static bool exists(int record);
    static QVariantMap load(int record);
    static int count();
    // Saves the row (inserted when it has no record); returns its record. Throws DbError.
    static int save(const QVariantMap& row);
    static void remove(int record);

    static QString contactName(int conrecno);
    // The company name of the contact; empty when the contact or its company does not exist.
    static QString companyOfContact(int conrecno);
    static bool contactExists(int conrecno);
    // Exact, case-sensitive name match.
    static NameMatch matchName(const QString& name);
    // The first contact in name order, for a new meeting without a given contact (0: none).
    static int firstContact();
};

} // namespace zephra
