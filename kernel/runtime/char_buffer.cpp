#include "runtime/char_buffer.h"

#include <algorithm>

namespace wex {

bool _wex_CharBufReserve(wex_CharBuf& buffer, size_t more, wex_Error* err) {
  if (more >= UINT32_MAX - buffer.length) return Raise(err, kNoMemory, UINT32_MAX);
  const uint64_t needed = buffer.length + more + 1;
  if (needed <= buffer.capacity) return Succeed(err);
  const uint64_t capacity =
      std::clamp<uint64_t>(uint64_t{buffer.capacity} + buffer.capacity / 2, needed, UINT32_MAX);
  if (!Reallocate(buffer.chars, capacity, err)) return false;
  buffer.capacity = static_cast<uint32_t>(capacity);
  buffer.chars[buffer.length] = '\0';
  return true;
}

bool _wex_CharBufAppend(wex_CharBuf& buffer, std::string_view more, wex_Error* err) {
  if (!_wex_CharBufReserve(buffer, more.size(), err)) return false;
  *std::copy(more.begin(), more.end(), &buffer.chars[buffer.length]) = '\0';
  buffer.length += static_cast<uint32_t>(more.size());
  return true;
}

wex_CharBuf _wex_CharBufFromChars(std::string_view text, wex_Error* err) {
  wex_CharBuf buffer;
  _wex_CharBufAppend(buffer, text, err);
  return buffer;
}

}  // namespace wex
