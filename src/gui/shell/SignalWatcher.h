#pragma once
#include <QObject>

class QSocketNotifier;

namespace zephra::gui {

// Turns SIGTERM and SIGHUP (a logout, a shutdown, `kill`) into a signal of the event loop, so
// that the program ends by its normal shutdown path. The handler only writes one byte to a
// pipe; everything else runs on the window thread.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void endRequested(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zephra::gui
