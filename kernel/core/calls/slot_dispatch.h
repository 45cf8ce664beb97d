// How a marshalling entry point checks its call and reaches the slot of the connection's protocol.
// These run once for every value, so the usual path is a test of a flag and a jump.
#pragma once

#include <wex/marshal.h>

#include "core/connections/connection.h"
#include "runtime/error.h"

namespace wex {

// The checks raise when they are false, and leave `err` alone otherwise.

[[gnu::noinline, gnu::cold]] inline void Interrupted(wex_Error* err, Where where = {}) {
  Raise(err, kInterrupted, 0, where);
}

inline bool Uninterrupted(const wex_Call* call, wex_Error* err, Where where = {}) {
  if (!call->ca_flags.interrupted) [[likely]]
    return true;
  Interrupted(err, where);
  return false;
}

inline bool Connected(const wex_Call* call, wex_Error* err, Where where = {}) {
  return call->ca_connection || Raise(err, kBadParam, bad_param_minor::kInvalid, where);
}

inline bool WithinLimit(uint32_t length, uint32_t limit, wex_Error* err, Where where = {}) {
  return limit == 0 || length <= limit || Raise(err, kBadParam, bad_param_minor::kTooLong, where);
}

// Whether a size must be worked out. When it need not be, it is 0 with success.
inline bool WantsSize(const wex_Call* call, wex_Error* err) {
  if (!call->ca_flags.interrupted && ProtocolOf(call).pr_sizing_required) return true;
  Succeed(err);
  return false;
}

// An output or an input: a jump to the slot, and a raise out of line for a call that has been interrupted.
template <auto kSlot, class... Arguments>
void Transfer(wex_Call* call, wex_Error* err, Arguments... arguments) {
  if (call->ca_flags.interrupted) [[unlikely]]
    return Interrupted(err);
  (ProtocolOf(call).*kSlot)(call, arguments..., err);
}

template <auto kSlot, class... Arguments>
uint32_t SizeOf(wex_Call* call, wex_Error* err, Arguments... arguments) {
  if (!WantsSize(call, err)) return 0;
  const uint32_t size = (ProtocolOf(call).*kSlot)(call, arguments..., err);
  return Ok(err) ? size : 0;
}

}  // namespace wex
