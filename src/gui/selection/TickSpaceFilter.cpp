/*
 * Makes Space toggle the tick in column 0 of a view's current row. install creates one filter
 * object per view, parented to the view so it is deleted with it.
 */
#include "gui/selection/TickSpaceFilter.h"
#include <QAbstractItemView>
#include <QKeyEvent>

namespace zephra::gui {

void TickSpaceFilter::install(QAbstractItemView* view)
{
    view->installEventFilter(new TickSpaceFilter(view));
}

bool TickSpaceFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        const QModelIndex current = view ? view->currentIndex() : QModelIndex();
        // If watched is not an item view or has no current index, Space passes on unchanged.
        if (current.isValid()) {
            const QModelIndex tick = current.siblingAtColumn(0);
            // Anything other than Checked, including partly checked or no data, counts as off and
            // becomes Checked.
            const bool on = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            view->model()->setData(tick, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zephra::gui
