#pragma once
// Giving freed heap memory back to the system. An allocator keeps the memory of freed blocks for
// reuse; after one large answer has come and gone, that can leave the process tens of megabytes
// larger than it needs to be for as long as it runs.

namespace brindlemoor::platform {

// Hands the heap's free memory back to the system where the allocator can. Costs a pass over
// the heap (milliseconds for a large one): for after a burst of large allocations was freed,
// not for every call.
void ReleaseFreedMemory();

}  // namespace brindlemoor::platform
