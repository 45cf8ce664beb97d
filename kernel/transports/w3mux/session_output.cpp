// Cutting a session's output into frames, within the credit that the peer has given.
#include "transports/stock_slots.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

constexpr uint32_t kMaxNonblockingChunk = kPrequeueSize - kLongHeaderSize;

// No credit is granted ahead to a peer that has this much waiting in a session's inbox.
constexpr uint32_t kMaxBytesGrantedAhead = 64 << 20;

struct WriteMode {
  Blocking blocking;
  bool ends_message = false;
  bool flush = false;
};

// The header of the session's next data frame. The first one opens the session.
FrameHeader NextHeader(Mt& mt, uint32_t flags, uint32_t length) {
  if (std::exchange(mt.open_pending, false)) return FrameHeader::ForOpening(mt.id, mt.channel, flags, length);
  return FrameHeader::ForData(mt.id, flags, length);
}

// A session reads nothing while its writer waits for credit. If the peer has used up its own credit too, it
// may be waiting in the same way, and one side has to grant credit for bytes that it has not read.
bool MustGrantAhead(const Mt& mt) {
  return mt.consumed + mt.inbox.ungranted_bytes() == kInitialCredit &&
         mt.inbox.bytes() < kMaxBytesGrantedAhead;
}

bool GrantAhead(Mt& mt, wex_Error* err) {
  mt.consumed += mt.inbox.ungranted_bytes();
  mt.inbox.MarkGranted();
  return mt_send_credit(mt, err);
}

// False with success when there is no credit and the caller must not wait for any.
bool AwaitCredit(Mt& mt, Blocking blocking, wex_Error* err) {
  LTt& ltt = *mt.ltt;
  // The peer grants credit only for bytes that have reached it.
  if (mt.credit.available() == 0) ltt_send_parked(ltt, /*flush=*/true, blocking);
  while (mt.credit.available() == 0) {
    if (ltt.broken || mt.inbox.closed()) return RaiseConnectionLost(err);
    if (blocking == Blocking::kNo) return false;
    if (!(MustGrantAhead(mt) ? GrantAhead(mt, err) : AwaitChange(mt, nullptr, err))) return false;
  }
  return true;
}

// False with success while the lower transport is behind with what has been parked.
bool PrequeueHasRoom(LTt& ltt, wex_Error* err) {
  if (ltt.prequeue.size() >= kPrequeueSize) ltt_send_parked(ltt, /*flush=*/true, Blocking::kNo);
  if (ltt.broken) return RaiseConnectionLost(err);
  return ltt.prequeue.size() < kPrequeueSize;
}

uint32_t LargestChunk(const Mt& mt, Blocking blocking) {
  const uint32_t limit =
      std::min(mt.credit.available(), blocking == Blocking::kYes ? kFieldMax : kMaxNonblockingChunk);
  return mt.ltt->max_chunk == 0 ? limit : std::min(limit, mt.ltt->max_chunk);
}

void TraceChunk(const Mt& mt, FrameHeader header) {
  if (!Tracing(kTraceW3mux)) return;
  if (header.length() == 0) return wex_DebugPrintf("WEX_w3mux(mt_do_write): writing empty final chunk.\n");
  wex_DebugPrintf("WEX_w3mux(mt_do_write): writing chunk, size=%u, push=%d, ch=%u, sess=%u.\n",
                  header.length(), header.Has(kPush), mt.channel, mt.id);
  if (header.padding() > 0) {
    wex_DebugPrintf("WEX_w3mux(mt_do_write):  writing padding of %u bytes\n", header.padding());
  }
}

// Sends one frame with as much of `rest` as it may hold, and takes that off `rest`.
bool WriteChunk(Mt& mt, Bytes& rest, WriteMode mode, wex_Error* err) {
  LTt& ltt = *mt.ltt;
  const auto length = static_cast<uint32_t>(std::min<size_t>(rest.size(), LargestChunk(mt, mode.blocking)));
  const bool last = length == rest.size();
  const FrameHeader header = NextHeader(mt, last && mode.ends_message ? kPush : 0, length);
  const Frame frame(header, rest.first(length));
  TraceChunk(mt, header);
  mt.credit.Spend(length);
  mt.message_sent_in_part = true;

  if (mode.blocking == Blocking::kYes) {
    if (!ltt_write(ltt, frame.pieces(), last && mode.flush, err)) return false;
  } else {
    ltt_park(ltt, frame);
    ltt_send_parked(ltt, last && mode.flush, Blocking::kNo);
    if (ltt.broken && ltt.unflushed) return RaiseConnectionLost(err);
  }
  rest = rest.subspan(length);
  return true;
}

