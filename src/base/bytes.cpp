#include "base/bytes.h"

#include <cstring>

namespace brindlemoor::base {

void secureZero(void* data, std::size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The empty statement claims to read the memory, so the stores above cannot be removed as
  // dead even when the buffer is freed right after.
  asm volatile("" : : "r"(data) : "memory");
}

}  // namespace brindlemoor::base
