#pragma once
#include "core/imports/ImportEmailCheck.h"
#include "core/imports/ImportFit.h"
#include "core/base/LongJob.h"
#include <QSqlDatabase>
#include <QString>

namespace zephra {

class DataStore;

// The import from another program's files in a location directory:
// - Windows accounting: the customer file "ARDATA.DAT", a dBase table; companies keyed by `code`.
// - DOS accounting: the customer file "ARPAC.DAT", a dBase table; only `debtor` rows count.
// - Former version: an older data directory of this program (its "zephra.db"), read through a
//   read-only connection; companies by name, contacts by company and name, the lists and the
//   special occasions merged.
// Existing rows are updated with the incoming values, missing ones added. The removal (Clear)
// and the merge run in one transaction: a failure or Cancel leaves the register as it was.
class ImportOtherJob : public LongJob {
    Q_OBJECT
public:
    enum class Kind { WindowsAccounting, DosAccounting, FormerVersion };
    struct Options {
        Kind kind = Kind::WindowsAccounting;
        QString location;        // the directory holding the other program's files
        QString source;          // the import source label (impsrce)
        bool clearFirst = false; // remove what the last import of this kind brought first
    };
    struct Summary {
        bool ok = false;
        bool cancelled = false;
        bool warning = false; // the fault is a warning (file missing, no data), nothing changed
        QString fault;
        int rows = 0;             // rows processed
        int contactsCleared = 0;  // former version: contacts the removal took away
        int companiesCleared = 0; // former version: companies the removal took away
        ImportEmailCheck emails;  // addresses left out
        Kind kind = Kind::WindowsAccounting;
        ImportFit fit;            // values cut or left out to fit the register
        QString text() const;
    };

    ImportOtherJob(DataStore& store, Options options, QObject* parent = nullptr);
    Summary run();

    // The file the location must hold for a kind ("ARDATA.DAT", "ARPAC.DAT", "zephra.db").
    static QString expectedFile(Kind kind);
    // The file in `location` whose name matches `name` in any case, or empty.
    static QString findFile(const QString& location, const QString& name);
    // Empty when the location can be imported from; else the hint for the location field.
    static QString checkLocation(const QString& location, const QString& dataDir, const QString& expected);

private:
    void importAccounting(Summary& s);
    void importFormer(Summary& s);
    void mergeFormer(QSqlDatabase old, Summary& s);

    DataStore& m_store;
    Options m_options;
};

} // namespace zephra
