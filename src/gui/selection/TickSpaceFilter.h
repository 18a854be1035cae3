#pragma once
#include <QObject>

class QAbstractItemView;

namespace zephra::gui {

// Space in a grid of whole-row selection flips the tick in the first column of the current
// row, as a click on the box does.
class TickSpaceFilter : public QObject {
    Q_OBJECT
public:
    static void install(QAbstractItemView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace zephra::gui
