// Which kinds of message of a method have carried a long run, in the bits of `wex_Method::sized_first`: one
// for requests, one for replies. A protocol that can send such a message better once its size is known
// notes a run as it writes one, by what counts as long for it (a kilobyte or more for most, more where
// gathering a shorter run with the other values costs less than sizing them), and sizes the later messages
// of the method and kind first.
#pragma once

#include <wex/call.h>

#include <atomic>
#include <cstdint>

#include "core/types/class.h"
#include "protocols/common/at_once.h"

namespace wex {

// The call's kind of message: requests on a client, replies on a server.
inline uint8_t LongRunBit(const wex_Call& call) { return call.ca_flags.incoming ? 2 : 1; }

inline bool HasCarriedLongRuns(const wex_Method& method, const wex_Call& call) {
  return (std::atomic_ref<uint8_t>(method.sized_first).load(std::memory_order_relaxed) & LongRunBit(call)) !=
         0;
}

inline void NoteLongRun(const wex_Call& call) {
  if (call.ca_method && !HasCarriedLongRuns(*call.ca_method, call))
    std::atomic_ref<uint8_t>(call.ca_method->sized_first)
        .fetch_or(LongRunBit(call), std::memory_order_relaxed);
}

// For a protocol that needs no sizes: whether the call's message is sized all the same, since its method's
// messages of the kind have carried long runs. That is a fast road: on the slow one nothing is sized, so that
// the sizes and sends traced are as they always were.
[[gnu::always_inline]] inline bool SizedForLongRuns(const wex_Call& call) {
  const wex_Method* method = call.ca_method;
  return method && HasCarriedLongRuns(*method, call) && MessagesAtOnce();
}
[[gnu::always_inline]] inline void SizeForLongRuns(wex_Call* call) {
  call->ca_flags.sizes_later = !SizedForLongRuns(*call);
}

}  // namespace wex
