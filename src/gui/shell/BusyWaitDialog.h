#pragma once
#include "core/datastore/BusyWait.h"
#include <QPointer>

class QProgressDialog;

namespace zephra::gui {

// The window side of a wait for a register another workstation is writing, or for a database
// server that went away: after a short moment a box says so, with a Cancel button, and the
// window keeps repainting while it waits.
class BusyWaitDialog : public BusyWaitHandler {
public:
    BusyWaitDialog();
    ~BusyWaitDialog() override;
    bool waiting(int elapsedMs) override;
    bool waitingForServer(int elapsedMs) override;
    void finished() override;

    // Shown only when a wait lasts longer than this.
    static constexpr int kShowAfterMs = 400;
    static QString waitingText();
    static QString serverWaitingText();

private:
    bool wait(int elapsedMs, const QString& text);

    QPointer<QProgressDialog> m_dialog;
    int m_depth = 0;
};

} // namespace zephra::gui
