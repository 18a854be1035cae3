#pragma once
#include "core/imports/ImportRecord.h"
#include <QString>

namespace zephra {

// Where an import's rows come from: a file of an address book (CSV, vCard) or another
// program's data. The import job pulls rows until next() returns false; a source that stops
// on a fault says so in faultText() and nothing of it is merged.
class ImportSource {
public:
    virtual ~ImportSource() = default;
    // Opens the source; false (with faultText) when it cannot be read at all.
    virtual bool open() = 0;
    // The next row of the source. A row that brings nothing (no first name) has an empty
    // coName: it counts as read but is not merged. False at the end or on a fault.
    virtual bool next(ImportRecord& record) = 0;
    // Empty when the source ended normally; else "Line N: why".
    virtual QString faultText() const = 0;
    // How far the reading is (bytes, rows ...), for the progress bar; total 0 when unknown.
    virtual qint64 progressDone() const = 0;
    virtual qint64 progressTotal() const = 0;
};

} // namespace zephra
