// Filling a protocol's value slots, three to a kind.
#pragma once

#include <wex/protocol.h>

// Fills the three slots of a kind from a class that has Output, Input and Size.
#define WEX_SET_SLOTS(protocol, kind, ...)                                                             \
  ((protocol).pr_output_##kind = __VA_ARGS__::Output, (protocol).pr_input_##kind = __VA_ARGS__::Input, \
   (protocol).pr_size_of_##kind = __VA_ARGS__::Size)

namespace wex::slots {

// The three slots of a kind, as procedures that are there already.
template <auto kOutput, auto kInput, auto kSize>
struct Given {
  static constexpr auto Output = kOutput;
  static constexpr auto Input = kInput;
  static constexpr auto Size = kSize;
};

}  // namespace wex::slots
