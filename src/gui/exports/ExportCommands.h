#pragma once

class QWidget;

namespace zephra::gui {

// The module code that guards the export ("Export/List selected contacts").
constexpr int kExportModuleCode = 200305;

// Opens "Export Selected Data" after the module access check and returns when it closes.
// Returns false when access was refused.
bool OpenExportDialog(QWidget* parent);

} // namespace zephra::gui
