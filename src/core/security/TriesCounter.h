#pragma once
#include <QString>

namespace zephra {

// The countdown of a name or password check: three tries, one lost per failed comparison,
// all given back after a successful step.
class TriesCounter {
public:
    static constexpr int kTries = 3;

    int remaining() const { return m_remaining; }
    bool exhausted() const { return m_remaining <= 0; }
    void reset() { m_remaining = kTries; }
    // Loses one try and returns the message to show: `text` followed by the tries left.
    QString fail(const QString& text);

    // "<text>2 tries left.", "<text>1 try left.", "<text>0 tries left."
    static QString message(const QString& text, int remaining);

private:
    int m_remaining = kTries;
};

} // namespace zephra
