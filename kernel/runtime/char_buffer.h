// A growable text that always ends in a NUL. A failed growth is no_memory and leaves it as it was.
#pragma once

#include <string_view>

#include "runtime/memory.h"

namespace wex {

struct wex_CharBuf {
  OwnedString chars;      // null until something is reserved
  uint32_t length = 0;    // before the NUL
  uint32_t capacity = 0;  // with the NUL

  std::string_view text() const { return {chars.get(), length}; }
};

// Makes room for `more` characters beyond the present ones.
bool _wex_CharBufReserve(wex_CharBuf& buffer, size_t more, wex_Error* err);

// `more` must not lie in the buffer.
bool _wex_CharBufAppend(wex_CharBuf& buffer, std::string_view more, wex_Error* err);

wex_CharBuf _wex_CharBufFromChars(std::string_view text, wex_Error* err);

}  // namespace wex
