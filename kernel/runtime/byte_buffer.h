// A growable block of bytes whose allocation may fail: the container for data whose size a peer chooses.
#pragma once

#include <cstring>
#include <utility>

#include "runtime/memory.h"

namespace wex {

// A failed growth is no_memory and leaves the buffer as it was. Sizes stay within 32 bits.
class ByteBuffer {
 public:
  constexpr ByteBuffer() = default;
  // Takes over a block that holds `size` bytes, and has room for `capacity`.
  ByteBuffer(OwnedBytes block, uint32_t size) : ByteBuffer(std::move(block), size, size) {}
  ByteBuffer(OwnedBytes block, uint32_t size, uint32_t capacity)
      : block_(std::move(block)), size_(size), capacity_(capacity) {}
  ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  uint8_t* data() { return block_.get(); }
  const uint8_t* data() const { return block_.get(); }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  Bytes bytes() const { return {data(), size_}; }
  std::string_view text() const { return AsText(bytes()); }

  // Makes room for `more` bytes beyond the present ones.
  bool Reserve(uint64_t more, wex_Error* err) {
    return more <= capacity_ - size_ ? Succeed(err) : Grow(more, err);
  }

  // The room that a read may fill, and the count of it that was filled.
  std::span<uint8_t> room() { return {data() + size_, capacity_ - size_}; }
  void Commit(size_t count) { size_ += static_cast<uint32_t>(count); }

  // `more` must not lie in this buffer.
  bool Append(Bytes more, wex_Error* err) {
    if (!Reserve(more.size(), err)) return false;
    if (!more.empty()) std::memcpy(data() + size_, more.data(), more.size());
    Commit(more.size());
    return true;
  }
  bool Append(std::string_view more, wex_Error* err) { return Append(AsBytes(more), err); }

  // These keep the block. The count must not exceed the size.
  void Clear() { size_ = 0; }
  void Truncate(uint32_t size) { size_ = size; }

  // Gives the block away (null if there never was one) and leaves the buffer empty.
  OwnedBytes Release() {
    size_ = capacity_ = 0;
    return std::move(block_);
  }

 private:
  bool Grow(uint64_t more, wex_Error* err);

  OwnedBytes block_;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace wex
