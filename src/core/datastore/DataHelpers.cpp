/*
 * Table-level helpers over the current DataStore: running SQL text, posting and loading rows as
 * field maps, single-field lookups through an index's key field, scratch-table names and files,
 * planner statistics and per-user settings. PostRecord and the lookups check table and field names
 * against SchemaDefinition and quote them through the dialect, while values are bound. A scratch
 * table is reserved by a .tmp file holding the host name and process id, which
 * RemoveStaleScratchFiles reads to decide which files may be deleted.
 */
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSysInfo>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <memory>
#include <cerrno>
#include <signal.h>

namespace zephra {
namespace {

// One SqlQuery kept between RunSql calls, so the reference RunSql returns stays valid only until
// the next call.
std::unique_ptr<SqlQuery>& sharedQuery()
{
    static std::unique_ptr<SqlQuery> q;
    return q;
}

const TableDef& knownTable(const QString& table)
{
    const TableDef* def = SchemaDefinition::table(table);
    if (!def)
        throw DbError(QStringLiteral("Unknown table \"%1\"").arg(table));
    return *def;
}

const FieldDef& knownField(const TableDef& def, const QString& field)
{
    const FieldDef* f = def.field(field);
    if (!f)
        throw DbError(QStringLiteral("Table \"%1\" has no field \"%2\"").arg(def.name, field));
    return *f;
}

// The key field of an index name: the first field of a named index, or `record` for the
// primary index (an empty name, "record" or "RecordID").
QString indexKeyField(const TableDef& def, const QString& indexName)
{
    if (indexName.isEmpty() || indexName == QLatin1String("RecordID") || indexName == QLatin1String("record"))
        return QStringLiteral("record");
    const IndexDef* idx = def.index(indexName);
    if (!idx)
        throw DbError(QStringLiteral("Table \"%1\" has no index \"%2\"").arg(def.name, indexName));
    // A composite index is looked up by its first field alone, so an index on (name, record)
    // matches on name only.
    return idx->fields.first();
}

QVariant lookup(const QVariant& key, const QString& table, const QString& indexName, const QString& field)
{
    DataStore& store = DataStore::current();
    // A closed table reads as no row: LookupString gives empty text and LookupInteger gives -1.
    if (!store.isTableOpen(table))
        return {};
    const TableDef& def = knownTable(table);
    const Dialect& d = store.dialect();
    // Called only for its check: an unknown table, field or index throws DbError before any SQL
    // runs.
    knownField(def, field);
    const QString keyField = indexKeyField(def, indexName);
    SqlQuery q(store.db(), QStringLiteral("SELECT ") + d.quote(field) + QStringLiteral(" FROM ") + d.quote(table) +
                               QStringLiteral(" WHERE ") + d.quote(keyField) + QStringLiteral(" = :key LIMIT 1"));
    q.bind(QStringLiteral(":key"), key);
    q.exec();
    if (!q.next())
        return {};
    const QVariant v = q.value(0);
    // NULL becomes an empty string, which stays valid and so differs from "no row".
    return v.isNull() ? QVariant(QString()) : v;
}

} // namespace

SqlQuery& RunSql(const QString& sql)
{
    auto& q = sharedQuery();
    // The previous result is dropped first.
    q.reset();
    // Only text starting with "select " followed by a space, in any case, is run as one query;
    // everything else is split and run as a script.
    const bool isSelect = sql.left(7).toLower() == QLatin1String("select ");
    if (isSelect) {
        q = std::make_unique<SqlQuery>(DataStore::current().db(), sql);
        q->exec();
        return *q;
    }
    const QStringList statements = SqlQuery::splitScript(sql);
    for (const QString& statement : statements)
        SqlQuery(DataStore::current().db(), statement).exec();
    // An executed text leaves no result set to read.
    q = std::make_unique<SqlQuery>(DataStore::current().db(), QStringLiteral("SELECT 1 WHERE 1 = 0"));
    q->exec();
    return *q;
}

QString ScratchDirectory()
{
    // Without a current store, the process's working directory.
    return DataStore::hasCurrent() ? DataStore::current().dataDir() : QDir::currentPath();
}

QString TempTableName(const QString& directory, const QString& prefix)
{
    // QTemporaryFile fills the X's with random characters and creates the file exclusively, so two
    // processes cannot get the same name.
    QTemporaryFile file(QDir(directory).filePath(prefix + QStringLiteral("XXXXXXXX.tmp")));
    // The file stays behind as the reservation after this object is gone.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    // Who reserved the name: a later start on this machine removes it once that process is gone.
    file.write(QSysInfo::machineHostName().toUtf8() + ' ' + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    file.close();
    QString name = QFileInfo(file.fileName()).fileName();
    // With prefix "nc", "ncAb12Cd3E.tmp" becomes "ncAb12Cd3E.dat"; the search ignores case. An
    // empty name means the file could not be created.
    const int at = name.toLower().indexOf(QLatin1String(".tmp"));
    if (at >= 0)
        name.replace(at, 4, QStringLiteral(".dat"));
    return name;
}

void RemoveStaleScratchFiles(const QString& directory)
{
    const QDir dir(directory);
    const QString host = QSysInfo::machineHostName();
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("nc*.tmp")}, QDir::Files)) {
        if (!info.fileName().startsWith(QLatin1String("nc"), Qt::CaseInsensitive))
            continue;
        QFile f(info.filePath());
        QByteArray owner;
        if (f.open(QIODevice::ReadOnly))
            owner = f.readLine(200).trimmed();
        f.close();
        // The owner line is "host pid"; splitting at the last space keeps host names that contain
        // spaces whole.
        const int space = owner.lastIndexOf(' ');
        bool stale = false;
        if (space > 0 && QString::fromUtf8(owner.left(space)) == host) {
            // This machine's: stale once its process is gone, however old.
            bool ok = false;
            const qint64 pid = owner.mid(space + 1).toLongLong(&ok);
            // kill with signal 0 only tests for the process; only ESRCH counts as gone, so a
            // process owned by another user keeps its files, and so does this process.
            stale = ok && pid > 0 && pid != QCoreApplication::applicationPid() && kill(static_cast<pid_t>(pid), 0) != 0 &&
                    errno == ESRCH;
        } else {
            // Another machine's (or an older release's): only when untouched for a day.
            stale = info.lastModified().toUTC() < dayAgo;
        }
        if (!stale)
            continue;
        const QString base = info.completeBaseName();
        // Every file of that base name is removed, whichever of them exist.
        for (const char* ext : {".tmp", ".dat", ".idx", ".blb"})
            QFile::remove(dir.filePath(base + QLatin1String(ext)));
    }
}

