#pragma once
#include <QMessageBox>
#include <QStringList>
#include <deque>

namespace zephra::test {

// Answers every message box while alive and records what was shown ("kind: text").
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    // Answers for the next confirm and retry boxes, in order; when none is queued a confirm
    // gets Yes and a retry Cancel.
    void queueAnswer(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }
    const QStringList& messages() const { return m_messages; }
    QString last() const { return m_messages.isEmpty() ? QString() : m_messages.last(); }
    void clear() { m_messages.clear(); }

private:
    QStringList m_messages;
    std::deque<QMessageBox::StandardButton> m_answers;
};

} // namespace zephra::test
