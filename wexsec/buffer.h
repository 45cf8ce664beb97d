// Reading the caller's buffers, and making the ones it is given.
//
// Bytes are viewed as std::string_view, text or not. An empty buffer of the library's owns no block.
#pragma once

#include <wex/gssapi.h>

#include <initializer_list>
#include <string_view>

#include "allocation.h"

namespace wex::sec {

// An absent buffer or OID is empty.
inline std::string_view BytesOf(gss_const_buffer_t buffer) {
  if (!buffer || !buffer->value) return {};
  return {static_cast<const char*>(buffer->value), buffer->length};
}
inline std::string_view BytesOf(gss_const_OID oid) {
  if (!oid || !oid->elements) return {};
  return {static_cast<const char*>(oid->elements), oid->length};
}

// Callers differ on whether a text's length counts its NUL, so a text ends at the first one.
inline std::string_view TextOf(gss_const_buffer_t buffer) {
  const std::string_view bytes = BytesOf(buffer);
  return bytes.substr(0, bytes.find('\0'));
}

// Points `out` at a new block holding the pieces, and after them a NUL that the length does not count.
// GSS_S_FAILURE leaves `out` as it was.
OM_uint32 Concatenate(std::initializer_list<std::string_view> pieces, gss_buffer_t out);

// A buffer that the library fills for its own use.
struct OwnedBuffer : gss_buffer_desc {
  OwnedBuffer() : gss_buffer_desc{} {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { _wexgss_Free(value); }
};

}  // namespace wex::sec
