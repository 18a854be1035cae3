#pragma once
#include <functional>

namespace zephra {

// Runs `work` on a thread of its own and returns when it has finished, letting the calling
// thread's events through meanwhile (a window stays responsive, repaints and can take a
// Cancel click). Signals a long job emits on the worker reach the window queued. An exception
// thrown by `work` is thrown again here. Work that uses the database opens its own connection.
void RunOnWorkerThread(const std::function<void()>& work);

} // namespace zephra
