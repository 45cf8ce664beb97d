// The sizes of the values of a message between kernels. Each is counted as its writer writes it, so that a
// size and the bytes written cannot disagree.
#pragma once

#include <wex/call.h>
#include <wex/transport.h>

#include <tuple>
#include <utility>

#include "protocols/common/slot_sets.h"
#include "runtime/error.h"

namespace wex::http {

// Takes whatever is written to it, and keeps only the count. It has no buffer, so every write but an empty
// one reaches it.
class Tally : public wex_Transport {
 public:
  Tally();
  uint64_t count() const { return count_; }

  static wex_Boolean Count(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                           wex_Error* err);

 private:
  uint64_t count_ = 0;
};

// The size-of slot for the values that `kWrite` writes: a call that sizes nothing has 0.
template <auto kWrite, class = decltype(kWrite)>
struct Sized;

template <auto kWrite, class... Arguments>
struct Sized<kWrite, void (*)(wex_Call*, Arguments...)> {
  static uint32_t Of(wex_Call* call, Arguments... arguments) {
    wex_Error* err = std::get<sizeof...(Arguments) - 1>(std::tie(arguments...));
    Succeed(err);
    if (call->ca_flags.sizes_later) return 0;
    Tally tally;
    wex_Transport* const destination = std::exchange(call->ca_transport, &tally);
    kWrite(call, arguments...);
    call->ca_transport = destination;
    if (tally.count() > UINT32_MAX) Raise(err, kBadParam, bad_param_minor::kTooLong);
    return Ok(err) ? static_cast<uint32_t>(tally.count()) : 0;
  }
};

// The three slots of a kind whose size is counted as `kWrite` writes it: the output slot, unless another
// procedure writes the value's lines for it.
template <auto kOutput, auto kInput, auto kWrite = kOutput>
using LineSlots = slots::Given<kOutput, kInput, Sized<kWrite>::Of>;

}  // namespace wex::http
