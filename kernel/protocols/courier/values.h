// Courier's encoding of values.
#pragma once

#include "protocols/common/value_slots.h"

namespace wex::courier {

struct Policy : XdrPolicy {
  using Unit = uint16_t;
  static constexpr bool kShortCounts = true;
  static constexpr bool kEmptyBytesAreNull = false;
};

// Strings are in ISO-8859-1 only.
struct Latin1String {
  static void Output(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Charset expected,
                     wex_Charset actual, wex_Error* err);
  static void Input(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                    wex_Charset* actual, wex_Error* err);
  static uint32_t Size(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                       wex_Charset expected, wex_Charset actual, wex_Error* err);
};

// One unit, which rules out the 32-bit kinds.
uint32_t DiscriminantWidth(wex_TypeKind kind, wex_Error* err);

// A record with the value slots filled.
constexpr wex_Protocol ValueProtocol() {
  wex_Protocol protocol = BigEndianProtocol<Policy>();
  WEX_SET_SLOTS(protocol, string, Latin1String);
  WEX_SET_SLOTS(protocol, union, slots::NarrowDiscriminant<Policy, DiscriminantWidth>);
  // The flag arrives as it was sent.
  protocol.pr_input_optional = [](wex_Call* call, wex_Boolean* present, const wex_Type*, wex_Error* err) {
    BigEndian<Policy>::Get<Policy::Unit>(call, present, err);
  };
  return protocol;
}

}  // namespace wex::courier
