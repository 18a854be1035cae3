/*
 * Turns each person row a subclass reads into a record by the address-book rules.
 */
#include "core/imports/ImportPersonSource.h"

namespace zephra {

bool ImportPersonSource::next(ImportRecord& record)
{
    ImportPersonRow row;
    if (!nextPerson(row))
        return false;
    record = ImportRecord::fromPerson(row);
    return true;
}

} // namespace zephra
