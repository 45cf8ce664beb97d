/*
 * Gives a reliable byte stream whole messages by routing the slots of one transport class to a
 * reader half or a writer half. The message slots first ask the halves which of them is in a
 * message; a call out of turn raises an error before anything reaches the lower transport. A begin
 * slot opens one direction, reads or writes follow, and an end slot closes it, while an output
 * message can also be abandoned. Begin and end each have a fast road and a slow, traced one,
 * chosen by RecordsAtOnce().
 */
#include "transports/sunrpcrm/record_transport.h"

#include "core/connections/transport_io.h"
#include "runtime/trace.h"
#include "transports/sunrpcrm/record_reader.h"
#include "transports/sunrpcrm/record_writer.h"

namespace wex {
namespace {

// At most one of the two halves is in a message.
struct RecordTransport : FilterTransport {
  // Both halves keep a reference to this object, and the writer points the output buffer at an
  // array inside itself, so the object must stay where it was built. The FilterTransport base is
  // complete before either half sees it.
  RecordTransport(const wex_TransportClass& kind, wex_Transport* below, OwnedBytes input)
      : FilterTransport(kind, below), reader(*this, std::move(input)), writer(*this) {}

  // Input and output share this one test, so an open message in either direction bars a new one
  // and a push.
  bool in_message() const { return reader.in_message() || writer.in_message(); }

  RecordReader reader;
  RecordWriter writer;
};

RecordTransport& Self(wex_Transport* self) { return *static_cast<RecordTransport*>(self); }
const RecordTransport& Self(const wex_Transport* self) { return *static_cast<const RecordTransport*>(self); }

wex_Boolean SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
  Succeed(err);
  // False with success means that no handler was set because input is already here. The lower
  // transport need not signal again for bytes it has given up, so a handler set now could wait for
  // ever. A null handler, which removes one, is passed down in either case.
  if (handler && Self(self).reader.Ready()) return false;
  return SetLowerInputHandler(Self(self), handler, err);
}

wex_Boolean KeepsInputHandler(const wex_Transport* self, const wex_Closure* handler) {
  // Input held at this level never shows in the lower transport, so both places here must be empty
  // before its answer counts.
  return BufferedInput(self) == 0 && !Self(self).reader.Ready() &&
         LowerKeepsInputHandler(Self(self), handler);
}

wex_Boolean WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                         wex_Error* err) {
  *disabled = false;
  // Waiting below while the reader is ready could block on a peer that has nothing more to send.
  return Self(self).reader.Ready() ? Succeed(err) : WaitForLowerInput(self, disabled, limit, err);
}

// Each slot asks RecordsAtOnce() once, and then takes one road through the step.
[[gnu::always_inline]] inline wex_ReadHeaderResultCode BeginMessage(RecordTransport& self, bool input,
                                                                    bool at_once, wex_Error* err) {
  if (self.in_message()) return RefuseToBegin(err, kInternal, internal_minor::kMessageOpen);
  // Both callers pass at_once as a constant, so inlining removes this choice from each road. The
  // writer needs no such argument, since its Write asks RecordsAtOnce() itself.
  if (input) return at_once ? self.reader.Begin(err) : self.reader.BeginSlowly(err);
  return self.writer.Begin(err) ? wex_header_ok : wex_header_error;
}

// Out of line, so that the slot's fast road needs no frame of its own.
[[gnu::cold, gnu::noinline]] wex_ReadHeaderResultCode BeginMessageSlowly(RecordTransport& self, bool input,
                                                                         wex_Error* err) {
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_BeginMessage(self=%p): %s\n", &self, input ? "input" : "output");
  return BeginMessage(self, input, /*at_once=*/false, err);
}

wex_ReadHeaderResultCode _sunrpcrm_BeginMessage(wex_Transport* self, wex_Boolean input, wex_Error* err) {
  if (!RecordsAtOnce()) return BeginMessageSlowly(Self(self), input, err);
  return BeginMessage(Self(self), input, /*at_once=*/true, err);
}

