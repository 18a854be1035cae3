/*
 * Steps forward with wrap-around for at most one full turn; if no other page is visible the walk
 * ends back on the current index.
 */
#include "gui/contacts/PageCycle.h"
#include <QTabWidget>

namespace zephra::gui {

int ShowNextVisiblePage(QTabWidget* pages)
{
    int i = pages->currentIndex();
    for (int step = 0; step < pages->count(); ++step) {
        i = (i + 1) % pages->count();
        if (pages->isTabVisible(i))
            break;
    }
    pages->setCurrentIndex(i);
    return i;
}

} // namespace zephra::gui
