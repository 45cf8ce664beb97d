// The nil mechanism's only context token, sent from initiator to acceptor.
//
// Four big-endian 32-bit words (flags, expiry, length of the name, length of its type), then the name's
// display form and the bytes of its name space's OID.
#pragma once

#include <optional>

#include "expiry.h"
#include "handles.h"

namespace wex::sec {

inline constexpr size_t kNilTokenHeaderSize = 4 * sizeof(uint32_t);

struct NilContextToken {
  OM_uint32 flags;
  Expiry expiry;
  NameRef source;
};

// Fills `out` with a new buffer.
OM_uint32 WriteNilToken(const NilContextToken& token, gss_buffer_t out);

// None if the token is cut short or its name cannot be imported. Bytes after its end are ignored.
std::optional<NilContextToken> ReadNilToken(gss_const_buffer_t in);

}  // namespace wex::sec
