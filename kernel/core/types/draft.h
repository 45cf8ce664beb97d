// The memory of a definition. Once it is kept it is never freed, not even when a later definition replaces
// it, so what a reader took from a type stays good without a lock.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "runtime/memory.h"

namespace wex {

// Gathers the blocks of one definition and frees them all unless it is kept. After the first failure, which
// is left in `err`, every request gives nothing. The caller holds wex_otmu and has one draft at a time.
class Draft {
 public:
  explicit Draft(wex_Error* err);
  Draft(const Draft&) = delete;
  Draft& operator=(const Draft&) = delete;
  ~Draft();

  // Null is copied as null.
  const char* Copy(const char* text);
  const char* Copy(std::string_view text);

  // Value-initialised.
  template <class T>
  std::span<T> Array(size_t count) {
    T* first = count > 0 ? static_cast<T*>(Block(count * sizeof(T[1]))) : nullptr;
    if (!first) return {};
    std::uninitialized_value_construct_n(first, count);
    return {first, count};
  }

  template <class T>
  std::span<T> CopyArray(const T* values, size_t count) {
    const std::span<T> copy = Array<T>(count);
    std::copy_n(values, copy.size(), copy.begin());
    return copy;
  }

  template <class T>
  T* Record() {
    return Array<T>(1).data();
  }

  // False, keeping nothing, when a request has failed.
  [[nodiscard]] bool Keep();

 private:
  void* Block(uint64_t size);

  wex_Error* err_;
  size_t kept_;  // how many of the process's blocks outlast this draft
};

}  // namespace wex
