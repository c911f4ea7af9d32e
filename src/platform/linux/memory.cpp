// glibc keeps freed memory in its arenas; malloc_trim gives back the free pages of every arena,
// not only the top of the main heap.
#include "platform/memory.h"

#include <malloc.h>

namespace brindlemoor::platform {

void ReleaseFreedMemory() { (void)malloc_trim(0); }

}  // namespace brindlemoor::platform
