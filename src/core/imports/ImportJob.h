#pragma once
#include "core/imports/ImportEmailCheck.h"
#include "core/imports/ImportFit.h"
#include "core/imports/ImportMerge.h"
#include "core/base/LongJob.h"
#include <QString>

namespace zephra {

class DataStore;
class ImportSource;

// One import run: the source's rows are read into the staging table, the earlier import of
// the same source is cleared when asked, and the rows are merged; all of it in one
// transaction, so a fault in the file, a failure or Cancel leaves the register as it was.
// Progress goes out through LongJob::progress at least every tenth of a second, and cancel()
// is looked at between rows and between the merge's steps, so Cancel is answered at once.
class ImportJob : public LongJob {
    Q_OBJECT
public:
    struct Options {
        QString source;          // the import source label
        bool clearFirst = false; // remove what the source brought before
    };
    struct Summary {
        bool ok = false;
        bool cancelled = false;
        QString fault;       // why nothing was imported (file fault with its line, or an error)
        qint64 rowsRead = 0; // rows the reader imported (those without a first name included)
        ImportMerge::Result merged;
        bool clearedFirst = false;
        ImportMerge::ClearResult cleared;
        ImportEmailCheck emails; // addresses left out
        ImportFit fit;           // values cut or left out to fit the register
        // The closing message: the counts, the addresses left out, what Clear removed and kept,
        // what was cut to fit.
        QString text() const;
    };

    ImportJob(DataStore& store, ImportSource& source, Options options, QObject* parent = nullptr);
    Summary run();

    // "3 records imported. 1 company and 2 contacts added."
    static QString countsText(qint64 rows, int companies, int contacts);

private:
    DataStore& m_store;
    ImportSource& m_source;
    Options m_options;
};

} // namespace zephra
