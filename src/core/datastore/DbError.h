#pragma once
#include <QString>
#include <stdexcept>

namespace zephra {

// The one error type of the core: every data-store failure is thrown as a DbError.
// It carries the statement that failed so that the user's error box and a bug report
// both say what was being done.
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, const QString& sql = {});
    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }
    // The text shown to a user: the message, and the statement on a second line.
    QString userText() const;

private:
    QString m_message;
    QString m_sql;
};

} // namespace zephra
