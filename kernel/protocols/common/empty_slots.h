// Slots for what an encoding leaves unsaid.
#pragma once

#include <wex/protocol.h>

#include <tuple>

#include "runtime/error.h"

namespace wex {

// Fits any slot that ends with the error record, and succeeds with a result of 0:
//
//   protocol.pr_end_array = DoNothing;
template <class Result, class... Arguments>
Result DoNothing(Arguments... arguments) {
  Succeed(std::get<sizeof...(Arguments) - 1>(std::tuple(arguments...)));
  return Result();
}

// Arrays are their members and no more, and no constructed value has a mark or an end. Records need no slots.
constexpr void SetEmptyStructureSlots(wex_Protocol& protocol) {
  protocol.pr_output_sequence_mark = protocol.pr_input_sequence_mark = DoNothing;
  protocol.pr_output_array = DoNothing;
  protocol.pr_size_of_array = DoNothing;
  protocol.pr_input_array = DoNothing;
  protocol.pr_end_sequence = protocol.pr_end_array = protocol.pr_end_union = DoNothing;
}

}  // namespace wex
