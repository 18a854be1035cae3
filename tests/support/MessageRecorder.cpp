/*
 * Installs a handler on construction that records each box as "kind: text" and answers it from the
 * queue or with a default. The destructor installs an empty handler in its place.
 */
#include "support/MessageRecorder.h"
#include "gui/shell/MessageBox.h"

namespace zephra::test {

MessageRecorder::MessageRecorder()
{
    gui::SetMessageHandler([this](const QString& kind, const QString& text) {
        m_messages << kind + QStringLiteral(": ") + text;
        // Only confirm and retry boxes take queued answers; every other kind gets Ok.
        if (kind != QLatin1String("confirm") && kind != QLatin1String("retry"))
            return QMessageBox::Ok;
        if (m_answers.empty())
            return kind == QLatin1String("retry") ? QMessageBox::Cancel : QMessageBox::Yes;
        const QMessageBox::StandardButton a = m_answers.front();
        m_answers.pop_front();
        return a;
    });
}

MessageRecorder::~MessageRecorder()
{
    gui::SetMessageHandler({});
}

} // namespace zephra::test
