#include "core/connections/transport_io.h"

#include <array>

#include "runtime/fine_time.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"

namespace wex {
namespace {

// How much of an announced run is believed before any of it has arrived. Pages that are never written cost
// nothing, and runs up to this size are never moved.
constexpr uint32_t kFirstRunStep = 1 << 20;

constexpr uint32_t kFirstMessageStep = 4096;
constexpr uint32_t kSkipStep = 16 * 1024;

// Makes `run` a block of at least `size` bytes with its first `done`. The socket reads a long run straight
// into its block, which therefore begins a page. A block that holds `size` already is kept; one that the C
// library can grow in place, or whose pages it can move whole, keeps its place; any other is copied to one
// that begins a page.
bool PlaceRun(OwnedBytes& run, uint32_t done, uint64_t size, wex_Error* err) {
  if (size < kLongRun) return Reallocate(run, size, err);
  if (run && Capacity(run.get()) >= size) return Succeed(err);
  if (run && !Reallocate(run, size, err)) return false;
  return (run && IsPageStart(run.get())) || ReallocateAtPage(run, done, size, err);
}

}  // namespace

uint8_t* _wex_transportGetOutputBuffer(wex_Transport* t, uint32_t count, wex_Error* err) {
  if (count > WEX_TRANSPORT_WINDOW) return Raise(err, kInternal, internal_minor::kBufferRequest);
  if (!t->tr_class->tc_write_bytes(t, nullptr, 0, false, err)) return nullptr;
  if (OutputRoom(t) < WEX_TRANSPORT_WINDOW) return Raise(err, kInternal, internal_minor::kTransportMisfit);
  return t->tr_out_buff + std::exchange(t->tr_out_next, t->tr_out_next + count);
}

const uint8_t* _wex_transportGetInputBuffer(wex_Transport* t, uint32_t count, wex_Error* err) {
  if (count > WEX_TRANSPORT_WINDOW) return Raise(err, kInternal, internal_minor::kBufferRequest);
  _wex_transportReadBytes(t, t->tr_scratch, count, err);
  return Ok(err) ? t->tr_scratch : nullptr;
}

uint32_t ReadUpToBytesSlowly(wex_Transport* t, uint8_t* destination, uint32_t count,
                             wex_TransportReport* report, wex_Error* err) {
  *report = {};
  Succeed(err);
  const uint32_t taken = TakeBuffered(t, destination, count);
  if (taken == count) return taken;
  return taken + t->tr_class->tc_read_bytes(t, destination + taken, count - taken, report, err);
}

bool DropOutputMessage(wex_Transport* t, uint64_t written, wex_Error* err) {
  const wex_TransportClass& kind = *t->tr_class;
  if (kind.tc_boundaried) {
    if (kind.tc_abandon_message) return kind.tc_abandon_message(t, err);
    return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  }
  // The buffer sends its bytes in the order they came: what earlier messages left in it, then this message,
  // whole or its last part only.
  if (written > t->tr_out_next) {
    t->tr_out_next = 0;
    return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  }
  t->tr_out_next -= static_cast<uint32_t>(written);
  return Succeed(err);
}

uint32_t ReadBytesSlowly(wex_Transport* t, uint8_t* destination, uint32_t count, wex_Error* err) {
  uint32_t done = 0;
  for (;;) {
    wex_TransportReport report;
    const uint32_t got = _wex_transportReadUpToBytes(t, destination + done, count - done, &report, err);
    done += got;
    if (done == count || Failed(err)) return done;
    if (report.tr_eof) {
      Raise(err, kCommFailure, comm_failure_minor::kEndOfStream);
    } else if (report.tr_eom) {
      Raise(err, kMarshal, marshal_minor::kEndOfMessage);
    } else if (got == 0) {
      _wex_transportWaitForInput(t, nullptr, err);
    }
    if (Failed(err)) return done;
  }
}

OwnedBytes ReadRun(wex_Transport* t, uint32_t count, wex_Error* err) {
  uint32_t step = std::min(count, std::max(kFirstRunStep, BufferedInput(t)));
  OwnedBytes run;
  if (!PlaceRun(run, 0, uint64_t{step} + 1, err)) return nullptr;
  uint32_t done = 0;
  for (;;) {
    done += _wex_transportReadBytes(t, run.get() + done, step, err);
    if (Failed(err)) return nullptr;
    if (done == count) break;
    step = std::min(count - done, done);
    if (!PlaceRun(run, done, uint64_t{done} + step + 1, err)) return nullptr;
  }
  run[count] = 0;
  // The spare block that took a long run may be far longer than it, and the run may be kept for long. A
  // shorter run's block was allocated to its size.
  if (uint64_t{count} + 1 >= kLongRun && Capacity(run.get()) / 2 > count) {
    LocalError ignored;
    Reallocate(run, uint64_t{count} + 1, &ignored);
  }
  return run;
}

bool SkipBytes(wex_Transport* t, uint64_t count, wex_Error* err) {
  const auto buffered = static_cast<uint32_t>(std::min<uint64_t>(count, BufferedInput(t)));
  t->tr_in_next += buffered;
  count -= buffered;
  Succeed(err);
  std::array<uint8_t, kSkipStep> waste;
  while (count > 0 && Ok(err)) {
    const auto step = static_cast<uint32_t>(std::min<uint64_t>(count, waste.size()));
    count -= _wex_transportReadBytes(t, waste.data(), step, err);
  }
  return Ok(err);
}

bool _wex_transportReadMessage(wex_Transport* t, ByteBuffer& message, wex_TransportReport* report,
                               wex_Error* err, const wex_FineTime* deadline, uint32_t most) {
  WEX_TRACE(kTraceConnection, "_wex_transportReadMessage:  reading message from transport <%p>\n", t);
  for (;;) {
    // One byte beyond `most` shows that the message is too long, and no more is ever taken in.
    const uint64_t allowed = uint64_t{most} + 1 - message.size();
    if (allowed == 0) return Raise(err, kMarshal, marshal_minor::kTooLong);
    const uint64_t step = std::max<uint64_t>(kFirstMessageStep, message.size());
    if (message.room().empty() && !message.Reserve(std::min(step, allowed), err)) return false;
    const std::span<uint8_t> room = message.room().first(std::min<uint64_t>(message.room().size(), allowed));
    const uint32_t got =
        _wex_transportReadUpToBytes(t, room.data(), static_cast<uint32_t>(room.size()), report, err);
    if (Failed(err)) return false;
    message.Commit(got);
    WEX_TRACE(kTraceConnection, "_wex_transportReadMessage:  read %u bytes, eof=%s, eom=%s\n", got,
              report->tr_eof ? "true" : "false", report->tr_eom ? "true" : "false");
    if (report->tr_eom || report->tr_eof) break;
    if (deadline && wex_FineTime_Now() >= *deadline)
      return Raise(err, kCommFailure, comm_failure_minor::kTimeout);
    if (got == 0 && !_wex_transportWaitForInput(t, deadline, err)) return false;
  }
  // The end may come with the byte beyond `most`.
  if (message.size() > most) return Raise(err, kMarshal, marshal_minor::kTooLong);
  WEX_TRACE(kTraceConnection, "_wex_transportReadMessage:  returning buf %p of %u bytes\n", message.data(),
            message.size());
  return true;
}

bool _wex_transportWaitForInput(wex_Transport* t, const wex_FineTime* limit, wex_Error* err) {
  wex_Boolean disabled = false;
  do {
    if (!AwaitWaitsEnabled(t->tr_wc, err)) return false;
    if (BufferedInput(t) > 0) return Succeed(err);
    if (!t->tr_class->tc_wait_for_input(t, &disabled, limit, err)) return false;
  } while (disabled);
  return true;
}

bool _wex_SetTransportInputHandler(wex_Transport* t, wex_Closure* handler, wex_Error* err) {
  Succeed(err);
  if (handler && BufferedInput(t) > 0) return false;
  return t->tr_class->tc_set_input_handler(t, handler, err);
}

}  // namespace wex
