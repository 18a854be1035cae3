#pragma once
class QWidget;

namespace zephra::gui {

class FrmMain;

// "Manage SMS Gate&way Data" (900100): the module access check, then the gateway browse.
void OpenSmsGateways(QWidget* parent);
// Wires the SMS gateway command of the main window (shown only with "Features/Sms").
void WireSmsCommands(FrmMain& main);

} // namespace zephra::gui
