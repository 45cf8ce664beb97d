// A message that has been taken off its connection, to be read later.
#include "core/connections/transport_io.h"
#include "runtime/trace.h"
#include "transports/inmem/buffer_transport.h"
#include "transports/inmem/memory_transport.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

MemoryTransport& Self(wex_Transport* self) { return *static_cast<MemoryTransport*>(self); }

// Unread bytes are no error: the block that the inner EndMessage returns is dropped with them. A
// second call finds no message and fails.
wex_Boolean EndMessage(wex_Transport* self, wex_Boolean /*push*/, wex_Message* /*copy*/, wex_Error* err) {
  if (!Self(self).in_message()) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  Self(self).EndMessage();
  return Succeed(err);
}

// This fails in either state, since output never starts here. The minor code tells the caller
// whether the input message is still open or has been ended.
wex_EndResult EndOutputMessageNonblock(wex_Transport* self, wex_Boolean /*flush*/, wex_Message* /*copy*/,
                                       wex_Error* err) {
  return Raise(err, kInternal,
               Self(self).in_message() ? internal_minor::kWrongDirection : internal_minor::kNoMessageToEnd);
}

// No other message follows this one.
uint32_t ReadBytes(wex_Transport* self, uint8_t* destination, uint32_t length, wex_TransportReport* report,
                   wex_Error* err) {
  const uint32_t count = MemoryTransport::Read(self, destination, length, report, err);
  // Must follow Read, which fills in the report. Copying the flag makes the end of the message the
  // end of the stream too.
  report->tr_eof = report->tr_eom;
  if (report->tr_eof) WEX_TRACE(kTraceConnection, "wexbufxp.ReadBytes(%p): at EOM&F.\n", self);
  return count;
}

wex_Boolean Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  WEX_TRACE(kTraceConnection, "wexbufxp.Close(%p)\n", self);
  Delete(&Self(self));
  *descriptors = 0;
  return Succeed(err);
}

constexpr Refusal<internal_minor::kInputOnly> kRefuseOutput;

constexpr wex_TransportClass kBufferedMessageClass = {
    .tc_boundaried = true,
    .tc_reliable = true,
    .tc_set_input_handler = Refusal<internal_minor::kNoInputHandler>{},
    .tc_wait_for_input = MemoryTransport::WaitForInput,
    .tc_interrupt = NothingToDo,
    .tc_disable_wait = NothingToDo,
    .tc_enable_wait = NothingToDo,
    .tc_begin_message = kRefuseOutput,
    .tc_end_message = EndMessage,
    .tc_begin_output_message_nonblock = kRefuseOutput,
    .tc_end_output_message_nonblock = EndOutputMessageNonblock,
    .tc_push = NothingToDo,
    .tc_send_whole_message = kRefuseOutput,
    .tc_write_bytes = kRefuseOutput,
    .tc_write_bytes_nonblock = kRefuseOutput,
    .tc_read_bytes = ReadBytes,
    .tc_close = Close,
};

// The misfit is raised before a byte is read, so the source stays where it was. If ReadRun fails,
// the block still carries `count` as its length, so callers must look at `err` and not at the
// block.
MessageBlock TakeCounted(wex_Transport* source, uint32_t count, wex_Error* err) {
  if (source->tr_class->tc_boundaried) return Raise(err, kInternal, internal_minor::kTransportMisfit);
  return {ReadRun(source, count, err), count, count};
}

// Only what is still unread is taken: if 30 bytes of a 100-byte message were read earlier, the
// result has length and capacity 70.
MessageBlock TakeRestOfMessage(wex_Transport* source, wex_Error* err) {
  if (!source->tr_class->tc_boundaried) return Raise(err, kInternal, internal_minor::kNotBoundaried);
  ByteBuffer rest;
  wex_TransportReport report;
  if (!_wex_transportReadMessage(source, rest, &report, err)) return {};
  // The read can stop without an error before the message is complete. The part that did arrive is
  // then discarded, not passed on as a whole message.
  if (!report.tr_eom) return Raise(err, kCommFailure, comm_failure_minor::kEndOfStream);
  // Without this the source would stay inside the finished message, and its next reader could not
  // go on to the following one.
  if (!source->tr_class->tc_end_message(source, /*push=*/false, nullptr, err)) return {};
  // Taken before Release, which gives the storage away and is evaluated first in the braces below.
  const uint32_t length = rest.size();
  return {rest.Release(), length, length};
}

}  // namespace

OwnedBufferTransport _wex_BufferInputMessage(wex_Transport* source, uint32_t count, bool counted,
                                             wex_Error* err) {
  MessageBlock message = counted ? TakeCounted(source, count, err) : TakeRestOfMessage(source, err);
  // Both helpers report failure through `err`, and a message of length 0 is a valid result, so the
  // block itself is not tested.
  if (Failed(err)) return nullptr;
  // The input has already left the source. If this allocation fails, `message` frees it and it
  // cannot be read again.
  Owned<MemoryTransport> transport = New<MemoryTransport>(err, kBufferedMessageClass);
  if (!transport) return nullptr;
  constexpr uint32_t kChunks = 1;  // the message is kept in one block
  WEX_TRACE(kTraceConnection, "_wex_BufferInputMessage(%p) makes %p from %u bytes in %u chunks.\n", source,
            transport.get(), message.length, kChunks);
  transport->BeginReading(std::move(message));
  return OwnedBufferTransport(transport.release());
}

}  // namespace wex
