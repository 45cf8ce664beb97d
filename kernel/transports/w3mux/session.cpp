// The life of a session, and its transport class.
#include "transports/w3mux/session.h"

#include "core/connections/transport_io.h"
#include "runtime/fine_time.h"
#include "runtime/text.h"
#include "runtime/wait_cohort.h"
#include "transports/stock_slots.h"
#include "transports/w3mux/channel_mooring.h"

namespace wex::w3mux {
namespace {

// The opener's ids are even and the acceptor's odd, so the two never choose the same.
constexpr uint32_t kFirstSessionId = 2;

Mt& Self(wex_Transport* self) { return *static_cast<Mt*>(self); }

const char* DirectionName(Direction direction) {
  // The order must match the enumerators of Direction, whose values index this array.
  static constexpr std::array kNames = {"Input", "Output", "None"};
  return kNames[static_cast<size_t>(direction)];
}

wex_Boolean w3mux_Mt_SetInputHandler(wex_Transport* /*self*/, wex_Closure* /*handler*/, wex_Error* /*err*/) {
  Fatal("Attempt to set w3mux transport input handler; w3mux only works in threaded runtimes\n");
}

wex_Boolean w3mux_Mt_InterruptST(wex_Transport* /*self*/, wex_Error* /*err*/) {
  Fatal("Attempt to interruptST a w3mux transport; w3mux only works in threaded runtimes\n");
}

// Returns true in three cases: input is ready, waits are disabled, or the limit has passed. Only
// the second sets `*disabled`, so a caller cannot tell a timeout from ready input by the result
// alone.
wex_Boolean w3mux_Mt_WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                                  wex_Error* err) {
  Mt& mt = Self(self);
  LTt& ltt = *mt.ltt;
  LTtLock lock(ltt);
  while (!WaitsDisabled(mt.tr_wc) && !InputReady(mt)) {
    if (limit && wex_FineTime_Now() >= *limit) break;
    WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mt_WaitForInput):  %s(%u=>%u) %p -- waiting on wait_CV\n", ltt.name(),
              mt.id, mt.channel, self);
    // The wait lets go of the LTt's lock, so the loop tests everything again after it. `changed`
    // is also notified for credit, which does not mean that there is input.
    if (!AwaitChange(mt, limit, err)) return false;
  }
  *disabled = WaitsDisabled(mt.tr_wc);
  // Only chooses what to trace; a wait that ran out of time is not traced.
  if (!*disabled && (!mt.inbox.empty() || ltt.ended)) {
    WEX_TRACE(kTraceW3mux,
              mt.inbox.empty() ? "WEX(w3mux_Mt_WaitForInput):  %s(%u=>%u) %p, EOF on ltt\n"
                               : "WEX(w3mux_Mt_WaitForInput):  %s(%u=>%u) %p, input in bufferlist\n",
              ltt.name(), mt.id, mt.channel, self);
  }
  return Succeed(err);
}

wex_Boolean w3mux_Mt_DisableWait(wex_Transport* self, wex_Error* err) {
  // Notifying `changed` is what gets a thread out of w3mux_Mt_WaitForInput, which then finds the
  // waits disabled. It shares the LTt's mutex with that wait.
  return DeltaWaits(self->tr_wc, 1, Self(self).changed, Self(self).ltt->mutex.get(), err);
}

wex_Boolean w3mux_Mt_EnableWait(wex_Transport* self, wex_Error* err) {
  return DeltaWaits(self->tr_wc, -1, Self(self).changed, Self(self).ltt->mutex.get(), err);
}