// A jump to the half that is in a message.
[[gnu::always_inline]] inline wex_Boolean EndMessage(RecordTransport& self, bool push, wex_Error* err) {
  if (self.reader.in_message()) return self.reader.End(err);
  // Reached with neither half open, for instance on a second end call. For input, `push` has no
  // meaning and is dropped above.
  if (!self.writer.in_message()) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  return self.writer.End(push, err);
}

// Under kTraceSunRpcRm.
void TraceEnd(const RecordTransport& self, bool push) {
  if (self.reader.in_message()) {
    wex_DebugPrintf("WEX: _sunrpcrm_EndMessage(self=%p): input\n", &self);
  } else if (self.writer.in_message()) {
    // The size is that of the open fragment alone. A message of 5000 bytes whose last 100 lie
    // behind the newest mark shows 100.
    wex_DebugPrintf("WEX: _sunrpcrm_EndMessage(self=%p): output, flush=%s, last chunkSize=%u\n", &self,
                    push ? "True" : "False", self.writer.fragment_length());
  }
}

// Out of line, so that the slot's fast road needs no frame of its own.
[[gnu::cold, gnu::noinline]] wex_Boolean EndMessageSlowly(RecordTransport& self, bool push, wex_Error* err) {
  // The trace must come first, because ending the message clears in_message() and may empty the
  // buffer that fragment_length() measures.
  if (Tracing(kTraceSunRpcRm)) TraceEnd(self, push);
  return EndMessage(self, push, err);
}

wex_Boolean _sunrpcrm_EndMessage(wex_Transport* self, wex_Boolean push, wex_Message* /*copy*/,
                                 wex_Error* err) {
  if (!RecordsAtOnce()) return EndMessageSlowly(Self(self), push, err);
  return EndMessage(Self(self), push, err);
}

wex_Boolean AbandonMessage(wex_Transport* self, wex_Error* err) {
  RecordWriter& writer = Self(self).writer;
  // Only output can be given up here; an open input message gets this error too. The writer
  // rewinds to the message's start if none of it has gone, and otherwise refuses every later
  // message.
  if (!writer.in_message()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  return writer.Abandon(err);
}

wex_Boolean _sunrpcrm_BeginOutputMessageNonblock(wex_Transport* self, wex_Error* err) {
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_BeginOutputMessageNonblock(self=%p)\n", self);
  if (Self(self).in_message()) return Raise(err, kInternal, internal_minor::kMessageOpen);
  // False with success means that earlier messages still crowd the buffer, so the caller must look
  // at `err` before treating false as a failure.
  return Self(self).writer.BeginNonblocking(err);
}

wex_EndResult _sunrpcrm_EndOutputMessageNonblock(wex_Transport* self, wex_Boolean flush,
                                                 wex_Message* /*copy*/, wex_Error* err) {
  // Tested before the writer, so that an open input message is reported as the wrong direction and
  // not as no message at all.
  if (Self(self).reader.in_message()) return Raise(err, kInternal, internal_minor::kWrongDirection);
  RecordWriter& writer = Self(self).writer;
  if (!writer.in_message()) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_EndOutputMessageNonblock(self=%p): flush=%s, last chunkSize=%u\n",
            self, flush ? "True" : "False", writer.fragment_length());
  // A message can be ended without being written: with no flush and room left in the buffer,
  // `ended` is true and `all_written` false.
  return writer.EndNonblocking(flush, err);
}

wex_Boolean Push(wex_Transport* self, wex_Error* err) {
  // During a message the buffer ends in an open fragment whose mark is not filled in yet. Handing
  // it down would send that gap as if it were a mark, so the check has to stop the push first.
  return WEX_CHECK(!Self(self).in_message(), err) && Self(self).writer.Push(err);
}

