// Memory from the kernel's allocator, and the vector blocks that are made of it.
#pragma once

#include <algorithm>
#include <memory>
#include <new>

#include "errors.h"

namespace wex::lisp {

struct Freer {
  void operator()(void* block) const { wex_free(block); }
};

template <class T>
using Owned = std::unique_ptr<T, Freer>;

// Room for `count` elements; null with no_memory.
template <class T>
Owned<T> Allocate(size_t count, wex_Error* err, Where where = {}) {
  return Owned<T>(static_cast<T*>(wex_full_MallocE(count * sizeof(T), err, where.file, where.line)));
}

// These run the memory failure action rather than fail.

template <class T>
T* MustAllocate(size_t count, Where where = {}) {
  return static_cast<T*>(wex_full_must_malloc(count * sizeof(T), where.file, where.line));
}

template <class T>
T* MustCreate(T value, Where where = {}) {
  return new (MustAllocate<T>(1, where)) T(std::move(value));
}

template <class T>
T* MustCopy(const T* elements, size_t count, Where where = {}) {
  T* copy = MustAllocate<T>(count, where);
  std::copy_n(elements, count, copy);
  return copy;
}

// Takes over the elements.
inline LispVectorBlock* NewBlock(void* elements = nullptr, uint32_t count = 0, Where where = {}) {
  return MustCreate(LispVectorBlock{elements, count}, where);
}

inline uint32_t CountOf(const LispVectorBlock* block) { return block ? block->count : 0; }

template <class Element>
Element* DataOf(const LispVectorBlock* block) {
  return block ? static_cast<Element*>(block->data) : nullptr;
}

template <class Element>
uint32_t CopyOut(const LispVectorBlock* block, Element* destination) {
  std::copy_n(DataOf<Element>(block), CountOf(block), destination);
  return CountOf(block);
}

}  // namespace wex::lisp
