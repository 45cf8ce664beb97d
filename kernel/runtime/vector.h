// A growable array of pointers whose growth may fail: that is no_memory, and leaves the vector as it was.
// It does not own what its elements point to, and takes no lock.
#pragma once

#include <span>

#include "runtime/memory.h"

namespace wex {

struct wex_Vector {
  Owned<void*[]> elements;
  uint32_t capacity = 0;
  uint32_t size = 0;
};

Owned<wex_Vector> _wex_VectorNew(uint32_t capacity, wex_Error* err);
Owned<wex_Vector> _wex_VectorFromSequence(const wex_Vector& other, wex_Error* err);

// Hands each element to `dispose`, if given, before the vector goes.
void _wex_VectorDestroy(Owned<wex_Vector> vector, void (*dispose)(void* element));

// A null vector is empty. The elements stay where they are until the next growth.
inline uint32_t _wex_VectorSize(const wex_Vector* vector) { return vector ? vector->size : 0; }
inline std::span<void*> _wex_VectorElements(const wex_Vector* vector) {
  return {vector ? vector->elements.get() : nullptr, _wex_VectorSize(vector)};
}

bool _wex_VectorReserve(wex_Vector& vector, uint32_t more, wex_Error* err);
bool _wex_VectorAdd(wex_Vector& vector, void* element, wex_Error* err);
// Succeeds without doing anything for a null vector.
bool _wex_VectorAddIfAbsent(wex_Vector* vector, void* element, wex_Error* err);

// Removes every occurrence and keeps the order of the rest.
void _wex_VectorRemove(wex_Vector& vector, const void* element);

// Overwrites the first elements with the other's; any beyond those stay.
bool _wex_VectorAssign(wex_Vector& vector, const wex_Vector& other, wex_Error* err);

}  // namespace wex
