// Courier's encoding of values.
#pragma once

#include "protocols/common/value_slots.h"

namespace wex::courier {

struct Policy : XdrPolicy {
  using Unit = uint16_t;
  static constexpr bool kShortCounts = true;
  static constexpr bool kEmptyBytesAreNull = false;
  static constexpr bool Carries(wex_Charset expected, wex_Charset actual) {
    return expected == wex_charset_latin1 && actual == wex_charset_latin1;
  }
};

// One unit, which rules out the 32-bit kinds.
inline uint32_t DiscriminantWidth(wex_TypeKind kind, wex_Error* err) {
  if (kind == wex_cardinal_tk || kind == wex_integer_tk)
    return Raise(err, kImpLimit, imp_limit_minor::kDiscriminantWidth);
  Succeed(err);
  return sizeof(Policy::Unit);
}

// A record with the value slots filled.
constexpr wex_Protocol ValueProtocol() {
  wex_Protocol protocol = BigEndianProtocol<Policy>();
  WEX_SET_SLOTS(protocol, union, slots::NarrowDiscriminant<Policy, DiscriminantWidth>);
  // The flag arrives as it was sent.
  protocol.pr_input_optional = [](wex_Call* call, wex_Boolean* present, const wex_Type*, wex_Error* err) {
    BigEndian<Policy>::Get<Policy::Unit>(call, present, err);
  };
  return protocol;
}

}  // namespace wex::courier
