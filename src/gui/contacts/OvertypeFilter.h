#pragma once
#include <QObject>

class QLineEdit;

namespace zephra::gui {

// Overtype typing for single-line text fields: a typed character replaces the character
// after the cursor, unless the Insert toggle is on, the key is Backspace or text is selected.
// The Insert key flips the process-wide toggle (off at start: the fields overtype).
class OvertypeFilter : public QObject {
    Q_OBJECT
public:
    static OvertypeFilter* instance();
    static void install(QLineEdit* edit);
    static bool insertOn();
    static void setInsertOn(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace zephra::gui
