#pragma once
#include <QString>
#include <stdexcept>

class QSqlDatabase;
class QSqlError;

namespace zephra {

// The one error type of the core: every data-store failure is thrown as a DbError.
// It carries the statement that failed so that the user's error box and a bug report
// both say what was being done, and what kind of trouble the engine reported.
class DbError : public std::runtime_error {
public:
    enum class Reason {
        Other,
        Busy,          // another workstation is writing and the wait gave up
        Damaged,       // the database file is damaged
        NotADatabase,  // the file is not a database at all
        ReadOnly,      // the file or its directory cannot be written
        CannotOpen,    // the file cannot be opened or created
        ConnectionLost // the connection to the database server was lost before the work was done
    };

    DbError(const QString& message, const QString& sql = {}, Reason reason = Reason::Other);
    // The error of a failed statement or open, with its reason taken from the engine's code.
    static DbError fromSqlError(const QSqlError& error, const QString& sql = {});
    // The same for a statement on `db`: a server's refusal of a right names the role, the
    // database and the server, and says who can grant it.
    static DbError fromSqlError(const QSqlError& error, const QString& sql, const QSqlDatabase& db);
    // A PostgreSQL server's or its client library's message as a user reads it: without the
    // severity prefix, the position lines and the code in brackets, and without the library's
    // tab-indented line breaks. The error's plain text for any other engine.
    static QString serverText(const QSqlError& error);
    static Reason reasonOf(const QSqlError& error);

    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }
    Reason reason() const { return m_reason; }
    // The text shown to a user.
    QString userText() const;
    // One line that says what is wrong, for the second line of a message ("" for Other).
    static QString reasonText(Reason reason);
    static QString busyMessage() { return QStringLiteral("The data files are in use by another workstation"); }
    static QString connectionLostMessage() { return QStringLiteral("The connection to the database server was lost"); }
    // What a user can do about a damaged file found while working.
    static QString damagedAdvice()
    {
        return QStringLiteral("Close the program and start it with /fr to check the file and save its readable rows.");
    }

private:
    QString m_message;
    QString m_sql;
    Reason m_reason;
};

} // namespace zephra
