/*
 * Freezes an import dialog on construction: controls disabled, Close relabelled, wait cursor on.
 * Destruction undoes all of it, so each return or exception out of a run leaves the dialog usable
 * again.
 */
#include "gui/imports/ImportRunGuard.h"
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace zephra::gui {

ImportRunGuard::ImportRunGuard(QList<QWidget*> frozen, QPushButton* close, QLabel* status, QProgressBar* bar,
                               std::function<void()> after)
    : m_close(close), m_status(status), m_bar(bar), m_after(std::move(after))
{
    for (QWidget* w : frozen) {
        m_frozen << w;
        w->setEnabled(false);
    }
    if (m_close)
        m_close->setText(QStringLiteral("Cancel"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ImportRunGuard::idleCursor()
{
    // The flag makes the restore happen once, so the single override cursor pushed in the
    // constructor is popped once, whether or not idleCursor ran before the destructor.
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

ImportRunGuard::~ImportRunGuard()
{
    idleCursor();
    for (const QPointer<QWidget>& w : m_frozen)
        if (w)
            w->setEnabled(true);
    if (m_close)
        m_close->setText(QStringLiteral("Close"));
    if (m_status)
        m_status->setText(QStringLiteral("Ready"));
    if (m_bar) {
        m_bar->setRange(0, 100);
        m_bar->setValue(0);
    }
    // The dialog's own step runs last, after the controls are enabled again, so it can set the
    // final state, such as Start disabled again.
    if (m_after)
        m_after();
}

} // namespace zephra::gui