wex_ReadHeaderResultCode w3mux_Mt_BeginMessage(wex_Transport* self, wex_Boolean input, wex_Error* err) {
  Mt& mt = Self(self);
  LTtLock lock(*mt.ltt);
  WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mt_BeginMessage) dir=%s (curdir=%s) \"%s\"(%u=>%u)\n",
            DirectionName(input ? Direction::kInput : Direction::kOutput), DirectionName(mt.direction),
            mt.ltt->name(), mt.id, mt.channel);
  // A session has one message open at a time, whichever its direction. Input is let through even
  // on a closed session, and BeginInput decides the outcome; the two checks after it concern
  // output alone.
  if (mt.direction != Direction::kNone) return RefuseToBegin(err, kInternal, internal_minor::kMessageOpen);
  Succeed(err);
  if (input) return BeginInput(mt);
  if (mt.closed) return RefuseToBegin(err, kCommFailure, comm_failure_minor::kConnectionLost);
  if (mt.output_lost) return RefuseToBegin(err, kCommFailure, comm_failure_minor::kProtocolSync);
  mt.direction = Direction::kOutput;
  // Cleared for each message, so that w3mux_Mt_AbandonMessage judges by the frames of this message
  // and not of an earlier one.
  mt.message_sent_in_part = false;
  return wex_header_ok;
}

wex_Boolean w3mux_Mt_BeginOutputMessageNonblock(wex_Transport* self, wex_Error* err) {
  return w3mux_Mt_BeginMessage(self, /*input=*/false, err) == wex_header_ok;
}

wex_EndResult w3mux_Mt_EndMessage(Mt& mt, bool flush, Blocking blocking, wex_Error* err) {
  LTtLock lock(*mt.ltt);
  // The end of the connection comes before any other outcome. The open message, if there is one,
  // is dropped in either direction, and the session is left with none.
  if (mt.input_closed) {
    mt.direction = Direction::kNone;
    return RaiseConnectionLost(err);
  }
  if (mt.direction == Direction::kNone) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mt_EndMessage) dir=%s flush=%s mayBlock=%s \"%s\"(%u=>%u)\n",
            DirectionName(mt.direction), TruthName(flush), TruthName(blocking == Blocking::kYes),
            mt.ltt->name(), mt.id, mt.channel);
  // A nonblocking EndOutput may leave the message open, so the direction is not reset here; the
  // caller has to look at `ended` and call again.
  if (mt.direction == Direction::kOutput) return EndOutput(mt, flush, blocking, err);
  return {.ended = EndInput(mt, err), .all_written = false};
}

wex_Boolean EndBlocking(wex_Transport* self, wex_Boolean push, wex_Message* /*copy*/, wex_Error* err) {
  return w3mux_Mt_EndMessage(Self(self), push, Blocking::kYes, err).ended;
}

wex_EndResult EndNonblocking(wex_Transport* self, wex_Boolean flush, wex_Message* /*copy*/, wex_Error* err) {
  return w3mux_Mt_EndMessage(Self(self), flush, Blocking::kNo, err);
}

wex_Boolean w3mux_Mt_AbandonMessage(wex_Transport* self, wex_Error* err) {
  Mt& mt = Self(self);
  LTtLock lock(*mt.ltt);
  // Only output can be abandoned. If no frame of the message has gone, dropping the buffered bytes
  // is enough and the session stays usable: with 3000 bytes in the output area and nothing sent,
  // this succeeds. Once a frame has gone the peer holds part of a message, so `output_lost` is
  // set, and w3mux_Mt_BeginMessage refuses all later output with the same error.
  if (mt.direction != Direction::kOutput) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  mt.direction = Direction::kNone;
  mt.tr_out_next = 0;
  mt.output_lost = mt.message_sent_in_part;
  return mt.output_lost ? Raise(err, kCommFailure, comm_failure_minor::kProtocolSync) : Succeed(err);
}

wex_Boolean w3mux_Mt_Push(wex_Transport* self, wex_Error* err) {
  LTt& ltt = *Self(self).ltt;
  LTtLock lock(ltt);
  // With nothing unflushed the writer flag is not needed, so a push does not wait behind another
  // session's write.
  if (Self(self).input_closed || !ltt.unflushed) return Succeed(err);
  // With no pieces to write, this sends what is parked in the pre-queue and then flushes the lower
  // transport. It may block, and it flushes for all sessions on the connection.
  return ltt_write(ltt, {}, /*flush=*/true, err);
}

