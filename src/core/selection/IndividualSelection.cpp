/*
 * Lists every contact and group for ticking, then turns the ticked ones into the selection flags
 * and a CSV file of e-mail addresses. process copies the ticked contact records into a TEMP table
 * in batches and adds the members of each ticked group. It then resets every other contact,
 * selects the listed ones, counts the selection and builds the CSV. All of this runs in one
 * transaction, which is committed before the file is put in place. A cancel, checked between
 * steps, leaves the transaction uncommitted and any earlier file unchanged.
 */
#include "core/selection/IndividualSelection.h"
#include "core/datastore/DataHelpers.h"
#include "core/messaging/DeliveryRecords.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <memory>
#include <stdexcept>

namespace zephra {
namespace {
// Thrown by the check lambda in process and caught at the end of process.
struct FselectCancelled {};

QString fselectCsvField(const QString& text)
{
    // Quotes only when a comma, quote or line break is present. For example, Tan, "Boy" becomes
    // "Tan, ""Boy""", with the inner quotes doubled.
    const bool needs = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!needs)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A connection TEMP table of record numbers, dropped when the scope is left.
class FselectTempTable {
public:
    explicit FselectTempTable(QSqlDatabase db) : m_db(db)
    {
        // A counter shared by every instance gives distinct names (ncfsel1, ncfsel2, ...), so
        // nested or repeated uses do not collide.
        static QAtomicInt serial;
        m_name = QStringLiteral("ncfsel%1").arg(serial.fetchAndAddRelaxed(1) + 1);
        const Dialect& dialect = DataStore::dialectFor(m_db);
        SqlQuery(m_db, dialect.createTempTableSql(m_name, QStringLiteral("record INTEGER"))).exec();
        // The contacts ticked are looked up in it for each contact whose flags may change.
        const QString index = dialect.scratchIndexSql(sqlName(), QStringLiteral("record"));
        if (!index.isEmpty())
            SqlQuery(m_db, index).exec();
    }
    // The outcome of the DROP is not checked.
    ~FselectTempTable()
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + sqlName());
    }
    QString sqlName() const { return DataStore::dialectFor(m_db).quote(m_name); }

private:
    QSqlDatabase m_db;
    QString m_name;
};
} // namespace

IndividualSelection::IndividualSelection(QSqlDatabase db, const QString& dataDir, QObject* parent)
    : LongJob(parent), m_db(db), m_dataDir(dataDir)
{
}

QString IndividualSelection::csvLine(const QString& email, const QString& name)
{
    return fselectCsvField(email) + QLatin1Char(',') + fselectCsvField(name);
}

QVector<TickTableModel::Row> IndividualSelection::loadRows()
{
    QVector<TickTableModel::Row> rows;
    const qint64 total = SqlQuery(m_db, QStringLiteral("SELECT count(*) FROM contact")).scalar().toLongLong();
    rows.reserve(total + 64);
    SqlQuery q(m_db, QStringLiteral("SELECT b.record, b.name, a.name FROM contact b LEFT JOIN company a ON "
                                    "(b.corecno = a.record) ORDER BY b.name, b.record"));
    q.exec();
    qint64 n = 0;
    while (q.next()) {
        // Contact rows carry the contact and company names. Group rows come after them, carry
        // groupRowText and the group name, and have their last flag set to true.
        rows.append({q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()}, false, false});
        report(++n, total, QStringLiteral("Loading contacts..."), 5000);
    }
    // "group" is quoted through the dialect because GROUP is an SQL keyword.
    SqlQuery g(m_db, QStringLiteral("SELECT record, name FROM ") + DataStore::dialectFor(m_db).quote(QStringLiteral("group")) +
                         QStringLiteral(" ORDER BY name, record"));
    g.exec();
    while (g.next())
        rows.append({g.value(0).toInt(), {groupRowText(), g.value(1).toString()}, false, true});
    report(0, 0, QString());
    return rows;
}