// Part of a message is of no use to the peer, so neither write heeds `flush`.
wex_Boolean _sunrpcrm_WriteBytes(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                 wex_Boolean /*flush*/, wex_Error* err) {
  RecordWriter& writer = Self(self).writer;
  // Outside a message there is no gap for a mark, and bytes put in the buffer would be read by the
  // peer as one.
  if (!writer.in_message()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  return writer.Write({bytes, length}, err);
}

uint32_t WriteBytesNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                            wex_Boolean* all_written, wex_Error* err) {
  RecordWriter& writer = Self(self).writer;
  if (!writer.in_message()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  const uint32_t taken = writer.WriteNonblocking({bytes, length}, err);
  // A flush asked for in mid-message is not done, so it is reported as outstanding: 100 of 100
  // bytes taken gives true without `flush` and false with it. A short count leaves the rest for
  // the caller to offer again.
  if (all_written) *all_written = taken == length && !flush;
  return taken;
}

uint32_t ReadBytes(wex_Transport* self, uint8_t* destination, uint32_t length, wex_TransportReport* report,
                   wex_Error* err) {
  *report = {};
  if (!Self(self).reader.in_message()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  // Bytes still in the input buffer come earlier in the message than what Read would fetch, so the
  // caller must use them up first or get data out of order.
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  return Self(self).reader.Read(destination, length, report, err);
}

wex_Boolean _sunrpcrm_Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_Close(self=%p): lower=%p\n", self, Self(self).lower);
  return CloseFilter(&Self(self), descriptors, err);
}

// The address of this table also marks a transport as a RecordTransport. Being boundaried, such a
// transport is refused as the lower one of another.
constexpr wex_TransportClass kRecordClass = {
    .tc_boundaried = true,
    .tc_reliable = true,
    .tc_set_input_handler = SetInputHandler,
    .tc_wait_for_input = WaitForInput,
    .tc_interrupt = InterruptLower,
    .tc_disable_wait = DisableLowerWait,
    .tc_enable_wait = EnableLowerWait,
    .tc_begin_message = _sunrpcrm_BeginMessage,
    .tc_end_message = _sunrpcrm_EndMessage,
    .tc_begin_output_message_nonblock = _sunrpcrm_BeginOutputMessageNonblock,
    .tc_end_output_message_nonblock = _sunrpcrm_EndOutputMessageNonblock,
    .tc_push = Push,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = _sunrpcrm_WriteBytes,
    .tc_write_bytes_nonblock = WriteBytesNonblock,
    .tc_read_bytes = ReadBytes,
    .tc_close = _sunrpcrm_Close,
    .tc_abandon_message = AbandonMessage,
    .tc_keeps_input_handler = KeepsInputHandler,
};

}  // namespace

void ExpectRestOfMessage(wex_Transport* transport, uint64_t length) {
  // The class is compared before Self() because the cast is valid for this class alone. `length`
  // counts from now: after 100 bytes written, 50 makes a message of 150.
  if (transport->tr_class == &kRecordClass && Self(transport).writer.in_message())
    Self(transport).writer.Expect(length);
}

wex_Transport* NewRecordTransport(LowerTransport lower, wex_Error* err) {
  // Marks are found by counting bytes from the previous one, so a single lost byte would misplace
  // all that follow. A lower transport with messages of its own is no byte stream.
  if (lower->tr_class->tc_boundaried || !lower->tr_class->tc_reliable) {
    return Raise(err, kInternal, internal_minor::kTransportMisfit);
  }
  OwnedBytes input;
  if (!ReallocateAtPage(input, 0, RecordReader::kReadAhead, err)) return nullptr;
  // The constructor only borrows the pointer. `lower` stays the owner until the new transport
  // exists, so the failure return below still disposes of it.
  Owned<RecordTransport> transport = New<RecordTransport>(err, kRecordClass, lower.get(), std::move(input));
  if (!transport) return nullptr;
  transport->lower = lower.release();
  WEX_TRACE(kTraceSunRpcRm, "WEX: (sunrpcrm/NewTrans): lower=%p, new transport is %p\n", transport->lower,
            transport.get());
  return transport.release();
}

}  // namespace wex