// Leaves in `rest` what was not taken. True when all is done, the end of the message included; a write that
// must not block may stop short with success.
bool mt_do_write(Mt& mt, Bytes& rest, WriteMode mode, wex_Error* err) {
  if (mt.ltt->broken) return RaiseConnectionLost(err);
  Succeed(err);
  if (rest.empty() && !mode.ends_message) return true;
  do {
    if (mode.blocking == Blocking::kNo && !PrequeueHasRoom(*mt.ltt, err)) return false;
    if (!rest.empty() && !AwaitCredit(mt, mode.blocking, err)) return false;
    if (!WriteChunk(mt, rest, mode, err)) return false;
  } while (!rest.empty());
  return true;
}

// After a failure the area is empty, since nothing can be sent any more.
bool WriteOutputArea(Mt& mt, WriteMode mode, wex_Error* err) {
  Bytes rest(mt.tr_out_buff, mt.tr_out_next);
  const bool done = mt_do_write(mt, rest, mode, err);
  DropOutput(&mt, Failed(err) ? mt.tr_out_next : mt.tr_out_next - static_cast<uint32_t>(rest.size()));
  return done;
}

void mt_send_open(Mt& mt) {
  if (!mt.open_pending) return;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(mt_send_open):  sending open message for %s(%u=>%u)...\n", mt.ltt->name(),
            mt.id, mt.channel);
  ltt_park(*mt.ltt, Frame(NextHeader(mt, kPush, 0)));
}

}  // namespace

uint32_t WriteOutput(Mt& mt, Bytes bytes, Blocking blocking, wex_Error* err) {
  Bytes rest = bytes;
  if (WriteOutputArea(mt, {blocking}, err)) mt_do_write(mt, rest, {blocking}, err);
  return static_cast<uint32_t>(bytes.size() - rest.size());
}

wex_EndResult EndOutput(Mt& mt, bool flush, Blocking blocking, wex_Error* err) {
  const bool done = WriteOutputArea(mt, {.blocking = blocking, .ends_message = true, .flush = flush}, err);
  if (done || Failed(err)) {
    mt.direction = Direction::kNone;
  } else {
    WEX_TRACE(kTraceW3mux,
              "WEX(w3mux_Mt_EndMessage) output, nonblocking \"%s\"(%u=>%u) fails due to full pipe.\n",
              mt.ltt->name(), mt.id, mt.channel);
  }
  return {.ended = Ok(err), .all_written = done && flush && !mt.ltt->unflushed};
}

bool mt_send_credit(Mt& mt, wex_Error* err) {
  if (mt.consumed > kFieldMax) return Raise(err, kInternal, internal_minor::kMuxCredit);
  mt_send_open(mt);
  WEX_TRACE(kTraceW3mux, "wex_w3mux(mt_send_credit):  %s(%u=>%u) sending credit of %u bytes...\n",
            mt.ltt->name(), mt.id, mt.channel, mt.consumed);
  ltt_park(*mt.ltt,
           Frame(FrameHeader::ForControl(Control::kAddCredit, mt.id, std::exchange(mt.consumed, 0))));
  ltt_send_parked(*mt.ltt, /*flush=*/true, Blocking::kYes);
  return Succeed(err);
}

void mt_send_close(Mt& mt) {
  if (mt.open_pending || mt.ltt->broken) return;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(mt_send_close):  sending close message for %s(%u=>%u)...\n",
            mt.ltt->name(), mt.id, mt.channel);
  ltt_park(*mt.ltt, Frame(FrameHeader::ForData(mt.id, kFin | kPush, 0)));
  ltt_send_parked(*mt.ltt, /*flush=*/true, Blocking::kNo);
}

}  // namespace wex::w3mux
