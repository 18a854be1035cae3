#pragma once

class QTabWidget;

namespace zephra::gui {

// "&Next" on a form with pages: brings the next visible page to the front, wrapping from the
// last to the first and skipping hidden pages. Returns the page now in front.
int ShowNextVisiblePage(QTabWidget* pages);

} // namespace zephra::gui
