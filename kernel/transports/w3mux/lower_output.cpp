// Writing to a lower connection: the writer flag and the pre-queue.
#include "core/connections/transport_io.h"
#include "transports/w3mux/lower_connection.h"

namespace wex::w3mux {
namespace {

// Closes and grants of credit are parked however much is there. This much means that the peer has long
// stopped reading.
constexpr size_t kMaxParkedBytes = 4 * size_t{kFieldMax};

// The flag is held in all that follows.

bool WritePieces(LTt& ltt, std::span<const Bytes> pieces, bool flush, wex_Error* err) {
  Unlock unlock(ltt.mutex.get());
  for (const Bytes piece : pieces) {
    if (!WriteBytes(ltt.lower, piece, err)) return false;
  }
  return flush ? ltt.lower->tr_class->tc_push(ltt.lower, err) : Succeed(err);
}

// Puts back what the lower transport does not take. False unless all that was asked for is done.
bool OfferBytes(LTt& ltt, Bytes bytes, bool flush, wex_Error* err) {
  wex_Boolean flushed = false;
  {
    Unlock unlock(ltt.mutex.get());
    bytes = bytes.subspan(ltt.lower->tr_class->tc_write_bytes_nonblock(ltt.lower, bytes.data(), bytes.size(),
                                                                       flush, &flushed, err));
  }
  if (Failed(err)) return false;
  if (bytes.empty() && (flushed || !flush)) return true;
  ltt.prequeue.insert(ltt.prequeue.begin(), bytes.begin(), bytes.end());
  ltt.flush_wanted |= flush;
  return false;
}

// A write that fails may have left part of a frame behind, which no other frame must follow.
bool NoteOutcome(LTt& ltt, bool done, bool flush, const wex_Error* err) {
  if (Failed(err)) ltt_break(ltt);
  if (done && flush && ltt.prequeue.empty()) ltt.unflushed = ltt.flush_wanted = false;
  return done;
}

// True when nothing is left to do; more may be parked while it works.
bool ltt_flush_prequeue(LTt& ltt, Blocking blocking, wex_Error* err) {
  while (!ltt.broken && (!ltt.prequeue.empty() || ltt.flush_wanted)) {
    const List<uint8_t> parked = std::exchange(ltt.prequeue, {});
    const Bytes bytes = parked;
    const bool flush = std::exchange(ltt.flush_wanted, false);
    const bool done = blocking == Blocking::kYes ? WritePieces(ltt, {&bytes, 1}, flush, err)
                                                 : OfferBytes(ltt, bytes, flush, err);
    if (!NoteOutcome(ltt, done, flush, err)) return false;
  }
  return ltt.broken ? RaiseConnectionLost(err) : Succeed(err);
}

// A thread that takes the flag over from a holder that must not block. Without it a close that met a full
// socket would wait for some other session to write, which might be never.
void FinishFlush(const LTtRef& ltt) {
  LTtLock lock(*ltt);
  ltt_exit_writer(*ltt, Blocking::kYes);
}

}  // namespace

bool ltt_enter_writer(LTt& ltt) {
  while (ltt.writer && !ltt.broken) Await(ltt.writer_left, ltt.mutex.get());
  if (ltt.broken) return false;
  ltt.writer = true;
  return true;
}

void ltt_exit_writer(LTt& ltt, Blocking blocking) {
  LocalError outcome;
  const bool stalled = !ltt_flush_prequeue(ltt, blocking, &outcome) && Ok(&outcome);
  if (stalled && ltt.flush_wanted && ForkWith<FinishFlush>(ltt.shared_from_this(), &outcome)) return;
  ltt.writer = false;
  Notify(ltt.writer_left.get());
}

bool ltt_write(LTt& ltt, std::span<const Bytes> pieces, bool flush, wex_Error* err) {
  if (!ltt_enter_writer(ltt)) return RaiseConnectionLost(err);
  const OnExit leave([&] { ltt_exit_writer(ltt, Blocking::kYes); });
  if (!ltt_flush_prequeue(ltt, Blocking::kYes, err)) return false;
  ltt.unflushed = true;
  return NoteOutcome(ltt, WritePieces(ltt, pieces, flush, err), flush, err);
}

void ltt_park(LTt& ltt, const Frame& frame) {
  if (!ltt.broken && ltt.prequeue.size() > kMaxParkedBytes) ltt_break(ltt);
  if (ltt.broken) return;
  for (const Bytes piece : frame.pieces()) {
    ltt.prequeue.insert(ltt.prequeue.end(), piece.begin(), piece.end());
  }
  ltt.unflushed = true;
}

void ltt_send_parked(LTt& ltt, bool flush, Blocking blocking) {
  if (!ltt.unflushed) return;
  ltt.flush_wanted |= flush;
  if (!ltt.writer && ltt_enter_writer(ltt)) ltt_exit_writer(ltt, blocking);
}

}  // namespace wex::w3mux
