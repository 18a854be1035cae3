#pragma once
#include <QObject>

namespace zephra::gui {

// F1 in any window of the program opens the help at that window's help context: the
// "helpTopic" property of the active window (9999 for the main window, 300800 for the About
// box); a window without one opens the contents.
class HelpKeyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static void install();
    static int contextOf(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zephra::gui
