// The C runtime's heap and the process heap each keep freed blocks; both are compacted, which
// decommits their free pages.
#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace brindlemoor::platform {

void ReleaseFreedMemory() {
  (void)_heapmin();
  (void)HeapCompact(GetProcessHeap(), 0);
}

}  // namespace brindlemoor::platform
