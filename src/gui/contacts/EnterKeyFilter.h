#pragma once
#include <QObject>

class QWidget;

namespace zephra::gui {

// The keyboard rule of every form: a typed Enter moves to the next control as Tab would and
// never presses a default button. Memos (multi-line text) keep Enter for line breaks, and
// grids keep it for their own action.
class EnterKeyFilter : public QObject {
    Q_OBJECT
public:
    // Watches `root` and every widget inside it (call after the controls are built).
    static void install(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace zephra::gui
