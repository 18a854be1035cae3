#include "core/datastore/SessionTables.h"
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>

namespace zephra {
namespace {

struct SessionTable {
    QString name; // as the server knows it (unquoted names in lower case)
    QString createSql;
};

QMutex g_sessionTablesLock;
QHash<QString, QList<SessionTable>> g_sessionTables; // by connection name

// A table name as written in a statement: quoted ("Name", with "" for a quote) or plain.
const QString kSessionTableName = QStringLiteral("(\"(?:[^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_$]*)");

QString sessionTableName(const QString& written)
{
    if (written.startsWith(QLatin1Char('"')))
        return written.mid(1, written.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return written.toLower(); // the server folds plain names to lower case
}

bool sessionStartsWith(const QString& sql, const QString& words)
{
    qsizetype at = 0;
    while (at < sql.size() && sql.at(at).isSpace())
        ++at;
    return QStringView(sql).mid(at).startsWith(words, Qt::CaseInsensitive);
}

// The table a statement makes as a temporary table (`creates`), drops or empties whole
// (DELETE FROM or TRUNCATE);
// empty for any other statement.
QString sessionStatementTable(const QString& sql, bool& creates)
{
    // Most statements are none of these: four comparisons decide it.
    creates = sessionStartsWith(sql, QStringLiteral("CREATE TEMP"));
    const bool drops = !creates && sessionStartsWith(sql, QStringLiteral("DROP TABLE"));
    const bool truncates = !creates && !drops && sessionStartsWith(sql, QStringLiteral("TRUNCATE"));
    if (!creates && !drops && !truncates && !sessionStartsWith(sql, QStringLiteral("DELETE FROM")))
        return {};
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+TEMP(?:ORARY)?\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?") +
                                               kSessionTableName,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression drop(QStringLiteral("^\\s*DROP\\s+TABLE\\s+(?:IF\\s+EXISTS\\s+)?") + kSessionTableName,
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression empty(QStringLiteral("^\\s*DELETE\\s+FROM\\s+") + kSessionTableName + QStringLiteral("\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression truncate(QStringLiteral("^\\s*TRUNCATE\\s+(?:TABLE\\s+)?") + kSessionTableName +
                                                 QStringLiteral("\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = (creates ? create : drops ? drop : truncates ? truncate : empty).match(sql);
    return m.hasMatch() ? sessionTableName(m.captured(1)) : QString();
}

} // namespace

void SessionTables::noteStatement(const QSqlDatabase& db, const QString& sql)
{
    bool creates = false;
    const QString name = sessionStatementTable(sql, creates);
    if (name.isEmpty() || (!creates && !sessionStartsWith(sql, QStringLiteral("DROP"))))
        return;
    QMutexLocker lock(&g_sessionTablesLock);
    QList<SessionTable>& tables = g_sessionTables[db.connectionName()];
    tables.removeIf([&name](const SessionTable& t) { return t.name == name; });
    if (creates)
        tables.append({name, sql});
}

void SessionTables::recreate(QSqlDatabase db)
{
    QList<SessionTable> tables;
    {
        QMutexLocker lock(&g_sessionTablesLock);
        tables = g_sessionTables.value(db.connectionName());
    }
    for (const SessionTable& t : tables) {
        // Each comes back empty. One that cannot be made now is left out rather than stopping
        // the reconnection: the statement that needs it then says what is missing.
        QSqlQuery q(db);
        q.exec(t.createSql);
    }
}

bool SessionTables::mentioned(const QSqlDatabase& db, const QString& sql)
{
    for (const QString& name : names(db)) {
        const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_$])\"?") + QRegularExpression::escape(name) +
                                          QStringLiteral("\"?(?![A-Za-z0-9_$])"),
                                      QRegularExpression::CaseInsensitiveOption);
        if (word.match(sql).hasMatch())
            return true;
    }
    return false;
}

bool SessionTables::onlyTouchesSession(const QSqlDatabase& db, const QString& sql)
{
    bool creates = false;
    const QString name = sessionStatementTable(sql, creates);
    return !name.isEmpty() && (creates || names(db).contains(name));
}

QStringList SessionTables::names(const QSqlDatabase& db)
{
    QMutexLocker lock(&g_sessionTablesLock);
    QStringList out;
    for (const SessionTable& t : g_sessionTables.value(db.connectionName()))
        out << t.name;
    return out;
}

void SessionTables::forget(const QString& connectionName)
{
    QMutexLocker lock(&g_sessionTablesLock);
    g_sessionTables.remove(connectionName);
}

} // namespace zephra