IndividualSelection::Outcome IndividualSelection::process(const QVector<int>& contacts, const QVector<int>& groups)
{
    resetCancel();
    Outcome out;
    auto check = [this] {
        if (isCancelled())
            throw FselectCancelled{};
    };
    try {
        Transaction tx(m_db);
        // table is declared after tx, so it is dropped on leaving the try block, before tx goes
        // out of scope.
        FselectTempTable table(m_db);
        report(0, contacts.size(), QStringLiteral("Processing..."));
        {
            // Many rows per statement: one round trip per batch instead of per contact.
            constexpr int kBatch = 500;
            auto insertSql = [&table](int n) {
                QStringList values;
                for (int i = 0; i < n; ++i)
                    values << QStringLiteral("(:r%1)").arg(i);
                return QStringLiteral("INSERT INTO ") + table.sqlName() + QStringLiteral(" (record) VALUES ") +
                       values.join(QLatin1Char(','));
            };
            // full has 500 placeholders and serves every full batch. For example, 1203 contacts go
            // in as 500, 500 and a last batch of 203 through a statement built with 203
            // placeholders.
            SqlQuery full(m_db, insertSql(kBatch));
            QStringList names;
            for (int i = 0; i < kBatch; ++i)
                names << QStringLiteral(":r%1").arg(i);
            qint64 done = 0;
            // An empty contacts list inserts nothing; ticked groups alone can still fill the
            // table.
            while (done < contacts.size()) {
                const int n = int(qMin<qint64>(kBatch, contacts.size() - done));
                std::unique_ptr<SqlQuery> tail;
                SqlQuery* ins = &full;
                if (n < kBatch) {
                    tail = std::make_unique<SqlQuery>(m_db, insertSql(n));
                    ins = tail.get();
                }
                for (int i = 0; i < n; ++i)
                    ins->bind(names[i], contacts[done + i]);
                ins->exec();
                done += n;
                report(done, contacts.size(), QStringLiteral("Processing..."), 10 * kBatch);
                check();
            }
        }
        check();
        report(0, groups.size(), QStringLiteral("Expanding groups..."));
        {
            SqlQuery members(m_db, QStringLiteral("INSERT INTO ") + table.sqlName() +
                                       QStringLiteral(" (record) SELECT conrecno FROM groupdet WHERE grprecno = :g"));
            // A contact who is in several groups, or is also ticked, may appear more than once;
            // the IN tests below match it either way.
            for (int group : groups)
                members.bind(QStringLiteral(":g"), group).exec();
        }
        check();
        // Only rows whose flags change are written: everyone not ticked ends up unselected and
        // unprocessed, everyone ticked selected and unprocessed.
        report(0, 0, QStringLiteral("Resetting contacts..."));
        SqlQuery reset(m_db, QStringLiteral("UPDATE contact SET selected = :f1, processed = :f2 WHERE (selected IS NULL OR "
                                            "selected <> :f3 OR processed IS NULL OR processed <> :f4) AND record NOT IN "
                                            "(SELECT record FROM ") + table.sqlName() + QLatin1Char(')'));
        reset.bind(QStringLiteral(":f1"), false)
            .bind(QStringLiteral(":f2"), false)
            .bind(QStringLiteral(":f3"), false)
            .bind(QStringLiteral(":f4"), false)
            .exec();
        // The send dialog's marks of every channel go with the selection.
        DeliveryRecords::clearMarks(m_db);
        check();
        report(0, 0, QStringLiteral("Selecting contacts..."));
        SqlQuery select(m_db, QStringLiteral("UPDATE contact SET selected = :t1, processed = :f1 WHERE (selected IS NULL OR "
                                             "selected <> :t2 OR processed IS NULL OR processed <> :f2) AND record IN "
                                             "(SELECT record FROM ") + table.sqlName() + QLatin1Char(')'));
        select.bind(QStringLiteral(":t1"), true)
            .bind(QStringLiteral(":f1"), false)
            .bind(QStringLiteral(":t2"), true)
            .bind(QStringLiteral(":f2"), false)
            .exec();
        // Taken from the affected counts of both updates, so it counts only rows actually
        // rewritten.
        const qint64 changed = reset.numRowsAffected() + select.numRowsAffected();
        out.selected = SqlQuery(m_db, QStringLiteral("SELECT count(*) FROM contact WHERE selected = :t"))
                           .bind(QStringLiteral(":t"), true)
                           .scalar()
                           .toInt();
        check();

        report(0, 0, QStringLiteral("Creating MAILCHIM.CSV..."));
        const QString path = QDir(m_dataDir).filePath(csvFileName());
        // QSaveFile writes to a temporary file and replaces path only on commit, so a failure or
        // cancel before commit leaves any earlier file as it was.
        QSaveFile file(path);
        // Only contacts who accept e-mail are listed: the file feeds a mailing list.
        SqlQuery list(m_db, QStringLiteral("SELECT email, name FROM contact WHERE selected = :t AND procemail = :e "
                                           "AND email <> '' ORDER BY record"));
        list.bind(QStringLiteral(":t"), true).bind(QStringLiteral(":e"), true).exec();
        QByteArray text;
        while (list.next()) {
            text += csvLine(list.value(0).toString(), list.value(1).toString()).toUtf8();
            text += "\r\n";
            ++out.written;
        }
        check();
        // A failed open or short write throws before tx.commit is reached, so no flag change is
        // committed.
        if (out.written > 0) {
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                throw std::runtime_error(("Unable to write " + path + QStringLiteral(": ") + file.errorString())
                                             .toStdString());
        }
        // The flags are committed first, so a failure to commit the file later throws after the
        // selection is already saved.
        tx.commit();
        RefreshSelectionStatistics(m_db, changed);
        if (out.written > 0) {
            // Owner and group only, whatever an earlier copy had.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                QFileDevice::WriteGroup);
            if (!file.commit())
                throw std::runtime_error(("Unable to write " + path + QStringLiteral(": ") + file.errorString())
                                             .toStdString());
            RestrictDataFile(path);
        } else {
            // With no addresses to list, an earlier file at path is removed rather than left
            // behind.
            QFile::remove(path);
        }
    } catch (const FselectCancelled&) {
        // Only a cancel is caught here; it discards the counts, and other exceptions leave
        // process.
        out = Outcome{};
        out.cancelled = true;
    }
    report(0, 0, QString());
    return out;
}

} // namespace zephra
