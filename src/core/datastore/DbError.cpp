#include "core/datastore/DbError.h"

namespace zephra {

DbError::DbError(const QString& message, const QString& sql)
    : std::runtime_error((sql.isEmpty() ? message : message + QStringLiteral(" [") + sql + QStringLiteral("]")).toStdString()),
      m_message(message), m_sql(sql)
{
}

QString DbError::userText() const
{
    return m_message;
}

} // namespace zephra
