#include "runtime/byte_buffer.h"

#include <algorithm>

namespace wex {

bool ByteBuffer::Grow(uint64_t more, wex_Error* err) {
  constexpr uint64_t kSmallestBlock = 64;
  if (more > UINT32_MAX - size_) return Raise(err, kNoMemory, UINT32_MAX);
  const uint64_t doubled = std::clamp<uint64_t>(uint64_t{capacity_} * 2, kSmallestBlock, UINT32_MAX);
  const uint64_t capacity = std::max(size_ + more, doubled);
  if (!Reallocate(block_, capacity, err)) return false;
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace wex
