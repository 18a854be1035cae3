#pragma once
#include <QString>

namespace zephra::test {

// Everything the process writes on its standard error while the object lives (Qt's warnings,
// a client library's own notices), kept in a file instead of shown.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written so far.
    QString text() const;

private:
    int m_saved = -1;
    QString m_path;
};

} // namespace zephra::test
