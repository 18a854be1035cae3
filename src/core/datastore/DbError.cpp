#include "core/datastore/DbError.h"
#include <QSqlError>

namespace zephra {

DbError::DbError(const QString& message, const QString& sql, Reason reason)
    : std::runtime_error((sql.isEmpty() ? message : message + QStringLiteral(" [") + sql + QStringLiteral("]")).toStdString()),
      m_message(message), m_sql(sql), m_reason(reason)
{
}

DbError::Reason DbError::reasonOf(const QSqlError& error)
{
    const QString native = error.nativeErrorCode();
    // A PostgreSQL server answers with a five-character SQLSTATE; SQLite with a number.
    if (native.size() == 5 && !native.startsWith(QLatin1Char('-'))) {
        if (native == QLatin1String("55P03")) // lock_not_available
            return Reason::Busy;
        if (native == QLatin1String("25006")) // read_only_sql_transaction
            return Reason::ReadOnly;
        if (native == QLatin1String("XX001") || native == QLatin1String("XX002")) // data or index corrupted
            return Reason::Damaged;
        if (native.startsWith(QLatin1String("08"))) // connection exception
            return Reason::CannotOpen;
        return Reason::Other;
    }
    bool ok = false;
    const int code = native.toInt(&ok);
    if (!ok)
        return Reason::Other;
    switch (code & 0xff) { // the primary code of an extended one
    case 5:  // SQLITE_BUSY
        return Reason::Busy;
    case 8:  // SQLITE_READONLY
        return Reason::ReadOnly;
    case 11: // SQLITE_CORRUPT
        return Reason::Damaged;
    case 14: // SQLITE_CANTOPEN
        return Reason::CannotOpen;
    case 26: // SQLITE_NOTADB
        return Reason::NotADatabase;
    default:
        return Reason::Other;
    }
}

DbError DbError::fromSqlError(const QSqlError& error, const QString& sql)
{
    const Reason reason = reasonOf(error);
    if (reason == Reason::Busy)
        return DbError(busyMessage(), sql, reason);
    if (reason == Reason::Damaged)
        return DbError(error.text() + QLatin1Char('\n') + reasonText(reason) + QLatin1Char(' ') + damagedAdvice(), sql,
                       reason);
    return DbError(error.text(), sql, reason);
}

QString DbError::userText() const
{
    return m_message;
}

QString DbError::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::Busy:
        return busyMessage() + QLatin1Char('.');
    case Reason::Damaged:
        return QStringLiteral("The database file is damaged.");
    case Reason::NotADatabase:
        return QStringLiteral("The file is not a database.");
    case Reason::ReadOnly:
        return QStringLiteral("The data directory or the database file is read-only.");
    case Reason::CannotOpen:
        return QStringLiteral("The database file cannot be opened or created.");
    case Reason::Other:
        break;
    }
    return {};
}

} // namespace zephra
