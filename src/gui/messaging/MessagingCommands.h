#pragma once
#include <functional>

class QWidget;

namespace zephra::gui {

class FrmMain;

// "Change &Preferences" (300100): the preferences dialog; `saved` runs after each Save.
void OpenPreferences(QWidget* parent, const std::function<void()>& saved = {});
// "Manage E-Mai&l Messages" (800000) and "Manage SMS Messages" (900000): the template browse.
void OpenMessageTemplates(QWidget* parent, int tag);
// Wires the preferences and template commands of the main window, and shows the SMS
// commands when the setting "Features/Sms" is on.
void WireMessagingCommands(FrmMain& main);

} // namespace zephra::gui
