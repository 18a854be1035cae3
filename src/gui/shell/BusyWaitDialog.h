#pragma once
#include "core/datastore/BusyWait.h"
#include <QPointer>

class QProgressDialog;

namespace zephra::gui {

// The window side of a wait for a register another workstation is writing: after a short
// moment a box says so, with a Cancel button, and the window keeps repainting while it waits.
class BusyWaitDialog : public BusyWaitHandler {
public:
    BusyWaitDialog();
    ~BusyWaitDialog() override;
    bool waiting(int elapsedMs) override;
    void finished() override;

    // Shown only when a wait lasts longer than this.
    static constexpr int kShowAfterMs = 400;
    static QString waitingText();

private:
    QPointer<QProgressDialog> m_dialog;
    int m_depth = 0;
};

} // namespace zephra::gui
