#pragma once
#include "core/imports/ImportColumns.h"
#include "core/imports/ImportSource.h"

namespace zephra {

// A source whose rows are people of an address book (a CSV export, vCards): each row is read
// as a person row and turned into a record by the address-book rules (ImportRecord::fromPerson).
class ImportPersonSource : public ImportSource {
public:
    bool next(ImportRecord& record) final;
    // The next person; false at the end or on a fault.
    virtual bool nextPerson(ImportPersonRow& row) = 0;
};

} // namespace zephra
