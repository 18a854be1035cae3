#pragma once
#include "core/base/LongJob.h"
#include <QString>

namespace zephra {

class DataStore;

// The import of the 11K e-mail list: every valid line of "11k.txt" (lower case, each address
// once) becomes a contact named after its address, spread over companies "11K 001", "11K 002"
// ... of at most 200 contacts; other lines go to "11kerror.txt" beside it. The companies an
// earlier run made (marked with the source label "11K") are removed first, with their
// contacts; companies a user named "11K ..." stay. One transaction: Cancel or a failure
// leaves the register as it was.
class Import11kJob : public LongJob {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        bool missing = false; // no list file in the directory
        bool cancelled = false;
        QString fault;
        int added = 0;
        int rejected = 0;
        int companies = 0;
        QString text() const; // "Import process completed. 450 records added."
    };

    static constexpr int PerCompany = 200;
    static QString label() { return QStringLiteral("11K"); }
    // The list file in `directory` ("11k.txt", found whatever the case of its name); empty when none.
    static QString listFile(const QString& directory);
    static QString errorFile(const QString& directory);
    static QString companyName(int number); // "11K 001"

    explicit Import11kJob(DataStore& store, QObject* parent = nullptr);
    Result run(const QString& directory);

private:
    DataStore& m_store;
};

} // namespace zephra
