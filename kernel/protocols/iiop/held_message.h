// An output message whose length goes into its frame once it ends, so that its values need not be sized
// before they are written. None of it leaves until it ends.
//
// It is written through a transport of its own, which sends nothing: at first it writes straight into its
// destination's output buffer, where the message would have gone anyway, and should that fill up, it moves
// the message into a block that grows. The bytes that leave are those a sized message would have sent.
#pragma once

#include <wex/transport.h>

#include "runtime/byte_buffer.h"
#include "runtime/byte_order.h"

namespace wex {

class HeldMessage : public wex_Transport {
 public:
  HeldMessage() : wex_Transport{.tr_class = &kClass} {}
  HeldMessage(const HeldMessage&) = delete;
  HeldMessage& operator=(const HeldMessage&) = delete;

  // Holds what is written from now on for `destination`, whose buffer it writes into in place until that is
  // full. Any message held before is dropped.
  void Hold(wex_Transport* destination) {
    destination_ = destination;
    start_ = destination->tr_out_next;
    moved_ = long_run_ = false;
    tr_out_buff = destination->tr_out_buff;
    tr_out_next = destination->tr_out_next;
    tr_out_limit = destination->tr_out_limit;
  }
  // Stores `value` little-endian at `offset` from the message's start, and hands the message to its
  // destination, with no flush.
  bool Release(size_t offset, uint32_t value, wex_Error* err) {
    if (moved_) return ReleaseBlock(offset, value, err);
    StoreLittle<uint32_t>(tr_out_buff + start_ + offset, value);
    destination_->tr_out_next = tr_out_next;
    return Succeed(err);
  }
  // Drops the message, of which none has reached the destination's buffer.
  void Drop();

  wex_Transport* destination() const { return destination_; }
  // Whether a run went into it that could have left straight from the caller's memory, had the message been
  // sized before it was written.
  bool long_run() const { return long_run_; }

  static const wex_TransportClass kClass;

 private:
  static wex_Boolean Write(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                           wex_Error* err);
  bool MakeRoom(uint64_t count, wex_Error* err);
  bool ReleaseBlock(size_t offset, uint32_t value, wex_Error* err);

  wex_Transport* destination_ = nullptr;
  uint32_t start_ = 0;  // where the message begins in the destination's buffer
  bool moved_ = false;  // to `block_`
  bool long_run_ = false;
  ByteBuffer block_;  // kept from one message to the next
};

inline bool IsHeld(const wex_Transport* transport) { return transport->tr_class == &HeldMessage::kClass; }

}  // namespace wex
