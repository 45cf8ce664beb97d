/*
 * Carries a held message on once its destination's output buffer is full. Write goes through
 * MakeRoom, which copies what was written so far into block_ and points the tr_out fields there,
 * so later writes land in the block. ReleaseBlock then patches the length and writes the block
 * out, and Drop resets the fields for the next message.
 */
#include "protocols/iiop/held_message.h"

#include <algorithm>

#include "core/connections/transport_io.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

constexpr uint32_t kFirstBlock = 16 * 1024;
// A connection keeps no larger block between messages.
constexpr uint32_t kLargestKeptBlock = 1 << 20;

}  // namespace

// It only ever writes, and sends nothing.
const wex_TransportClass HeldMessage::kClass = {
    .tc_reliable = true,
    .tc_push = NothingToDo,
    .tc_write_bytes = HeldMessage::Write,
};

bool HeldMessage::ReleaseBlock(size_t offset, uint32_t value, wex_Error* err) {
  block_.Commit(tr_out_next - block_.size());
  StoreLittle<uint32_t>(block_.data() + offset, value);
  const bool written = WriteBytes(destination_, block_.bytes(), err);
  Drop();
  return written;
}

void HeldMessage::Drop() {
  if (block_.capacity() > kLargestKeptBlock) block_ = {};
  moved_ = false;
  tr_out_buff = nullptr;
  tr_out_next = tr_out_limit = 0;
}

wex_Boolean HeldMessage::Write(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                               wex_Boolean /*flush*/, wex_Error* err) {
  auto& held = static_cast<HeldMessage&>(*self);
  if (bytes && length >= kBulkWrite) held.long_run_ = true;
  // The sum is taken in 64 bits because a length near the 32-bit limit would wrap once the spare
  // room is added.
  if (!held.MakeRoom(uint64_t{length} + kSpareRoom, err)) return false;
  if (bytes) PutBuffered(self, {bytes, length});
  return Succeed(err);
}

// The message moves out of the destination's buffer the first time, and grows by doubling after that.
bool HeldMessage::MakeRoom(uint64_t count, wex_Error* err) {
  if (OutputRoom(this) >= count) return true;
  if (!moved_) {
    const Bytes written(tr_out_buff + start_, tr_out_next - start_);
    block_.Clear();
    // With 10,000 bytes written and 2,000 wanted, this reserves 24,000; small messages get
    // kFirstBlock.
    if (!block_.Reserve(std::max<uint64_t>(kFirstBlock, 2 * (written.size() + count)), err) ||
        !block_.Append(written, err))
      return false;
    moved_ = true;
  } else {
    // Bytes put through tr_out_next are unknown to block_ until committed, and growing must
    // preserve them.
    block_.Commit(tr_out_next - block_.size());
    if (!block_.Reserve(std::max<uint64_t>(block_.size(), count), err)) return false;
  }
  tr_out_buff = block_.data();
  tr_out_next = block_.size();
  tr_out_limit = block_.capacity();
  return true;
}

}  // namespace wex
