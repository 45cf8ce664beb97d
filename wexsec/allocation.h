// The library's memory: the C runtime's allocator behind owning pointers. Running out is never fatal here;
// it shows as a null pointer, and to the caller as GSS_S_FAILURE.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>

namespace wex::sec {

inline void* _wexgss_Malloc(size_t size) { return std::malloc(size); }
inline void _wexgss_Free(void* block) { std::free(block); }

// Resizes an array of plain values. On failure the array stays as it was.
template <class T>
[[nodiscard]] bool _wexgss_Realloc(T*& array, size_t count) {
  void* block = std::realloc(array, count * sizeof(T));
  if (block) array = static_cast<T*>(block);
  return block != nullptr;
}

template <class T>
void Delete(T* record) {
  if (record) std::destroy_at(record);
  _wexgss_Free(record);
}

struct Deleter {
  template <class T>
  void operator()(T* record) const {
    Delete(record);
  }
};

template <class T>
using Owned = std::unique_ptr<T, Deleter>;

template <class T, class... Args>
Owned<T> New(Args&&... args) {
  void* block = _wexgss_Malloc(sizeof(T));
  return Owned<T>(block ? new (block) T{std::forward<Args>(args)...} : nullptr);
}

}  // namespace wex::sec
