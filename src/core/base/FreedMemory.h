#pragma once

namespace zephra {

// Hands the memory freed so far back to the system (the allocator otherwise keeps it for the
// process, in the pools of the threads that used it), after a big structure such as the main
// grid's groups was let go.
void ReturnFreedMemory();

} // namespace zephra
