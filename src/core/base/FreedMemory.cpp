/*
 * Asks glibc's allocator to release free heap memory; elsewhere does nothing.
 */
#include "core/base/FreedMemory.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zephra {

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zephra
