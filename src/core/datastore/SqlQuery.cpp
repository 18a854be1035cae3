#include "core/datastore/SqlQuery.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/BusyWait.h"
#include "core/datastore/ConnectionLoss.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SessionTables.h"
#include "core/datastore/Transaction.h"
#include <QSqlError>

namespace zephra {

SqlQuery::SqlQuery(QSqlDatabase db, const QString& sql) : m_query(db), m_sql(sql)
{
    prepare(db);
}

SqlQuery::SqlQuery(const QString& sql) : SqlQuery(DataStore::current().db(), sql)
{
}

namespace {
// PostgreSQL prepares only queries and row changes; other statements (transaction control,
// table and index definitions, settings) run as they stand. They carry no parameters.
bool sqlNeedsDirectRun(const QString& sql)
{
    const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    static const QStringList preparable = {QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                           QStringLiteral("DELETE"), QStringLiteral("WITH"), QStringLiteral("VALUES")};
    return !preparable.contains(head);
}
} // namespace

void SqlQuery::prepare(const QSqlDatabase& db)
{
    // Forward-only reading streams rows from the engine. Qt's PostgreSQL driver streams one
    // statement per connection at a time and drops its rows when another runs meanwhile, so
    // there a statement's rows are fetched whole (the program reads large tables in pages).
    const bool server = DataStore::dialectFor(db).isServer();
    m_query.setForwardOnly(!server);
    if (server) {
        m_db = db;
        m_generation = ConnectionLoss::beforeStatement(m_db, m_sql);
    }
    if (server && sqlNeedsDirectRun(m_sql)) {
        m_direct = true;
        return;
    }
    prepareStatement();
}

void SqlQuery::prepareStatement()
{
    BusyWait wait; // reading the schema waits for a writer's commit too
    while (!m_query.prepare(m_sql)) {
        const QSqlError error = m_query.lastError();
        if (m_db.isValid() && ConnectionLoss::recover(m_db, error, m_sql, true)) {
            m_generation = ConnectionLoss::generation(m_db);
            continue;
        }
        if (!mayRetry(wait, error))
            throw DbError::fromSqlError(error, m_sql, m_db);
    }
}

bool SqlQuery::mayRetry(BusyWait& wait, const QSqlError& error) const
{
    // On a server a failed statement has ended the transaction it was part of: it is not tried
    // again there (the transaction's own statements wait for locks up to the whole limit).
    if (m_db.isValid() && Transaction::depth(m_db) > 0)
        return false;
    return wait.retry(error);
}

void SqlQuery::renew()
{
    const QVariantList values = m_query.boundValues();
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(false);
    m_generation = ConnectionLoss::generation(m_db);
    if (m_direct)
        return;
    prepareStatement();
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query.bindValue(static_cast<int>(i), values.at(i));
}

SqlQuery& SqlQuery::bind(const QString& placeholder, const QVariant& value)
{
    m_query.bindValue(placeholder, value);
    return *this;
}

SqlQuery& SqlQuery::exec()
{
    if (m_db.isValid() && ConnectionLoss::beforeStatement(m_db, m_sql) != m_generation)
        renew();
    // A register another workstation is writing is waited for here, for every statement.
    BusyWait wait;
    while (!(m_direct ? m_query.exec(m_sql) : m_query.exec())) {
        const QSqlError error = m_query.lastError();
        if (m_db.isValid() && ConnectionLoss::recover(m_db, error, m_sql, false)) {
            renew();
            continue;
        }
        if (!mayRetry(wait, error))
            throw DbError::fromSqlError(error, m_sql, m_db);
    }
    if (m_db.isValid())
        SessionTables::noteStatement(m_db, m_sql);
    return *this;
}

bool SqlQuery::next()
{
    if (m_query.next())
        return true;
    if (m_query.lastError().isValid())
        throw DbError::fromSqlError(m_query.lastError(), m_sql);
    return false;
}

QVariant SqlQuery::scalar()
{
    exec();
    return next() ? value(0) : QVariant();
}

QStringList SqlQuery::splitScript(const QString& script)
{
    QStringList out;
    QString current;
    QChar quote;
    for (const QChar c : script) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

void SqlQuery::runScript(QSqlDatabase db, const QString& script)
{
    for (const QString& statement : splitScript(script)) {
        SqlQuery q(db, statement);
        q.exec();
    }
}

} // namespace zephra
