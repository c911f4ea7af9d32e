#pragma once
// Byte buffers. SecretBytes wipes its memory whenever it is released or reallocated, so key
// material never lingers in freed memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::base {

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not drop as a dead store.
void secureZero(void* data, std::size_t size);

using Bytes = std::vector<std::uint8_t>;

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    secureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const {
    return true;
  }
};

using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
template <class Buffer = Bytes>
Buffer toBuffer(std::span<const std::uint8_t> bytes) {
  return Buffer(bytes.begin(), bytes.end());
}

}  // namespace brindlemoor::base
