#pragma once
#include <QString>

namespace zephra {

// How long core routines (start-up, checks, imports) report to whoever shows them:
// a status line, a 0..100 gauge and the program's typed messages. The core never shows UI.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void status(const QString& /*text*/) {}
    virtual void gauge(int /*percent*/) {}
    // kind is "warning", "info", "confirm" or "error"; returns true for Yes on a confirm.
    virtual bool message(const QString& /*kind*/, const QString& /*text*/) { return false; }
};

} // namespace zephra