QString TableBaseName(const QString& tableName)
{
    QString name = QFileInfo(tableName).fileName();
    // "/x/ncAb.dat" gives "ncAb" and "notes" gives "notes"; the first dot decides, so "a.b.dat"
    // gives "a".
    if (!name.contains(QLatin1Char('.')))
        name += QLatin1Char('.');
    return name.left(name.indexOf(QLatin1Char('.')));
}

void DeleteTableFiles(const QString& tableName, const QString& directory)
{
    const QString base = TableBaseName(tableName);
    if (base.isEmpty())
        return;
    // Without an open store, only the files are removed.
    if (DataStore::hasCurrent() && DataStore::current().isOpen()) {
        DataStore& store = DataStore::current();
        try {
            SqlQuery q(store.db(), QStringLiteral("DROP TABLE IF EXISTS ") + store.dialect().quote(base));
            q.exec();
        } catch (const DbError&) {
            // a table another statement still reads is dropped with its connection
        }
    }
    for (const char* ext : {".tmp", ".dat", ".idx", ".blb"})
        QFile::remove(QDir(directory).filePath(base + QLatin1String(ext)));
}

ScratchTable::ScratchTable(const QString& directory) : m_fileName(TempTableName(directory)), m_directory(directory)
{
    // The name is empty only when the reservation file could not be created.
    if (m_fileName.isEmpty())
        throw DbError(QStringLiteral("Unable to create a temporary table in ") + QDir(directory).absolutePath());
}

ScratchTable::~ScratchTable()
{
    // Drops the table and removes the reservation and data files.
    DeleteTableFiles(m_fileName, m_directory);
}

