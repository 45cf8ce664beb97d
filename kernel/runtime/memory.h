// Owning pointers and standard containers over the kernel's allocator.
//
// What crosses the C interface, or has a size that a peer chooses, is Owned and fails with no_memory.
// Small private collections use the containers, whose allocation must succeed.
#pragma once

#include <wex/memory.h>

#include <deque>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/error.h"

namespace wex {

using Bytes = std::span<const uint8_t>;

inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline void Free(const void* block, Where where = {}) {
  wex_full_free(const_cast<void*>(block), where.file, where.line);
}

template <class T>
void Delete(T* record, Where where = {}) {
  if (record) std::destroy_at(record);
  Free(record, where);
}

struct Deleter {
  template <class T>
  void operator()(T* record) const {
    Delete(record);
  }
};

// One record, or (as Owned<T[]>) a run of plain values.
template <class T>
using Owned = std::unique_ptr<T, Deleter>;
using OwnedString = Owned<char[]>;
using OwnedBytes = Owned<uint8_t[]>;

// Never null on success, even for 0 bytes. A size beyond 32 bits is no_memory.
void* AllocateBytes(uint64_t size, wex_Error* err, Where where = {});

// The bytes of `count` values; a product that might wrap is one that no allocation accepts.
template <class T>
constexpr uint64_t SizeOfRun(uint64_t count) {
  return count > UINT32_MAX ? UINT64_MAX : count * sizeof(T[1]);
}

// Room for `count` values, not initialised.
template <class T>
Owned<T[]> Allocate(uint64_t count, wex_Error* err, Where where = {}) {
  static_assert(std::is_trivially_copyable_v<T>);
  return Owned<T[]>(static_cast<T*>(AllocateBytes(SizeOfRun<T>(count), err, where)));
}

// Moves the block to one of `size` bytes, under the same rules; a failure leaves it as it was.
void* ReallocateBytes(void* block, uint64_t size, wex_Error* err, Where where = {});

inline constexpr size_t kPageSize = 4096;
// A run that sockets move in bulk, and whose block is placed for it.
inline constexpr size_t kLongRun = size_t{64} * 1024;

// For a block that a socket may send from or receive into in bulk. The kernel's copy between its own buffers,
// which begin at pages, and memory that lies 1 to 31 bytes after them, modulo a page, runs at a tenth of its
// speed on some processors; a block that begins a page is clear of that for any head of up to a page less 32
// bytes before it on the way in, and of 32 bytes or more on the way out. Moves `block` to a new one of `size`
// bytes that begins a page, with its first `kept` bytes; a failure changes nothing. The last such block of a
// long run's size that was freed serves again, if it is large enough, so that its pages need not be mapped
// anew.
bool ReallocateAtPage(OwnedBytes& block, uint32_t kept, uint64_t size, wex_Error* err, Where where = {});
inline bool IsPageStart(const void* block) { return reinterpret_cast<uintptr_t>(block) % kPageSize == 0; }
// The bytes that a block of the kernel's allocator holds, which may be more than were asked for.
size_t Capacity(const void* block);

// Makes `values` (which may be null) a run of `count`, keeping what it held. A failure changes nothing.
template <class T>
bool Reallocate(Owned<T[]>& values, uint64_t count, wex_Error* err, Where where = {}) {
  static_assert(std::is_trivially_copyable_v<T>);
  void* moved = ReallocateBytes(values.get(), SizeOfRun<T>(count), err, where);
  if (!moved) return false;
  std::ignore = values.release();
  values.reset(static_cast<T*>(moved));
  return true;
}

// Lets the variadic New learn its caller's place from the error argument.
struct ErrorAt {
  ErrorAt(wex_Error* record, Where place = {}) : err(record), where(place) {}
  wex_Error* err;
  Where where;
};

template <class T, class... Args>
Owned<T> New(ErrorAt at, Args&&... args) {
  void* block = AllocateBytes(sizeof(T), at.err, at.where);
  return Owned<T>(block ? new (block) T{std::forward<Args>(args)...} : nullptr);
}

// As New, where running out of memory is the memory failure action.
template <class T, class... Args>
Owned<T> MustNew(Args&&... args) {
  return Owned<T>(new (wex_full_must_malloc(sizeof(T), __FILE__, __LINE__)) T{std::forward<Args>(args)...});
}

// The text and a NUL.
OwnedString CopyString(std::string_view text, wex_Error* err, Where where = {});

template <class T>
struct Allocator {
  using value_type = T;
  constexpr Allocator() = default;
  template <class U>
  constexpr Allocator(const Allocator<U>& /*other*/) {}
  T* allocate(size_t count) {
    return static_cast<T*>(wex_full_must_malloc(count * sizeof(T[1]), __FILE__, __LINE__));
  }
  void deallocate(T* block, size_t /*count*/) { Free(block); }
  friend bool operator==(Allocator, Allocator) { return true; }
};

// A record shared by its owners, where running out of memory is the memory failure action.
template <class T, class... Args>
std::shared_ptr<T> MustNewShared(Args&&... args) {
  return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
}

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

// Hashes every kind of text alike, so that a table keyed by String is searched with a string_view.
template <class Key>
struct Hash : std::hash<Key> {};
template <>
struct Hash<String> : std::hash<std::string_view> {
  using is_transparent = void;
};

template <class T>
using List = std::vector<T, Allocator<T>>;
template <class T>
using Queue = std::deque<T, Allocator<T>>;
template <class Key, class Value, class Hasher = Hash<Key>>
using Map = std::unordered_map<Key, Value, Hasher, std::equal_to<>, Allocator<std::pair<const Key, Value>>>;
template <class Key, class Hasher = Hash<Key>>
using Set = std::unordered_set<Key, Hasher, std::equal_to<>, Allocator<Key>>;

// A constinit global of a type that needs a constructor: made on first use, under whichever mutex guards
// it, and never destroyed.
template <class T>
class Lazy {
 public:
  T& operator*() { return *(value_ ? value_ : value_ = new (storage_) T()); }
  T* operator->() { return &**this; }

 private:
  T* value_ = nullptr;
  alignas(T) std::byte storage_[sizeof(T)] = {};
};

}  // namespace wex
