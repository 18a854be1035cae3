#pragma once
#include <QList>
#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zephra::gui {

// An import dialog while its job runs: the given controls disabled, "Close" turned into
// "Cancel", the wait cursor shown. Everything is put back when the guard goes, on every path
// (failure and exceptions included): controls enabled, "Close", status "Ready", progress at 0,
// normal cursor, then the dialog's own step (`after`).
class ImportRunGuard {
public:
    ImportRunGuard(QList<QWidget*> frozen, QPushButton* close, QLabel* status, QProgressBar* bar,
                   std::function<void()> after = {});
    ~ImportRunGuard();
    ImportRunGuard(const ImportRunGuard&) = delete;
    ImportRunGuard& operator=(const ImportRunGuard&) = delete;

    // The normal cursor again while the closing box is shown.
    void idleCursor();

private:
    QList<QPointer<QWidget>> m_frozen;
    QPointer<QPushButton> m_close;
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_bar;
    std::function<void()> m_after;
    bool m_waitCursor = true;
};

} // namespace zephra::gui
