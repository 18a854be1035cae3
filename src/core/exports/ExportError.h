#pragma once
#include <QString>
#include <stdexcept>

namespace zephra {

// A failure while writing an export file: the text says what could not be done.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zephra