uint32_t w3mux_Mt_WriteBytes(Mt& mt, Bytes bytes, Blocking blocking, wex_Error* err) {
  LTtLock lock(*mt.ltt);
  if (mt.input_closed) return RaiseConnectionLost(err);
  if (mt.direction != Direction::kOutput) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  WEX_ASSERT(bytes.data() != mt.tr_out_buff, "w3mux: writebytes:  internal buffer passed as parm");
  return WriteOutput(mt, bytes, blocking, err);
}

// Part of a message is of no use to the peer, so neither write heeds `flush`.
wex_Boolean WriteBlocking(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean /*flush*/,
                          wex_Error* err) {
  // The count is dropped because success is judged by `err` alone.
  w3mux_Mt_WriteBytes(Self(self), {bytes, length}, Blocking::kYes, err);
  return Ok(err);
}

uint32_t WriteNonblocking(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                          wex_Boolean* all_written, wex_Error* err) {
  // Set only if a flush was asked for; otherwise the caller's variable is left as it was.
  if (flush && all_written) *all_written = false;
  return w3mux_Mt_WriteBytes(Self(self), {bytes, length}, Blocking::kNo, err);
}

uint32_t w3mux_Mt_ReadBytes(wex_Transport* self, uint8_t* destination, uint32_t length,
                            wex_TransportReport* report, wex_Error* err) {
  Mt& mt = Self(self);
  LTtLock lock(*mt.ltt);
  *report = {};
  // After the end of input a read is allowed outside a message too, so that the report can carry
  // `tr_eof` to the caller.
  if (!mt.input_closed && mt.direction != Direction::kInput) {
    return Raise(err, kInternal, internal_minor::kOutsideMessage);
  }
  // Bytes still in the input buffer come before any that ReadInput would fetch, so reading past
  // them would deliver the message out of order.
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  // ReadInput can change `end_of_message` and `input_closed`, so the report is filled in only
  // afterwards. On the failures above it stays cleared.
  const uint32_t count = ReadInput(mt, destination, length, err);
  *report = {.tr_eom = mt.end_of_message, .tr_eof = mt.input_closed};
  return count;
}

// Returns whether requests are waiting for the session's id.
bool ltt_remove_session(Mt& mt) {
  LTtLock lock(*mt.ltt);
  // Once the end of the stream has been reported there is no need to tell the peer. Otherwise the
  // close is sent without waiting for the writer flag, since the caller may hold wex_cmu.
  if (!mt.closed) mt_send_close(mt);
  SessionSlot& slot = mt.ltt->slots[mt.id];
  // Empties the slot before the session is freed, so that the reader, which looks here under the
  // same lock, cannot reach a dead session.
  slot.session = nullptr;
  return !slot.requests.empty();
}

wex_Boolean w3mux_Mt_Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  // Takes over the session, which is freed on return along with its reference to the LTt. The
  // lower connection lives on while others refer to it, so no descriptors are reported as closed.
  const Owned<Mt> mt(&Self(self));
  WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mt_Close): \"%s\"(%u=>%u)\n", mt->ltt->name(), mt->id, mt->channel);
  // A request for the same id cannot become a session until the slot is empty, so its mooring is
  // woken now. This happens after the LTt's lock is let go, because the locks of moorings come
  // before it in the lock order.
  if (ltt_remove_session(*mt)) WakeMoorings(*mt->ltt, mt->id);
  *descriptors = 0;
  return AddCohortReferences(mt->tr_wc, -1, err);
}

