/*
 * Moves the handling of SIGTERM and SIGHUP out of signal context. The handler writes the signal
 * number as one byte into a process-wide pipe, and a QSocketNotifier on the read end runs readPipe
 * in the event loop, which emits endRequested.
 */
#include "gui/shell/SignalWatcher.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zephra::gui {
namespace {
int g_signalPipe[2] = {-1, -1};

extern "C" void zephraOnEndSignal(int signalNumber)
{
    // errno is saved and restored, so the code the signal interrupted keeps its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    // The pipe is made once per process and shared by later watchers; if pipe2 fails, neither a
    // notifier nor a handler is set up and isWatching stays false.
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_signalPipe[0] = g_signalPipe[1] = -1;
            return;
        }
    }
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action = {};
    action.sa_handler = zephraOnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    int last = 0;
    // The read end is non-blocking, so the loop drains every queued byte and stops once the pipe
    // is empty; of several signals only the last is reported.
    while (::read(g_signalPipe[0], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        Q_EMIT endRequested(last);
}

} // namespace zephra::gui
