#pragma once
#include "core/imports/ImportColumns.h"
#include <QString>
#include <QStringList>

namespace zephra {

// One staged row, shaped as what it brings into the register: the company it belongs to
// (found by name, or added with these values) and the contact under it (found by company
// and name, or added). Every import source turns its rows into these, so all of them share
// the staging table and the merge.
struct ImportRecord {
    qint64 line = 0; // the line of the source it came from
    // company
    QString coName, add1, add2, add3, tel1, fax, coEmail, coContact, postcode;
    // contact (a row without a contact name adds only the company)
    QString name, shortName, designate, hphone, email, salutation;

    // The rules of the address-book import: full name from first, middle and last name;
    // company named after the person when the row names none; salutation "Mr." when empty;
    // street lines into add1, add2 and add3. A row without a first name gives no record
    // (the result's coName is empty).
    static ImportRecord fromPerson(const ImportPersonRow& row);
    static QString fullName(const ImportPersonRow& row);
    // Address lines: split at every line end, characters below 32 removed; the first piece is
    // add1, the second add2, the rest joined by one blank into add3 (trimmed).
    static QStringList splitAddress(const QString& street);
};

} // namespace zephra