int PostRecord(const QString& table, const QVariantMap& row)
{
    DataStore& store = DataStore::current();
    const TableDef& def = knownTable(table);
    const Dialect& d = store.dialect();
    QStringList names;
    // An unknown key throws before any SQL runs; names follow the map's sorted key order, which
    // the :vN bindings below repeat.
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        names << knownField(def, it.key()).name;

    // A record counts as given only when the table has one and the value is not NULL.
    const bool hasRecord = def.hasRecord() && row.contains(QStringLiteral("record")) &&
                           !row.value(QStringLiteral("record")).isNull();
    if (hasRecord) {
        SqlQuery exists(store.db(), QStringLiteral("SELECT 1 FROM ") + d.quote(table) + QStringLiteral(" WHERE record = :r"));
        exists.bind(QStringLiteral(":r"), row.value(QStringLiteral("record")));
        if (exists.exec().next()) {
            QStringList sets;
            int i = 0;
            for (const QString& n : names)
                sets << d.quote(n) + QStringLiteral(" = :v") + QString::number(i++);
            SqlQuery upd(store.db(), QStringLiteral("UPDATE ") + d.quote(table) + QStringLiteral(" SET ") +
                                         sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE record = :rec"));
            i = 0;
            for (const QString& n : names)
                upd.bind(QStringLiteral(":v") + QString::number(i++), row.value(n));
            upd.bind(QStringLiteral(":rec"), row.value(QStringLiteral("record")));
            upd.exec();
            // Only the fields present in the map are updated; the given record is returned.
            return row.value(QStringLiteral("record")).toInt();
        }
    }
    QStringList cols, params;
    int i = 0;
    for (const QString& n : names) {
        cols << d.quote(n);
        params << QStringLiteral(":v") + QString::number(i++);
    }
    // An empty map inserts a row of default values.
    const QString sql = cols.isEmpty()
                            ? QStringLiteral("INSERT INTO ") + d.quote(table) + QStringLiteral(" DEFAULT VALUES")
                            : QStringLiteral("INSERT INTO ") + d.quote(table) + QStringLiteral(" (") +
                                  cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                  params.join(QStringLiteral(", ")) + QLatin1Char(')');
    SqlQuery ins(store.db(), sql);
    i = 0;
    for (const QString& n : names)
        ins.bind(QStringLiteral(":v") + QString::number(i++), row.value(n));
    ins.exec();
    // A given record that did not exist yet is inserted under that number; otherwise the engine's
    // new id is returned, or 0 for a table without an auto-increment record.
    if (hasRecord)
        return row.value(QStringLiteral("record")).toInt();
    return def.autoIncRecord() ? ins.lastInsertId().toInt() : 0;
}

int PostNumberedRecord(const QString& table, QVariantMap row)
{
    // When the record is missing, NULL or 0 or below, the next number is taken: a counter giving
    // 57 posts the row as record 57. 0 is returned without writing when no number is available.
    if (row.value(QStringLiteral("record")).toInt() <= 0) {
        const int record = NextRecordNumber(table);
        if (record <= 0)
            return 0;
        row.insert(QStringLiteral("record"), record);
    }
    return PostRecord(table, row);
}

QVariantMap LoadRecord(const QString& table, int record)
{
    // The table name goes into SQL as written, without the schema check PostRecord makes.
    SqlQuery q(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE record = :r"));
    q.bind(QStringLiteral(":r"), record);
    q.exec();
    QVariantMap row;
    if (q.next()) {
        // Keys are the result's own column names; the map is empty when no row matched.
        const QSqlRecord rec = q.raw().record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
    }
    return row;
}

QString LookupString(const QVariant& key, const QString& table, const QString& indexName, const QString& field)
{
    return lookup(key, table, indexName, field).toString();
}

int LookupInteger(const QVariant& key, const QString& table, const QString& indexName, const QString& field)
{
    const QVariant v = lookup(key, table, indexName, field);
    // -1 marks no row or a closed table; a NULL field reads as an empty string and so gives 0.
    return v.isValid() ? v.toInt() : -1;
}

void RefreshStatistics(QSqlDatabase db, const QMap<QString, QStringList>& columnsOfTable, qint64 changedRows)
{
    // Below this the planner's old figures cost little: a misjudged plan over a few thousand
    // rows stays fast, and the statistics take a moment on a large register.
    constexpr qint64 kStatisticsRows = 1000;
    // Fewer than 1000 changed rows skip the refresh; 1000 or more run it.
    if (changedRows < kStatisticsRows)
        return;
    const QString sql = DataStore::dialectFor(db).statisticsSql(columnsOfTable);
    // The dialect returns no statement when it has nothing to refresh.
    if (sql.isEmpty())
        return;
    QSqlQuery q(db);
    // A failed refresh is not reported to the caller.
    q.exec(sql);
}

void RefreshSelectionStatistics(QSqlDatabase db, qint64 changedRows)
{
    // Only the columns a selection changes are named for each table.
    RefreshStatistics(db,
                      {{QStringLiteral("company"), {QStringLiteral("selected")}},
                       {QStringLiteral("contact"), {QStringLiteral("selected"), QStringLiteral("processed")}}},
                      changedRows);
}

void RefreshRegisterStatistics(QSqlDatabase db, qint64 changedRows)
{
    RefreshStatistics(db, {{QStringLiteral("company"), {}}, {QStringLiteral("contact"), {}}}, changedRows);
}

int UserSetting(const QString& userName, const QString& field)
{
    // An empty user name gives 0 without opening any table.
    if (userName.isEmpty())
        return 0;
    DataStore& store = DataStore::current();
    const bool wasOpen = store.isTableOpen(QStringLiteral("mnpsmain"));
    // mnpsmain is opened only when it was closed, and closed again on both return and throw, so
    // the store is left as it was found.
    if (!wasOpen)
        OpenTables(store, QStringLiteral("mnpsmain"));
    int result = 0;
    try {
        const QVariant v = lookup(userName, QStringLiteral("mnpsmain"), QStringLiteral("name"), field);
        // A user with no row gives 0.
        result = v.isValid() ? v.toInt() : 0;
    } catch (...) {
        if (!wasOpen)
            OpenTables(store, QStringLiteral("mnpsmain"), false);
        throw;
    }
    if (!wasOpen)
        OpenTables(store, QStringLiteral("mnpsmain"), false);
    return result;
}

} // namespace zephra
