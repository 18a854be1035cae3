#pragma once
#include "core/datastore/DatabaseSettings.h"
#include "core/base/LongJob.h"
#include <QMap>
#include <QStringList>

namespace zephra {

// Moves a register up from its SQLite file to an empty PostgreSQL database: the server's
// tables are made as the program's start-up makes them, then every table of the register is
// copied row by row (texts, numbers, yes/no values and dates in the server's own types), the
// engine-numbered tables continue after the copied numbers, and the record counters come
// along. All of it is one transaction on the server: a failure or a cancel leaves the server
// database as it was. Opens its own connections, so it runs on any thread; the SQLite file is
// only read.
class DatabaseCopy : public LongJob {
    Q_OBJECT
public:
    struct Result {
        qint64 rows = 0;                 // rows copied in all
        QMap<QString, qint64> tableRows; // rows copied per table
        // Columns and tables of the SQLite file that were passed over or left to their
        // defaults, one line each.
        QStringList notes;
    };

    // `source`: a data directory (its zephra.db) or a SQLite register file.
    DatabaseCopy(const QString& source, const DatabaseSettings& target, QObject* parent = nullptr);

    // Throws DbError with the reason when the source is no SQLite register, the target is
    // unreachable or holds companies or contacts already, a row cannot be copied, or the
    // job was cancelled; the server database is then left as it was.
    Result run();

    // The register file a data directory (or the file itself) names.
    static QString sourceFile(const QString& source);
    static QString cancelledText() { return QStringLiteral("The copy was cancelled: the server database is left as it was."); }

private:
    QString m_source;
    DatabaseSettings m_target;
};

} // namespace zephra
