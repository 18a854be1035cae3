#pragma once
#include <QColor>
#include <QIcon>

namespace zephra::gui {

// The program's command icons: one shape for all (a rounded tile in the command's colour
// with a white symbol), so toolbar, menus and side panel look alike at any scale.
class IconFactory {
public:
    static QIcon tile(const QString& symbol, const QColor& colour);
    // Named icons of the main window's commands ("company", "contact", "exit", ...).
    static QIcon named(const QString& name);
};

} // namespace zephra::gui