constexpr wex_TransportClass kSessionClass = {
    .tc_boundaried = true,
    .tc_reliable = true,
    .tc_set_input_handler = w3mux_Mt_SetInputHandler,
    .tc_wait_for_input = w3mux_Mt_WaitForInput,
    .tc_interrupt = w3mux_Mt_InterruptST,
    .tc_disable_wait = w3mux_Mt_DisableWait,
    .tc_enable_wait = w3mux_Mt_EnableWait,
    .tc_begin_message = w3mux_Mt_BeginMessage,
    .tc_end_message = EndBlocking,
    .tc_begin_output_message_nonblock = w3mux_Mt_BeginOutputMessageNonblock,
    .tc_end_output_message_nonblock = EndNonblocking,
    .tc_push = w3mux_Mt_Push,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = WriteBlocking,
    .tc_write_bytes_nonblock = WriteNonblocking,
    .tc_read_bytes = w3mux_Mt_ReadBytes,
    .tc_close = w3mux_Mt_Close,
    .tc_abandon_message = w3mux_Mt_AbandonMessage,
};

}  // namespace

// `over` must already be owned by a shared_ptr, or shared_from_this fails. The first credit is the
// connection's default, where 0 means no limit: `available()` is then UINT32_MAX, while a default
// of 4096 allows 4096 bytes.
Mt::Mt(LTt& over, uint32_t session_id, uint32_t channel_number)
    : wex_Transport{.tr_out_limit = kOutputAreaSize, .tr_class = &kSessionClass},
      ltt(over.shared_from_this()),
      id(session_id),
      channel(channel_number),
      credit(over.default_credit) {
  // Points into the session itself, so an Mt must stay at the address where it was built.
  tr_out_buff = output_area.data();
}

Mt* mt_create(LTt& ltt, uint32_t id, uint32_t channel, wex_Error* err) {
  Owned<Mt> mt = New<Mt>(err, ltt, id, channel);
  if (!mt) return nullptr;
  mt->changed.reset(wex_CreateCondition(Format("w3mux_Mt_%u", id).c_str(), ltt.name(), err));
  if (!mt->changed) return nullptr;
  // Last, because giving it up again would need wex_cmu.
  mt->tr_wc =
      wex_CreateWaitCohort(Format("w3mux_Mt_%u_WC", id).c_str(), ltt.name(), /*permanent=*/false, err);
  if (!mt->tr_wc) return nullptr;
  // The slot is filled last, so a failure above leaves it untouched. It does not own the session:
  // the caller does, and w3mux_Mt_Close clears the slot again.
  return ltt.slots[id].session = mt.release();
}

// Ids go round, so that a late frame for a closed session does not find a new one in its place.
std::optional<uint32_t> NextSessionId(const LTt& ltt) {
  const uint32_t parity = ltt.opener ? 0 : 1;
  for (uint32_t step = 1; step <= kSessionIds; ++step) {
    // Starts just after the last id opened and wraps round. An opener whose last id was 6 passes
    // over 7 for its parity and takes 8 if that is free. The final step comes back to the last id
    // itself, so it is reused only when no other will do.
    const uint32_t id = (ltt.last_session_id + step) % kSessionIds;
    const SessionSlot& slot = ltt.slots[id];
    // An id with requests still queued counts as taken even without a session, since one of those
    // requests may yet become its session.
    if (id >= kFirstSessionId && id % 2 == parity && !slot.session && slot.requests.empty()) return id;
  }
  // Not an error in itself: OpenOnExisting goes on to the next connection.
  return std::nullopt;
}

Mt* ltt_new_session(LTt& ltt, uint32_t id, uint32_t channel, wex_Error* err) {
  Mt* mt = mt_create(ltt, id, channel, err);
  if (!mt) return nullptr;
  // Set here and not in mt_create, because only a session opened from this side has to be
  // announced to the peer.
  mt->open_pending = true;
  // Moved on only after success, so a failed creation uses up no id.
  ltt.last_session_id = id;
  return mt;
}

}  // namespace wex::w3mux
