// When a credential or a context ends.
#pragma once

#include <wex/gssapi.h>

#include <algorithm>
#include <ctime>

namespace wex::sec {

// Seconds since 1970. "Never" is the largest value, so the earlier of two is their minimum.
using Expiry = uint32_t;
inline constexpr Expiry kNever = 0xFFFFFFFF;

inline uint64_t Now() { return static_cast<uint64_t>(std::time(nullptr)); }

// A request for 0 seconds takes the default, which is no limit. A finite request stays finite.
inline Expiry ExpiryAfter(OM_uint32 seconds) {
  if (seconds == 0 || seconds == GSS_C_INDEFINITE) return kNever;
  return static_cast<Expiry>(std::min<uint64_t>(Now() + seconds, kNever - 1));
}

// 0 once the time has come.
inline OM_uint32 SecondsLeft(Expiry expiry) {
  if (expiry == kNever) return GSS_C_INDEFINITE;
  const uint64_t now = Now();
  return expiry > now ? static_cast<OM_uint32>(expiry - now) : 0;
}

}  // namespace wex::sec
