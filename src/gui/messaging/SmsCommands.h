#pragma once
#include "core/messaging/SmsCampaign.h"
#include <functional>

class QWidget;

namespace zephra::gui {

class FrmMain;

// "Manage SMS &Gateway Data" (900100): the module access check, then the gateway browse.
void OpenSmsGateways(QWidget* parent);
// Wires the SMS gateway command of the main window (shown only with "Features/Sms").
void WireSmsCommands(FrmMain& main);

// What a sending form hands RunSmsCampaign: where the status text and progress go, where
// each status box line goes, and a hook that gets the job while it runs (for Stop: cancel()).
struct SmsRunHooks {
    std::function<void(qint64 done, qint64 total, const QString& status)> progress;
    std::function<void(const QString& line)> line;
    std::function<void(SmsCampaign* job)> running; // the job while it runs, nullptr after
};

// Sends SMS template `templateRecord` to the selection off the user-interface thread (the
// window stays responsive), then shows the run's message boxes in order and returns the
// result. A database failure is shown in an error box (outcome Failed).
SmsCampaign::Result RunSmsCampaign(int templateRecord, bool skipSent, const SmsRunHooks& hooks = {});

} // namespace zephra::gui
