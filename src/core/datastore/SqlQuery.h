#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace zephra {

class BusyWait;

// The thin wrapper every statement goes through: named placeholders only, and every
// failure thrown as a DbError that carries the statement.
class SqlQuery {
public:
    SqlQuery(QSqlDatabase db, const QString& sql);
    explicit SqlQuery(const QString& sql); // on the process-wide data store
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    SqlQuery& bind(const QString& placeholder, const QVariant& value);
    // Runs the statement; throws DbError on failure. Returns *this for chaining.
    SqlQuery& exec();
    // The next row; false at the end. A row that cannot be read (a damaged file) throws
    // DbError rather than ending the rows early.
    bool next();
    QVariant value(int column) const { return m_query.value(column); }
    QVariant value(const QString& field) const { return m_query.value(field); }
    QVariant lastInsertId() const { return m_query.lastInsertId(); }
    int numRowsAffected() const { return m_query.numRowsAffected(); }
    const QString& sql() const { return m_sql; }
    QSqlQuery& raw() { return m_query; }
    // Runs the statement and returns the first column of the first row (invalid when none).
    QVariant scalar();

    // Runs a script of statements separated by ";" (outside quotes), one after another.
    static void runScript(QSqlDatabase db, const QString& script);
    static QStringList splitScript(const QString& script);

private:
    void prepare(const QSqlDatabase& db);
    bool mayRetry(BusyWait& wait, const QSqlError& error) const;
    void prepareStatement();
    // On a server connection made again since: the statement prepared anew, its values bound again.
    void renew();
    QSqlQuery m_query;
    QString m_sql;
    bool m_direct = false;
    QSqlDatabase m_db; // a server connection (watched for its loss); invalid for a file
    int m_generation = 0;
};

} // namespace zephra
