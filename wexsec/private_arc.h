// The arc 1.3.6.1.4.1.32473, under which the built-in mechanism and name spaces have their OIDs.
#pragma once

#include <wex/gssapi.h>

namespace wex::sec {

template <uint8_t... kArcs>
inline constexpr uint8_t kPrivateOIDBytes[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, kArcs...};

// The OID reached from there by `kArcs`, each below 128.
template <uint8_t... kArcs>
constexpr gss_OID_desc PrivateOID() {
  return {sizeof(kPrivateOIDBytes<kArcs...>), const_cast<uint8_t*>(kPrivateOIDBytes<kArcs...>)};
}

}  // namespace wex::sec
