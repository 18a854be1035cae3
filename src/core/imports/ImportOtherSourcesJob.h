#pragma once
#include "core/imports/ImportEmailCheck.h"
#include "core/imports/ImportFit.h"
#include "core/imports/ImportWizardMapping.h"
#include "core/base/LongJob.h"
#include <QString>

namespace zephra {

class DataStore;

// The "Other Sources" import: the file the wizard chose is read under its column mapping into
// the staging table `oimpsrce` (emptied first), then merged: consecutive rows with the same
// company name form one company (found by exact name or added, "OTHER SOURCES" when the name
// is empty); each row with an e-mail address gives a contact under it (found by company and
// name or added, named by its e-mail when the row names no one). An address that is not valid
// is left out: the contact is added without it when the row names one, else the row is
// passed over. Existing rows stay unchanged.
// All of it runs in one transaction: a fault in the file, a failure or Cancel changes nothing.
class ImportOtherSourcesJob : public LongJob {
    Q_OBJECT
public:
    struct Options {
        QString file;
        ImportWizardMapping mapping;
        QString source; // the import source label
    };
    struct Summary {
        bool ok = false;
        bool cancelled = false;
        QString fault;
        qint64 rowsStaged = 0;
        int contactsAdded = 0;
        ImportEmailCheck emails; // addresses left out
        ImportFit fit;           // values cut or left out to fit the register
        QString text() const;    // "3 records imported", the addresses left out, then what was cut to fit
    };

    ImportOtherSourcesJob(DataStore& store, Options options, QObject* parent = nullptr);
    Summary run();

private:
    void stage(Summary& s);
    void merge(Summary& s);

    DataStore& m_store;
    Options m_options;
};

} // namespace zephra
