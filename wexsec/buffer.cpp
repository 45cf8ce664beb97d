#include "buffer.h"

#include <algorithm>

#include "entry.h"

namespace wex::sec {

OM_uint32 Concatenate(std::initializer_list<std::string_view> pieces, gss_buffer_t out) {
  size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();

  char* block = nullptr;
  if (length > 0) {
    block = static_cast<char*>(_wexgss_Malloc(length + 1));
    if (!block) return GSS_S_FAILURE;
    char* next = block;
    for (const std::string_view piece : pieces) next = std::copy(piece.begin(), piece.end(), next);
    *next = '\0';
  }
  *out = {length, block};
  return GSS_S_COMPLETE;
}

}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
  if (const OM_uint32 missing = MissingPointer({}, {buffer})) return missing;
  Enter(minor);
  // Callers mark a descriptor unused by its length alone, so the value of an empty one may be anything.
  if (buffer->length > 0) _wexgss_Free(buffer->value);
  Clear(buffer);
  return GSS_S_COMPLETE;
}
