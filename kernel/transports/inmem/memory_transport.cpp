#include "transports/inmem/memory_transport.h"

#include "core/connections/transport_io.h"
#include "transports/stock_slots.h"

namespace wex {

void MemoryTransport::BeginReading(MessageBlock message) {
  block_ = std::move(message);
  state_ = State::kReading;
  tr_in_buff = block_.bytes.get();
  tr_in_limit = block_.length;
}

void MemoryTransport::BeginWriting(MessageBlock block) {
  state_ = State::kWriting;
  block_ = std::move(block);
  tr_out_buff = block_.bytes.get();
  tr_out_limit = block_.capacity;
}

// The end of an output message leaves the input window alone, since a thread that waits may be looking at it.
MessageBlock MemoryTransport::EndMessage() {
  if (reading()) {
    tr_in_buff = nullptr;
    tr_in_next = tr_in_limit = 0;
  }
  state_ = State::kIdle;
  block_.length = tr_out_next;
  tr_out_buff = nullptr;
  tr_out_next = tr_out_limit = 0;
  return std::exchange(block_, {});
}

wex_Boolean MemoryTransport::WaitForInput(wex_Transport* /*self*/, wex_Boolean* disabled,
                                          const wex_FineTime* /*limit*/, wex_Error* err) {
  *disabled = false;
  return Succeed(err);
}

wex_Boolean MemoryTransport::Write(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                   wex_Boolean /*flush*/, wex_Error* err) {
  auto& t = *static_cast<MemoryTransport*>(self);
  if (!t.writing()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  const uint64_t needed = uint64_t{length} + kSpareRoom;
  if (needed >= OutputRoom(self) && !t.Grow(needed, err)) return false;
  if (bytes) PutBuffered(self, {bytes, length});
  return Succeed(err);
}

uint32_t MemoryTransport::WriteNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                        wex_Boolean flush, wex_Boolean* all_written, wex_Error* err) {
  const bool written = Write(self, bytes, length, flush, err);
  if (all_written) *all_written = written;
  return written ? length : 0;
}

// The whole message was in the input buffer, so whoever asks for more is at its end.
uint32_t MemoryTransport::Read(wex_Transport* self, uint8_t* /*destination*/, uint32_t /*length*/,
                               wex_TransportReport* report, wex_Error* err) {
  *report = {};
  if (!static_cast<MemoryTransport*>(self)->reading()) {
    return Raise(err, kInternal, internal_minor::kOutsideMessage);
  }
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  report->tr_eom = true;
  Succeed(err);
  return 0;
}

// At least doubles the block. One of a page or more may be sent from in bulk, and so begins a page.
bool MemoryTransport::Grow(uint64_t more, wex_Error* err) {
  const uint64_t capacity = block_.capacity + std::max<uint64_t>(more, block_.capacity);
  if (capacity < kPageSize ? !Reallocate(block_.bytes, capacity, err)
                           : !ReallocateAtPage(block_.bytes, tr_out_next, capacity, err)) {
    return false;
  }
  tr_out_buff = block_.bytes.get();
  tr_out_limit = block_.capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace wex
