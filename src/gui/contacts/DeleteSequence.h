#pragma once
#include <QString>
#include <functional>

namespace zephra::gui {

// The last steps of every delete: the "Confirm" question (No is the default), then the
// deletion under the hourglass. The cursor comes back and `refresh` runs whatever happens;
// a failure is reported in an error box. Returns true when the rows were deleted.
bool RunDeleteSequence(const QString& question, const std::function<void()>& remove,
                       const std::function<void()>& refresh = {});

} // namespace zephra::gui
