/*
 * Turns Qt SQL errors from SQLite or the PostgreSQL driver into DbError values. reasonOf maps the
 * engine's native code to a Reason, fromSqlError picks the message for that reason, and serverText
 * cleans a server message for display. The engine is recognised by the shape of the native code, a
 * five-character SQLSTATE or a number, and by the driver text's QPSQL prefix. Each DbError keeps
 * the bare message for the user, while what() also carries the failing statement.
 */
#include "core/datastore/DbError.h"
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

namespace zephra {
namespace {
// Errors of Qt's PostgreSQL driver name it in their driver text.
bool isServerError(const QSqlError& error)
{
    return error.driverText().startsWith(QLatin1String("QPSQL"));
}

// The role a connection logs in as: the one it names, or the client library's default.
QString serverRole(const QSqlDatabase& db)
{
    if (!db.userName().isEmpty())
        return db.userName();
    const QString fromEnvironment = qEnvironmentVariable("PGUSER");
    return fromEnvironment.isEmpty() ? qEnvironmentVariable("USER") : fromEnvironment;
}
} // namespace

// what() gets the statement in brackets, e.g. message "Cannot save" with sql "UPDATE t" gives
// "Cannot save [UPDATE t]", while m_message stays the bare text that userText returns.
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
        // Any SQLSTATE of class 08, for example 08006, maps to CannotOpen.
        if (native.startsWith(QLatin1String("08"))) // connection exception
            return Reason::CannotOpen;
        return Reason::Other;
    }
    bool ok = false;
    const int code = native.toInt(&ok);
    // An empty or non-numeric code, as from an error without a native code, falls to Other.
    if (!ok)
        return Reason::Other;
    // Masking keeps the low byte: an extended busy code 517 gives 517 & 0xff = 5, so Busy; 2067
    // gives 19, so Other.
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
    // A busy error shows the fixed busy message; the engine's own text is dropped.
    if (reason == Reason::Busy)
        return DbError(busyMessage(), sql, reason);
    const QString text = serverText(error);
    if (reason == Reason::Damaged)
        return DbError(text + QLatin1Char('\n') + reasonText(reason) + QLatin1Char(' ') + damagedAdvice(), sql, reason);
    return DbError(text, sql, reason);
}

DbError DbError::fromSqlError(const QSqlError& error, const QString& sql, const QSqlDatabase& db)
{
    // The code 42501 is handled only for QPSQL errors; every other error goes through the plain
    // overload.
    if (error.nativeErrorCode() != QLatin1String("42501") || !isServerError(error)) // insufficient_privilege
        return fromSqlError(error, sql);
    const QString role = serverRole(db);
    // The role, database, host and port come from the connection, so the message names exactly
    // what the user tried to reach.
    return DbError(QStringLiteral("The role \"%1\" may not do this in the database \"%2\" on the PostgreSQL server "
                                  "%3:%4 (%5).\nThe owner of the database can grant the right, or create the "
                                  "database with this role as its owner (createdb --owner=%1).")
                       .arg(role, db.databaseName(), db.hostName(), QString::number(db.port()), serverText(error)),
                   sql, Reason::Other);
}

QString DbError::serverText(const QSqlError& error)
{
    if (!isServerError(error))
        return error.text();
    // databaseText holds the server's lines; the driver's own prefix in text() is not wanted here.
    QString text = error.databaseText();
    // The driver appends the SQLSTATE in brackets ("(42501)", or "()" when there is none).
    static const QRegularExpression code(QStringLiteral("\\s*\\([0-9A-Z]{0,5}\\)\\s*$"));
    text.remove(code);
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC|WARNING):\\s+"));
    static const QRegularExpression label(QStringLiteral("^([A-Z]+):\\s+"));
    static const QRegularExpression position(QStringLiteral("^(LINE \\d+:.*|\\s*\\^\\s*)$"));
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        // Blank lines, "LINE n:" echoes of the statement and the caret line under them are
        // dropped.
        if (line.isEmpty() || position.match(raw).hasMatch())
            continue;
        // The client library breaks its own messages into tab-indented lines: one sentence
        // goes on where it was broken, a new one follows after a full stop.
        if (raw.startsWith(QLatin1Char('\t')) && !lines.isEmpty()) {
            QString& last = lines.last();
            // line is non-empty after trimming, and every line in lines is non-empty, so front()
            // and back() are valid. For "Connection refused" followed by "\tIs the server running"
            // the result is "Connection refused. Is the server running".
            const bool newSentence = line.front().isUpper() && !QStringLiteral(".:;,?!").contains(last.back());
            last += (newSentence ? QStringLiteral(". ") : QStringLiteral(" ")) + line;
            continue;
        }
        line.remove(severity);
        // A label such as "DETAIL:  Key exists" keeps its word but gets a single space: "DETAIL:
        // Key exists".
        line.replace(label, QStringLiteral("\\1: "));
        lines << line;
    }
    // When every line was filtered away, the driver's full text is used so the message is never
    // empty.
    if (lines.isEmpty())
        return error.text().trimmed();
    return lines.join(QLatin1Char('\n'));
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
    case Reason::ConnectionLost:
        return connectionLostMessage() + QLatin1Char('.');
    case Reason::Other:
        break;
    }
    // Other has no extra line: it yields an empty string.
    return {};
}

} // namespace zephra
