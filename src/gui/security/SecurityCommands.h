#pragma once

class QWidget;

namespace zephra::gui {

// The Security menu's commands: each checks its module's access and opens its form modally.
void OpenSupervisorForm(QWidget* parent); // 300300
void OpenUsersForm(QWidget* parent);      // 300400
void OpenModuleForm(QWidget* parent);     // 300500

} // namespace zephra::gui
