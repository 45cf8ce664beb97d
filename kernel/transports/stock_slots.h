// What kinds of transport have in common: two sizes, and slots for the operations that a kind refuses or has
// no work for.
#pragma once

#include <wex/transport.h>

#include <cstring>
#include <tuple>

#include "runtime/error.h"

namespace wex {

// A write of this many bytes goes around the output buffer.
inline constexpr uint32_t kBulkWrite = 1024;

// What a write leaves free in the output buffer, so that the next value can be encoded in place.
inline constexpr uint32_t kSpareRoom = WEX_TRANSPORT_WINDOW;

// Removes from the output buffer its first `count` bytes, which have been passed on.
inline void DropOutput(wex_Transport* t, uint32_t count) {
  t->tr_out_next -= count;
  if (count > 0) std::memmove(t->tr_out_buff, t->tr_out_buff + count, t->tr_out_next);
}

// Fits any slot of a transport class, and fails with internal:
//
//   .tc_end_message = Refusal<internal_minor::kNotBoundaried>{},
template <uint32_t kMinor>
struct Refusal {
  template <class Result, class... Arguments>
  using Slot = Result (*)(Arguments...);

  template <class Result, class... Arguments>
  static Result Refuse(Arguments... arguments) {
    Raise(std::get<sizeof...(Arguments) - 1>(std::tie(arguments...)), kInternal, kMinor);
    if constexpr (std::is_same_v<Result, wex_ReadHeaderResultCode>) return wex_header_error;
    return Result{};
  }

  template <class Result, class... Arguments>
  constexpr operator Slot<Result, Arguments...>() const {
    return Refuse<Result, Arguments...>;
  }
};

inline constexpr Refusal<internal_minor::kNotBoundaried> kRefuseMessages;
inline constexpr Refusal<internal_minor::kCannotResend> kRefuseResend;

// For a transport or a mooring that has nothing to push, interrupt, disable or enable.
template <class Self>
wex_Boolean NothingToDo(Self* /*self*/, wex_Error* err) {
  return Succeed(err);
}

// For a mooring or a creator whose need of descriptors never varies.
template <int32_t kCount, class Self>
int32_t FixedDescriptors(Self* /*self*/, wex_Boolean /*purpose*/) {
  return kCount;
}

// Fails a tc_begin_message.
inline wex_ReadHeaderResultCode RefuseToBegin(wex_Error* err, wex_ErrorType type, uint32_t minor,
                                              Where where = {}) {
  Raise(err, type, minor, where);
  return wex_header_error;
}

}  // namespace wex
