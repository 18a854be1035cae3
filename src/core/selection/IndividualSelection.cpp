#include "core/selection/IndividualSelection.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <stdexcept>

namespace zephra {
namespace {
struct FselectCancelled {};

QString fselectCsvField(const QString& text)
{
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
        static QAtomicInt serial;
        m_name = QStringLiteral("ncfsel%1").arg(serial.fetchAndAddRelaxed(1) + 1);
        SqlQuery(m_db, DataStore::dialectFor(m_db).createTempTableSql(m_name, QStringLiteral("record INTEGER"))).exec();
    }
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
        rows.append({q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()}, false, false});
        report(++n, total, QStringLiteral("Loading contacts..."), 5000);
    }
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
        FselectTempTable table(m_db);
        report(0, contacts.size(), QStringLiteral("Processing..."));
        {
            SqlQuery ins(m_db, QStringLiteral("INSERT INTO ") + table.sqlName() + QStringLiteral(" (record) VALUES (:r)"));
            qint64 n = 0;
            for (int record : contacts) {
                ins.bind(QStringLiteral(":r"), record).exec();
                if (++n % 5000 == 0) {
                    report(n, contacts.size(), QStringLiteral("Processing..."));
                    check();
                }
            }
        }
        check();
        report(0, groups.size(), QStringLiteral("Expanding groups..."));
        {
            SqlQuery members(m_db, QStringLiteral("INSERT INTO ") + table.sqlName() +
                                       QStringLiteral(" (record) SELECT conrecno FROM groupdet WHERE grprecno = :g"));
            for (int group : groups)
                members.bind(QStringLiteral(":g"), group).exec();
        }
        check();
        report(0, 0, QStringLiteral("Resetting contacts..."));
        SqlQuery(m_db, QStringLiteral("UPDATE contact SET selected = :f1, processed = :f2"))
            .bind(QStringLiteral(":f1"), false)
            .bind(QStringLiteral(":f2"), false)
            .exec();
        check();
        report(0, 0, QStringLiteral("Selecting contacts..."));
        SqlQuery sel(m_db, QStringLiteral("UPDATE contact SET selected = :t WHERE record IN (SELECT record FROM ") +
                               table.sqlName() + QLatin1Char(')'));
        sel.bind(QStringLiteral(":t"), true).exec();
        out.selected = sel.numRowsAffected();
        check();

        report(0, 0, QStringLiteral("Creating MAILCHIM.CSV..."));
        const QString path = QDir(m_dataDir).filePath(csvFileName());
        QSaveFile file(path);
        SqlQuery list(m_db, QStringLiteral("SELECT email, name FROM contact WHERE selected = :t AND email <> '' "
                                           "ORDER BY name, record"));
        list.bind(QStringLiteral(":t"), true).exec();
        QByteArray text;
        while (list.next()) {
            text += csvLine(list.value(0).toString(), list.value(1).toString()).toUtf8();
            text += "\r\n";
            ++out.written;
        }
        check();
        if (out.written > 0) {
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                throw std::runtime_error(("Unable to write " + path + QStringLiteral(": ") + file.errorString())
                                             .toStdString());
        }
        tx.commit();
        if (out.written > 0) {
            if (!file.commit())
                throw std::runtime_error(("Unable to write " + path + QStringLiteral(": ") + file.errorString())
                                             .toStdString());
        } else {
            QFile::remove(path);
        }
    } catch (const FselectCancelled&) {
        out = Outcome{};
        out.cancelled = true;
    }
    report(0, 0, QString());
    return out;
}

} // namespace zephra
