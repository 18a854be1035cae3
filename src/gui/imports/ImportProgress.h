#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace zephra {
class LongJob;
}

namespace zephra::gui {

// Shows a long import job's progress in a dialog's status text and progress bar, and lets
// the window repaint and take the Cancel click while the job runs on the user-interface
// thread (events are let through at most every 50 ms).
class ImportProgress : public QObject {
    Q_OBJECT
public:
    ImportProgress(LongJob& job, QLabel* status, QProgressBar* bar, QObject* parent = nullptr);
    void show(qint64 done, qint64 total, const QString& text);

private:
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_bar;
    QElapsedTimer m_pump;
};

// The closing box of an import run: the summary when it went through, else why nothing changed.
void ShowImportOutcome(bool ok, bool cancelled, const QString& summary, const QString& fault);

} // namespace zephra::gui
