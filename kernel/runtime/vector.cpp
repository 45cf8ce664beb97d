/*
 * Grows, fills and compacts arrays of pointers. Adding and copying both go through one reservation
 * step, the only place here that reallocates `elements` or changes `capacity`. Slots are written
 * and `size` is moved only after that step succeeds, so a failure leaves the vector unchanged.
 */
#include "runtime/vector.h"

#include <algorithm>

namespace wex {

Owned<wex_Vector> _wex_VectorNew(uint32_t capacity, wex_Error* err) {
  Owned<wex_Vector> vector = New<wex_Vector>(err);
  // A capacity of 0 still gets room for one element, so a new vector has a block of its own.
  if (!vector || !_wex_VectorReserve(*vector, std::max(capacity, 1U), err)) return nullptr;
  return vector;
}

Owned<wex_Vector> _wex_VectorFromSequence(const wex_Vector& other, wex_Error* err) {
  Owned<wex_Vector> vector = _wex_VectorNew(other.size, err);
  if (!vector || !_wex_VectorAssign(*vector, other, err)) return nullptr;
  return vector;
}

void _wex_VectorDestroy(Owned<wex_Vector> vector, void (*dispose)(void*)) {
  if (!dispose) return;
  for (void* element : _wex_VectorElements(vector.get())) dispose(element);
}

bool _wex_VectorReserve(wex_Vector& vector, uint32_t more, wex_Error* err) {
  // `size` never exceeds `capacity`, so the subtraction cannot wrap, whereas `size + more` could
  // in 32 bits.
  if (more <= vector.capacity - vector.size) return Succeed(err);
  // With capacity and size 4, one more gives max(8, 5) = 8 and ten more give max(8, 14) = 14.
  const uint64_t capacity = std::max(uint64_t{vector.capacity} * 2, uint64_t{vector.size} + more);
  if (capacity > UINT32_MAX) return Raise(err, kNoMemory);
  if (!Reallocate(vector.elements, capacity, err)) return false;
  vector.capacity = static_cast<uint32_t>(capacity);
  return true;
}

bool _wex_VectorAdd(wex_Vector& vector, void* element, wex_Error* err) {
  if (!_wex_VectorReserve(vector, 1, err)) return false;
  vector.elements[vector.size++] = element;
  return true;
}

bool _wex_VectorAddIfAbsent(wex_Vector* vector, void* element, wex_Error* err) {
  const std::span<void*> elements = _wex_VectorElements(vector);
  if (!vector || std::find(elements.begin(), elements.end(), element) != elements.end()) return Succeed(err);
  return _wex_VectorAdd(*vector, element, err);
}

void _wex_VectorRemove(wex_Vector& vector, const void* element) {
  const std::span<void*> elements = _wex_VectorElements(&vector);
  // Removing a from {a, b, a, c} moves b and c to the front and sets the size to 2. The capacity
  // stays.
  vector.size =
      static_cast<uint32_t>(std::remove(elements.begin(), elements.end(), element) - elements.begin());
}

bool _wex_VectorAssign(wex_Vector& vector, const wex_Vector& other, wex_Error* err) {
  // The size never shrinks: 5 elements assigned from 3 stay 5 and reserve nothing, while 2
  // assigned from 5 reserve 3 more.
  const uint32_t size = std::max(vector.size, other.size);
  if (!_wex_VectorReserve(vector, size - vector.size, err)) return false;
  std::copy_n(other.elements.get(), other.size, vector.elements.get());
  vector.size = size;
  return true;
}

}  // namespace wex
